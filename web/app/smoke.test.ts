import { describe, expect, it } from "vitest";

describe("test environment", () => {
  it("runs in jsdom with the build setting defined", () => {
    expect(document.createElement("div").tagName).toBe("DIV");
    expect(__TESSALINE_DEFAULT_BACKEND_URL__).toMatch(/^https:\/\//);
  });
});
