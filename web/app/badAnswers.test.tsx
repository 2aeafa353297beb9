import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { OWNER, startFakeBackend, type FakeBackend } from "../../tests/backend/server.mjs";
import { ApiClient } from "../api/client";
import { data, failure, ScriptedFetch, type ScriptedReply } from "../api/testing/scriptedFetch";
import { backendUrlKey } from "../api/settings";
import { refreshTokenSessionKey } from "../api/tokenStore";
import { App } from "./App";

// The whole client, with the real API client, against answers a backend should never give: every
// failure is a German message on a screen that stays usable.

/** Texts of the engines and of the platform that must never reach a form. */
const engineTexts =
  /Unexpected (end|token)|JSON input|JSON\.parse|is not a function|Failed to fetch|Cannot read|undefined|TypeError|SyntaxError/;

function renderApp() {
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  return userEvent.setup();
}

async function signIn(
  user: ReturnType<typeof userEvent.setup>,
  email = OWNER.email,
  password = OWNER.password,
) {
  await user.clear(screen.getByLabelText("E-Mail-Adresse"));
  await user.type(screen.getByLabelText("E-Mail-Adresse"), email);
  await user.clear(screen.getByLabelText("Passwort"));
  await user.type(screen.getByLabelText("Passwort"), password);
  await user.click(screen.getByRole("button", { name: "Willkommen zurück" }));
}

/** The sign-in form's error, once it shows; the form must be usable again by then. */
async function formError(): Promise<string> {
  const block = await screen.findByRole("alert");
  expect(screen.getByRole("button", { name: "Willkommen zurück" })).toBeEnabled();
  expect(screen.getByLabelText("E-Mail-Adresse")).not.toHaveValue("");
  return block.textContent ?? "";
}

beforeEach(() => {
  window.history.replaceState(null, "", "/");
  localStorage.clear();
  sessionStorage.clear();
});

describe("the sign-in form against malformed answers", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const tokens = { access_token: "access-1", refresh_token: "refresh-1", expires_in: 900 };
  const html = "<!DOCTYPE html><html><head><title>Anmeldung</title></head><body>Portal</body></html>";

  function backend(
    login: () => ScriptedReply | Promise<ScriptedReply>,
    rest?: (path: string) => ScriptedReply,
  ) {
    const scripted = new ScriptedFetch((request) => {
      if (request.path === "/auth/login") return login();
      if (request.path === "/auth/logout") return data(null);
      return rest?.(request.path.split("?")[0]) ?? data([]);
    });
    vi.stubGlobal("fetch", scripted.fetch);
    return scripted;
  }

  it.each<[string, () => ScriptedReply | Promise<ScriptedReply>, string]>([
    [
      "an HTML page",
      () => ({ status: 200, body: html }),
      "Die Antwort des Servers ist unvollständig oder kein JSON.",
    ],
    ["an empty answer", () => ({ status: 200 }), "Der Server hat eine leere Antwort gesendet."],
    [
      "a truncated envelope",
      () => ({ status: 200, body: '{"data":{"access_token":"acc' }),
      "Die Antwort des Servers ist unvollständig oder kein JSON.",
    ],
    [
      "tokens of the wrong shape",
      () => data({ token: "access-1" }),
      "Die Antwort des Servers ist ungültig (Sitzung, Feld „access_token“).",
    ],
    [
      "an envelope that is a list",
      () => ({ status: 200, body: [tokens] }),
      "Die Antwort des Servers ist ungültig (erwartet: Objekt mit „data“).",
    ],
    [
      "an unreachable server",
      () => Promise.reject(new TypeError("Failed to fetch")),
      "Der Server ist nicht erreichbar. Bitte prüfen Sie die Verbindung und die Serveradresse.",
    ],
    ["an HTML error page", () => ({ status: 502, body: html }), "Die Anfrage ist fehlgeschlagen (502)."],
  ])("shows a German message for %s", async (_case, login, message) => {
    backend(login);
    const user = renderApp();
    await signIn(user);
    const text = await formError();
    expect(text).toBe(message);
    expect(text).not.toMatch(engineTexts);
  });

  it("shows the backend's own message as it is", async () => {
    backend(() => failure(401, "E-Mail-Adresse oder Passwort ist falsch.", "invalid_credentials"));
    const user = renderApp();
    await signIn(user);
    expect(await formError()).toBe("E-Mail-Adresse oder Passwort ist falsch.");
  });

  it("signs the new session out when its refresh token cannot be stored, and shows why", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    const scripted = backend(() => data(tokens));
    const user = renderApp();
    await signIn(user);
    expect(await formError()).toBe("Das Sitzungstoken konnte nicht gespeichert werden.");
    expect(scripted.to("/auth/logout").map((request) => request.body)).toEqual([
      '{"refresh_token":"refresh-1"}',
    ]);
    expect(scripted.requests.map((request) => request.path)).not.toContain("/users/me");
  });

  it("reports an organisation list of the wrong shape in German and keeps the new session", async () => {
    const scripted = backend(
      () => data(tokens),
      (path) =>
        path === "/organizations"
          ? data("Marvento")
          : data({ id: "u-1", email: "a@b.test", is_email_verified: true }),
    );
    const user = renderApp();
    await signIn(user);
    expect(await formError()).toBe(
      "Die Antwort des Servers ist ungültig (erwartet: Liste der Organisationen).",
    );
    // No sign-out: the refresh token the sign-in stored stays stored.
    expect(scripted.to("/auth/logout")).toEqual([]);
    expect(sessionStorage.getItem(refreshTokenSessionKey)).toBe("refresh-1");
  });
});

describe("null members in the fake backend's answers", () => {
  let backend: FakeBackend;
  let organizationId: string;

  beforeAll(async () => {
    backend = await startFakeBackend();
  });
  afterAll(() => backend.close());
  beforeEach(() => {
    backend.reset();
    organizationId = [...backend.db.organizations.keys()][0];
    localStorage.setItem(backendUrlKey, backend.url);
  });

  const shell = () => document.querySelector(".app-shell");

  it.each<[string, () => void, string, boolean]>([
    [
      "a null display_name",
      () => backend.rewriteNext({ "data.display_name": null }, { path: "/users/me" }),
      "",
      true,
    ],
    [
      "null organisation permissions",
      () => backend.rewriteNext({ "data.0.permissions": null }, { path: "/organizations" }),
      OWNER.displayName,
      false,
    ],
  ])("signs in with %s, reading it as absent", async (_case, rewrite, shownName, readsMembers) => {
    rewrite();
    const user = renderApp();
    await signIn(user);
    await vi.waitFor(() => expect(shell()).not.toBeNull(), { timeout: 10_000 });
    expect(document.querySelector(".profile-card strong")!.textContent).toBe(shownName);
    // Without permissions nothing of the members is asked for.
    const membersRequested = backend.requests().some((request) => request.path.endsWith("/members"));
    expect(membersRequested).toBe(readsMembers);
    // The pages that read them open: the devices page tests the permissions.
    const navigation = screen.getByRole("navigation", { name: "Hauptnavigation" });
    await user.click(within(navigation).getByRole("button", { name: /Geräte/ }));
    expect(document.querySelector(".device-list")).not.toBeNull();
    expect(screen.queryByText(/Diese Ansicht konnte nicht angezeigt werden/)).toBeNull();
  });

  it("refuses a null entry in the alert list with a German message, and the next sign-in works", async () => {
    backend.rewriteNext({ "data.1": null }, { path: `/organizations/${organizationId}/alert-events` });
    const user = renderApp();
    await signIn(user);
    expect(await formError()).toBe("Die Antwort des Servers ist ungültig (Ereignisse, Eintrag 2).");
    expect(shell()).toBeNull();
    // The session the sign-in opened is not signed out; its refresh token stays stored.
    expect(backend.requests({ method: "POST", path: "/auth/logout" })).toEqual([]);
    expect(sessionStorage.getItem(refreshTokenSessionKey)).toMatch(/\S/);
    await user.click(screen.getByRole("button", { name: "Willkommen zurück" }));
    await vi.waitFor(() => expect(shell()).not.toBeNull(), { timeout: 10_000 });
  });

  it.each([
    ["null", null],
    ['"ok"', "ok"],
  ])(
    "keeps the alert and shows no toast when an acknowledgement is answered with %s",
    async (_case, answer) => {
      const user = renderApp();
      await signIn(user);
      await vi.waitFor(() => expect(shell()).not.toBeNull(), { timeout: 10_000 });
      await user.click(screen.getByRole("button", { name: /Ereignisse/ }));
      const buttons = () => screen.getAllByRole("button", { name: "Bestätigen" });
      const before = buttons().length;
      const firstRow = () => buttons()[0].closest(".event-row")!;
      const title = firstRow().querySelector("strong")!.textContent;

      // The client's call, watched until it has settled: whatever the page does with its outcome
      // has been done once React's work after it is flushed.
      const acknowledge = vi.spyOn(ApiClient.prototype, "acknowledgeAlert");
      backend.answerNext({ method: "POST", path: "/organizations/*", json: { data: answer } });
      await user.click(buttons()[0]);
      await vi.waitFor(() => expect(acknowledge.mock.settledResults).toMatchObject([{ type: "rejected" }]), {
        timeout: 10_000,
      });
      await act(async () => undefined);
      acknowledge.mockRestore();
      expect(
        backend.requests({ method: "POST" }).filter((r) => r.path.endsWith("/acknowledge")),
      ).toHaveLength(1);
      expect(document.querySelector(".toast")).toBeNull();
      expect(buttons()).toHaveLength(before);
      expect(firstRow().querySelector("strong")!.textContent).toBe(title);

      // The page is still usable: the same button acknowledges the alert now.
      await user.click(buttons()[0]);
      expect(await screen.findByText("Ereignis wurde bestätigt.")).toBeInTheDocument();
      expect(buttons()).toHaveLength(before - 1);
    },
  );
});
