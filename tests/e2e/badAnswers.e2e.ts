import { createServer } from "node:net";
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { OWNER } from "../backend/server.mjs";
import { browserSuite } from "../support/browserSuite";

// The browser deployment against answers a backend should never give: the production build in
// Chromium, the fake backend's switches rewriting its answers. Every failure is a German message on a
// screen that stays usable; no engine text and no empty window.

const suite = browserSuite("bad-answers");
let page: Page;
let organizationId: string;

const engineTexts =
  /Unexpected (end|token)|JSON input|JSON\.parse|is not a function|Failed to fetch|Cannot read|undefined|TypeError|SyntaxError/;

beforeEach(async () => {
  organizationId = [...suite.backend.db.organizations.keys()][0];
  page = await suite.open(1440, suite.backend.url);
});

const shell = () => page.locator(".app-shell");

/** Sends the sign-in form; what follows is the test's to wait for. */
async function signIn() {
  await page.goto(`${suite.web.url}/`);
  await suite.sendSignIn(OWNER);
}

/** The sign-in form's error once it shows, with the form usable again. */
async function formError(): Promise<string> {
  const error = page.locator(".form-error");
  await error.waitFor();
  expect(await page.getByRole("button", { name: "Willkommen zurück" }).isEnabled()).toBe(true);
  expect(await page.getByLabel("E-Mail-Adresse").inputValue()).toBe(OWNER.email);
  return (await error.textContent()) ?? "";
}

/** A loopback port nobody listens on. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  await new Promise((resolve) => server.close(resolve));
  return typeof address === "object" && address ? address.port : 9;
}

describe("the sign-in form", () => {
  const html = "<!DOCTYPE html><html><head><title>Portal</title></head><body>Anmeldung</body></html>";

  it.each<[string, () => void, string]>([
    [
      "an HTML page",
      () => suite.backend.answerNext({ path: "/auth/login", body: html, contentType: "text/html" }),
      "Die Antwort des Servers ist unvollständig oder kein JSON.",
    ],
    [
      "an empty answer",
      () => suite.backend.emptyNext({ path: "/auth/login" }),
      "Der Server hat eine leere Antwort gesendet.",
    ],
    [
      "a truncated envelope",
      () => suite.backend.answerNext({ path: "/auth/login", body: '{"data":{"access_token":"ab' }),
      "Die Antwort des Servers ist unvollständig oder kein JSON.",
    ],
    [
      "tokens of the wrong shape",
      () => suite.backend.rewriteNext({ "data.access_token": null }, { path: "/auth/login" }),
      "Die Antwort des Servers ist ungültig (Sitzung, Feld „access_token“).",
    ],
    [
      "an organisation list of the wrong shape",
      () => suite.backend.rewriteNext({ data: "Marvento" }, { path: "/organizations" }),
      "Die Antwort des Servers ist ungültig (erwartet: Liste der Organisationen).",
    ],
    [
      "a null entry in the alert list",
      () =>
        suite.backend.rewriteNext(
          { "data.0": null },
          { path: `/organizations/${organizationId}/alert-events` },
        ),
      "Die Antwort des Servers ist ungültig (Ereignisse, Eintrag 1).",
    ],
  ])("shows a German message for %s and signs in at the next attempt", async (_case, fault, message) => {
    fault();
    await signIn();
    const text = await formError();
    expect(text).toBe(message);
    expect(text).not.toMatch(engineTexts);
    await page.getByRole("button", { name: "Willkommen zurück" }).click();
    await shell().waitFor();
  });

  it("shows a German message when the backend cannot be reached", async () => {
    page = await suite.open(1440, `http://127.0.0.1:${await closedPort()}`);
    await signIn();
    const text = await formError();
    expect(text).toBe(
      "Der Server ist nicht erreichbar. Bitte prüfen Sie die Verbindung und die Serveradresse.",
    );
    await suite.shot("bad-answers-unreachable");
  });
});

describe("null members after the sign-in", () => {
  it("reads a null display name as absent", async () => {
    suite.backend.rewriteNext({ "data.display_name": null }, { path: "/users/me" });
    await signIn();
    await shell().waitFor();
    expect(await page.locator(".profile-card strong").textContent()).toBe("");
    expect(await page.locator(".profile-card small").textContent()).toBe(OWNER.email);
    await page
      .getByRole("navigation", { name: "Hauptnavigation" })
      .getByRole("button", { name: /Geräte/ })
      .click();
    await page.locator(".device-list").waitFor();
    await suite.shot("bad-answers-no-display-name");
  });

  it.each([
    ["null", null],
    ['"ok"', "ok"],
  ])("keeps the alert and shows no toast for an acknowledgement answered with %s", async (_case, answer) => {
    // Notes each answer's address once the page has read its body and the work that the reading
    // started (the client's checks, the handler's outcome) has run.
    await page.addInitScript(() => {
      const read: string[] = [];
      Object.assign(window, { answersRead: read });
      const arrayBuffer = Object.getOwnPropertyDescriptor(Response.prototype, "arrayBuffer")!.value as (
        this: Response,
      ) => Promise<ArrayBuffer>;
      Response.prototype.arrayBuffer = function (this: Response) {
        const body = arrayBuffer.call(this);
        const url = this.url;
        body.then(
          () => setTimeout(() => read.push(url)),
          () => undefined,
        );
        return body;
      };
    });
    await signIn();
    await shell().waitFor();
    await page
      .getByRole("navigation", { name: "Hauptnavigation" })
      .getByRole("button", { name: /Ereignisse/ })
      .click();
    const buttons = page.getByRole("button", { name: "Bestätigen" });
    await buttons.first().waitFor();
    const before = await buttons.count();

    suite.backend.answerNext({ method: "POST", path: "/organizations/*", json: { data: answer } });
    await buttons.first().click();
    await expect
      .poll(
        () =>
          suite.backend.requests({ method: "POST" }).filter((r) => r.path.endsWith("/acknowledge")).length,
      )
      .toBe(1);
    // Once the page has read the answer and drawn two frames since, whatever it made of it shows.
    await page.waitForFunction(() =>
      (window as unknown as { answersRead: string[] }).answersRead.some((url) =>
        url.endsWith("/acknowledge"),
      ),
    );
    await page.evaluate(
      () => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))),
    );
    expect(await page.locator(".toast").count()).toBe(0);
    expect(await buttons.count()).toBe(before);

    await buttons.first().click();
    await page.getByText("Ereignis wurde bestätigt.").waitFor();
    expect(await buttons.count()).toBe(before - 1);
  });
});
