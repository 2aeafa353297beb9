import { describe, expect, it, vi } from "vitest";
import { ApiRequestError } from "../api/errors";
import {
  canDeleteAccount,
  deletionConfirmed,
  saveServerAddress,
  submitAccountDeletion,
} from "./profileRules";

describe("the deletion confirmation", () => {
  it.each([
    ["DELETE", true],
    [" DeLeTe ", true],
    ["delete", true],
    ["\tDELETE\n", true],
    ["DELET", false],
    ["DELETEx", false],
    ["DEL ETE", false],
    ["LÖSCHEN", false],
    ["", false],
  ])("%j confirms: %s", (text, confirmed) => {
    expect(deletionConfirmed(text)).toBe(confirmed);
  });

  it.each([
    { password: "geheim", confirmation: "DELETE", busy: false, enabled: true },
    { password: "   ", confirmation: " DeLeTe ", busy: false, enabled: true },
    { password: "", confirmation: "DELETE", busy: false, enabled: false },
    { password: "geheim", confirmation: "DELET", busy: false, enabled: false },
    { password: "geheim", confirmation: "DELETE", busy: true, enabled: false },
  ])("password $password, confirmation $confirmation, busy $busy: enabled $enabled", (row) => {
    expect(canDeleteAccount(row.password, row.confirmation, row.busy)).toBe(row.enabled);
  });
});

describe("submitAccountDeletion", () => {
  it("sends the password as typed and the flag, never the confirmation", async () => {
    const onDeleteAccount = vi.fn(async () => undefined);
    expect(await submitAccountDeletion("  mit Leerzeichen ", true, onDeleteAccount)).toBeNull();
    expect(onDeleteAccount).toHaveBeenCalledWith("  mit Leerzeichen ", true);
  });

  it.each([
    [
      "a backend refusal",
      new ApiRequestError("Das Passwort ist nicht korrekt.", 403),
      "Das Passwort ist nicht korrekt.",
    ],
    ["a shell command's text", "Schlüsselbund nicht verfügbar", "Schlüsselbund nicht verfügbar"],
    ["something else", { status: 500 }, "Das Konto konnte nicht gelöscht werden."],
  ])("shows %s", async (_case, failure, shown) => {
    expect(await submitAccountDeletion("pw", false, () => Promise.reject(failure))).toBe(shown);
  });
});

describe("saveServerAddress", () => {
  it.each([
    ["https://x/", "https://x"],
    ["https://x//", "https://x/"],
    ["  https://tessaline.example.net:443/ ", "https://tessaline.example.net"],
    ["https://tessaline.example.net/api-root/", "https://tessaline.example.net/api-root"],
    ["http://LOCALHOST:8080", "http://localhost:8080"],
    ["http://127.0.0.1:8787/", "http://127.0.0.1:8787"],
  ])("stores %j as %j and signs out", async (typed, stored) => {
    const onSaveServer = vi.fn(async () => undefined);
    expect(await saveServerAddress(typed, onSaveServer)).toBeNull();
    expect(onSaveServer).toHaveBeenCalledWith(stored);
  });

  it.each([
    ["http://0.0.0.0", "Für entfernte Server ist eine HTTPS-Adresse erforderlich."],
    ["http://tessaline.example.net", "Für entfernte Server ist eine HTTPS-Adresse erforderlich."],
    ["http://[::1]:8080", "Für entfernte Server ist eine HTTPS-Adresse erforderlich."],
    ["ftp://tessaline.example.net", "Für entfernte Server ist eine HTTPS-Adresse erforderlich."],
    ["tessaline.example.net", "Die Server-Adresse ist ungültig."],
    ["", "Die Server-Adresse ist ungültig."],
  ])("refuses %j without saving or signing out", async (typed, shown) => {
    const onSaveServer = vi.fn(async () => undefined);
    expect(await saveServerAddress(typed, onSaveServer)).toBe(shown);
    expect(onSaveServer).not.toHaveBeenCalled();
  });

  it("goes back to the default with none, and shows a failure of the sign-out that follows", async () => {
    const onSaveServer = vi.fn(async () => undefined);
    expect(await saveServerAddress(null, onSaveServer)).toBeNull();
    expect(onSaveServer).toHaveBeenCalledWith(null);
    expect(await saveServerAddress("https://x", () => Promise.reject("Schlüsselbund gesperrt"))).toBe(
      "Schlüsselbund gesperrt",
    );
    expect(await saveServerAddress(null, () => Promise.reject(undefined))).toBe(
      "Die Server-Adresse ist ungültig.",
    );
  });
});
