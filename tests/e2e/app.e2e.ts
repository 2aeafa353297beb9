import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import {
  EMAIL_VERIFICATION_TOKEN,
  INVITATION_TOKEN,
  INVITEE,
  MFA_USER,
  NO_ORGANIZATION,
  ORGANIZATION_NAME,
  OWNER,
  PASSWORD_RESET_TOKEN,
} from "../backend/server.mjs";
import { webBuildDir } from "../support/browser";
import { browserSuite } from "../support/browserSuite";
import { serveStatic } from "../support/static-server";

// The browser deployment end to end: the production build served on loopback, Debian's Chromium, and
// the fake backend as the client's backend address.

const suite = browserSuite("app", { fullPageOnFailure: true });
let page: Page;

beforeEach(async () => {
  // The client talks to the fake backend: the address is in place before the first script runs.
  page = await suite.open(1440, suite.backend.url);
});

const heading = () => page.locator(".login-card h2");
const shell = () => page.locator(".app-shell");

describe("demo", () => {
  it("opens from ?demo=1 without a request to the backend", async () => {
    await page.goto(`${suite.web.url}/?demo=1`);
    await shell().waitFor();
    expect(await page.locator(".profile-card strong").textContent()).not.toBe("");
    expect(new URL(page.url()).search).toBe("?demo=1");
    expect(suite.backend.requests()).toHaveLength(0);
  });

  it("opens from the button of the sign-in screen", async () => {
    await page.goto(`${suite.web.url}/`);
    await page.getByRole("button", { name: "Demo öffnen" }).click();
    await shell().waitFor();
    await page.getByRole("button", { name: /Berichte/ }).click();
    expect(await page.locator(".main-area h1").textContent()).toBe("Berichte");
    expect(suite.backend.requests()).toHaveLength(0);
  });
});

describe("sign-in", () => {
  it("signs in without a second factor and opens the workspace", async () => {
    await page.goto(`${suite.web.url}/`);
    await suite.sendSignIn(OWNER);
    await shell().waitFor();
    expect(await page.locator(".profile-card strong").textContent()).toBe(OWNER.displayName);
    const switcher = page.getByRole("combobox", { name: "Organisation wechseln" });
    expect(await switcher.locator("option:checked").textContent()).toBe(ORGANIZATION_NAME);
    expect(await page.evaluate(() => sessionStorage.getItem("tessaline.demo.refresh-token"))).toBeTruthy();
  });

  it("asks for the second factor with the backend's message, then signs in with it", async () => {
    await page.goto(`${suite.web.url}/`);
    await suite.sendSignIn({ email: MFA_USER.email, password: MFA_USER.password });
    const error = page.locator(".form-error");
    await error.waitFor();
    expect(await error.textContent()).toBe("Bitte geben Sie Ihren 2FA-Code ein.");
    await suite.sendSignIn(MFA_USER);
    await shell().waitFor();
    expect(await page.locator(".profile-card strong").textContent()).toBe(MFA_USER.displayName);
    const login = suite.backend.requests({ method: "POST", path: "/auth/login" }).at(-1)!;
    expect(login.json).toMatchObject({ mfa_code: MFA_USER.mfaCode });
  });

  it("shows the backend's message for a wrong password and keeps the form", async () => {
    await page.goto(`${suite.web.url}/`);
    await suite.sendSignIn({ email: OWNER.email, password: "falsch" });
    const error = page.locator(".form-error");
    await error.waitFor();
    expect(await error.textContent()).toBe("E-Mail-Adresse oder Passwort ist falsch.");
    expect(await page.getByLabel("E-Mail-Adresse").inputValue()).toBe(OWNER.email);
    expect(await shell().count()).toBe(0);
  });

  it("accepts an invitation after the sign-in and resets the address to /", async () => {
    await page.goto(`${suite.web.url}/accept-invitation?token=${INVITATION_TOKEN}`);
    await page
      .getByText("Melden Sie sich an oder erstellen Sie ein Konto, um die Einladung anzunehmen.")
      .waitFor();
    await suite.sendSignIn(INVITEE);
    await shell().waitFor();
    const address = new URL(page.url());
    expect(address.pathname + address.search).toBe("/");
    const accepted = suite.backend.requests({ method: "POST", path: "/auth/invitations/accept" });
    expect(accepted.map((request) => request.json)).toEqual([{ token: INVITATION_TOKEN }]);
  });

  it("leads an account without organisation through the set-up into its workspace", async () => {
    await page.goto(`${suite.web.url}/`);
    await suite.sendSignIn(NO_ORGANIZATION);
    await page.getByRole("heading", { name: "Organisation erstellen" }).waitFor();
    await page.getByLabel("Name der Organisation").fill("  Neumann IT  ");
    await page.getByRole("button", { name: "Organisation erstellen" }).click();
    await shell().waitFor();
    expect(await page.locator(".profile-card strong").textContent()).toBe(NO_ORGANIZATION.displayName);
    const created = suite.backend.requests({ method: "POST", path: "/organizations" });
    expect(created.map((request) => request.json)).toEqual([{ name: "Neumann IT" }]);
    const stored = await page.evaluate(() => localStorage.getItem("tessaline.organization-id"));
    expect(stored).toBeTruthy();
  });
});

describe("account links", () => {
  it("registers a new account and returns to the sign-in with the fields kept", async () => {
    await page.goto(`${suite.web.url}/`);
    await page.getByRole("button", { name: "Konto erstellen" }).click();
    await page.getByLabel("Name").fill("Clara Berg");
    await page.getByLabel("E-Mail-Adresse").fill("clara.berg@example.test");
    await page.getByLabel("Passwort", { exact: true }).fill("ein-langes-passwort");
    await page.getByLabel("Passwort wiederholen").fill("ein-langes-passwort");
    await page.locator("button.primary-button").click();
    await page.locator(".form-notice").waitFor();
    expect(await page.locator(".form-notice").textContent()).toMatch(/^Ihr Konto wurde erstellt\./);
    expect(await heading().textContent()).toBe("Willkommen zurück");
    expect(await page.getByLabel("Passwort", { exact: true }).inputValue()).toBe("ein-langes-passwort");
    const register = suite.backend.requests({ method: "POST", path: "/auth/register" });
    expect(register).toHaveLength(1);
    expect(register[0].headers.authorization).toBeUndefined();
  });

  it("asks for a password-reset e-mail", async () => {
    await page.goto(`${suite.web.url}/`);
    await page.getByRole("button", { name: "Passwort vergessen" }).click();
    await page.getByLabel("E-Mail-Adresse").fill(OWNER.email);
    await page.locator("button.primary-button").click();
    await page.locator(".form-notice").waitFor();
    expect(await page.locator(".form-notice").textContent()).toBe(
      "Falls ein aktives Konto existiert, wurde eine E-Mail zum Zurücksetzen versendet.",
    );
    expect(
      suite.backend
        .requests({ method: "POST", path: "/auth/password/forgot" })
        .map((request) => request.json),
    ).toEqual([{ email: OWNER.email }]);
  });

  it("sets a new password from the reset link, which then signs in", async () => {
    await page.goto(`${suite.web.url}/reset-password?token=${PASSWORD_RESET_TOKEN}`);
    expect(await heading().textContent()).toBe("Neues Passwort");
    await page.getByLabel("Passwort", { exact: true }).fill("Neues-Passwort-2026");
    await page.getByLabel("Passwort wiederholen").fill("Neues-Passwort-2026");
    await page.locator("button.primary-button").click();
    await page.getByText("Ihr Passwort wurde geändert. Sie können sich jetzt anmelden.").waitFor();
    expect(await heading().textContent()).toBe("Willkommen zurück");
    await page.getByLabel("E-Mail-Adresse").fill(NO_ORGANIZATION.email);
    await page.getByRole("button", { name: "Willkommen zurück" }).click();
    await page.getByRole("heading", { name: "Organisation erstellen" }).waitFor();
  });

  it("confirms the address from the verification link exactly once", async () => {
    await page.goto(`${suite.web.url}/verify-email?token=${EMAIL_VERIFICATION_TOKEN}`);
    await page.getByText("Ihre E-Mail-Adresse wurde bestätigt. Sie können sich jetzt anmelden.").waitFor();
    expect(await heading().textContent()).toBe("Willkommen zurück");
    expect(
      suite.backend.requests({ method: "POST", path: "/auth/email/verify" }).map((request) => request.json),
    ).toEqual([{ token: EMAIL_VERIFICATION_TOKEN }]);
  });

  it("resends the verification e-mail", async () => {
    await page.goto(`${suite.web.url}/`);
    await page.getByLabel("E-Mail-Adresse").fill(NO_ORGANIZATION.email);
    await page.getByRole("button", { name: "Bestätigung erneut senden" }).click();
    await page
      .getByText("Falls das Konto noch nicht bestätigt ist, wurde eine neue E-Mail versendet.")
      .waitFor();
    expect(suite.backend.requests({ method: "POST", path: "/auth/email/resend" })).toHaveLength(1);
  });
});

describe("web deployment files", () => {
  it("serves the manifest and the link-association file", async () => {
    const manifest: unknown = await (await fetch(`${suite.web.url}/manifest.webmanifest`)).json();
    expect(manifest).toMatchObject({ name: "Tessaline Control", start_url: "/", display: "standalone" });
    const association = (await (
      await fetch(`${suite.web.url}/.well-known/apple-app-site-association`)
    ).json()) as { applinks: { details: { appIDs: string[]; components: Record<string, string>[] }[] } };
    const [detail] = association.applinks.details;
    expect(detail.appIDs[0]).toMatch(/^[A-Z0-9]+\.de\.marvento\.tessaline\.mobile$/);
    expect(detail.components.map((component) => component["/"])).toEqual([
      "/accept-invitation",
      "/verify-email",
      "/reset-password",
    ]);
  });

  it("registers the service worker, and an offline reload is answered from its cache", async () => {
    // A server of its own, so that it can go away.
    const site = await serveStatic(webBuildDir);
    try {
      await page.goto(`${site.url}/verify-email`);
      await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
      });
      // The worker takes control of the open page at once; the next load goes through it and stores
      // the page, the script and the stylesheet.
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
      const scope = await page.evaluate(async () => (await navigator.serviceWorker.getRegistration())?.scope);
      expect(scope).toBe(`${site.url}/`);
      await page.reload();
      await heading().waitFor();
      const cached = await page.evaluate(async () => {
        const cache = await caches.open("tessaline-control-v1");
        return (await cache.keys()).map((request) => new URL(request.url).pathname).sort();
      });
      expect(cached).toEqual(expect.arrayContaining(["/", "/manifest.webmanifest", "/tessaline-icon.svg"]));
      expect(cached.some((path) => /^\/assets\/index-.*\.js$/.test(path))).toBe(true);
      expect(cached.some((path) => /^\/assets\/index-.*\.css$/.test(path))).toBe(true);

      await site.close();
      await page.goto(`${site.url}/reset-password?token=offline`);
      // The stored page chooses its screen from the address.
      await heading().waitFor();
      expect(await heading().textContent()).toBe("Neues Passwort");
    } finally {
      await site.close().catch(() => undefined);
    }
  });
});

describe("sign-in screen look", () => {
  it.each([1440, 460])("is saved at %i px", async (width) => {
    page = await suite.open(width, suite.backend.url);
    await page.goto(`${suite.web.url}/`);
    await heading().waitFor();
    await page.evaluate(() => document.fonts.ready);
    await suite.shot(`sign-in-${width}`, { fullPage: true });
    const brandVisible = await page.locator(".login-brand").isVisible();
    expect(brandVisible).toBe(width > 820);
    const card = await page.locator(".login-card").boundingBox();
    expect(card!.x).toBeGreaterThanOrEqual(0);
    expect(card!.x + card!.width).toBeLessThanOrEqual(width);
  });
});
