import { describe, expect, it } from "vitest";
import { ApiRequestError } from "../../api/errors";
import { errorMessage } from "./errorMessage";

describe("errorMessage", () => {
  it.each([
    ["an error object", new Error("Netzwerk nicht erreichbar"), "Netzwerk nicht erreichbar"],
    [
      "a backend refusal",
      new ApiRequestError("Das Passwort ist nicht korrekt.", 403),
      "Das Passwort ist nicht korrekt.",
    ],
    [
      "a shell command's plain text",
      "Das Sitzungstoken konnte nicht entfernt werden: Cannot create an item in a locked collection",
      "Das Sitzungstoken konnte nicht entfernt werden: Cannot create an item in a locked collection",
    ],
    ["a blank text", "  ", "Ersatz"],
    ["the empty text", "", "Ersatz"],
    ["nothing", undefined, "Ersatz"],
    ["an object that is no error", { message: "nicht gezeigt" }, "Ersatz"],
    ["a number", 503, "Ersatz"],
  ])("%s", (_case, failure, expected) => {
    expect(errorMessage(failure, "Ersatz")).toBe(expected);
  });
});
