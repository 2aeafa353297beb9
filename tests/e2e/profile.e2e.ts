import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { OPERATOR, ORGANIZATION_NAME, OWNER, VIEWER } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { browserSuite } from "../support/browserSuite";

// The profile page and the organisation settings in the production build, in Chromium against the
// fake backend: the administration walk, account deletion, the backend address set from the demo,
// and screenshots of every tab and the invite dialog at two widths.

const suite = browserSuite("profile", { fullPageOnFailure: true });
let page: Page;

/**
 * A fresh browser context; the backend address, the fake backend's unless told, is stored before the
 * first script runs. With `null` the client keeps its built-in address.
 */
async function open(width = 1440, backendUrl: string | null = suite.backend.url) {
  page = await suite.open(width, backendUrl ?? undefined);
}

const main = () => page.locator(".main-area");
/** The logged requests of one method whose path below /api/v1 matches. */
const requestsTo = (method: string, path: RegExp) =>
  suite.backend.requests({ method }).filter((request) => path.test(request.path));
const profileTabs = () => page.getByRole("navigation", { name: "Profilbereiche" });
const settingsTabs = () => page.getByRole("navigation", { name: "Organisationsbereiche" });
const profileTab = (name: string) => profileTabs().getByRole("button", { name, exact: true }).click();
const settingsTab = (name: string) => settingsTabs().getByRole("button", { name, exact: true }).click();
const memberRow = (text: string) => page.locator(".member-row", { hasText: text });
const toastSays = (text: string) => page.locator(".toast", { hasText: text }).waitFor();

async function openProfile() {
  const card = page.locator(".profile-card");
  if (await card.isVisible()) await card.click();
  else await page.getByRole("button", { name: "Profil", exact: true }).click();
  await profileTabs().waitFor();
}

const shot = (name: string) => suite.shot(`profile-${name}`, { fullPage: true });

describe("organisation administration against the fake backend", () => {
  it("invites and revokes, changes a role, suspends, reactivates and removes, and renames", async () => {
    await open();
    await suite.signIn(OWNER);
    await openProfile();
    await profileTab("Organisationen");
    expect(await main().locator(".page-content .page-content h1").textContent()).toBe(ORGANIZATION_NAME);
    await memberRow(OPERATOR.email).waitFor();
    expect(await page.locator(".member-row").count()).toBe(5);
    expect(await page.getByText("4 aktive Konten").count()).toBe(1);
    const owner = memberRow(OWNER.email);
    expect(await owner.getByRole("combobox").isDisabled()).toBe(true);
    expect(await owner.getByRole("button", { name: "Mitglied entfernen" }).count()).toBe(0);

    // Invite, then revoke: the row stays, as revoked.
    await page.getByRole("button", { name: "Mitglied einladen" }).click();
    const dialog = page.getByRole("dialog", { name: "Mitglied einladen" });
    expect(await dialog.getByLabel("Rolle").inputValue()).not.toBe("");
    expect(await dialog.getByLabel("Rolle").locator("option").allTextContents()).toEqual([
      "Admin",
      "Operator",
      "Beobachter",
    ]);
    await dialog.getByLabel("E-Mail-Adresse").fill("lena.vogt@example.test");
    await dialog.getByLabel("Rolle").selectOption({ label: "Operator" });
    await dialog.getByRole("button", { name: "Einladung senden" }).click();
    await toastSays("Einladung wurde versendet.");
    expect(await dialog.count()).toBe(0);
    const [invite] = requestsTo("POST", /\/invitations$/);
    expect(invite.json).toEqual({ email: "lena.vogt@example.test", role_id: expect.any(String) as unknown });
    expect(suite.backend.outbox().some((mail: { to: string }) => mail.to === "lena.vogt@example.test")).toBe(
      true,
    );

    await settingsTab("Einladungen");
    const invited = memberRow("lena.vogt@example.test");
    expect(await page.locator(".member-row strong").first().textContent()).toBe("lena.vogt@example.test");
    expect(await invited.locator("small").textContent()).toBe("Operator · pending");
    await invited.getByRole("button", { name: "Widerrufen" }).click();
    await toastSays("Einladung wurde widerrufen.");
    expect(await invited.locator("small").textContent()).toBe("Operator · revoked");
    expect(await invited.getByRole("button", { name: "Widerrufen" }).count()).toBe(0);
    expect(requestsTo("DELETE", /\/invitations\/[^/]+$/)).toHaveLength(1);

    // A role change, a suspension and the reactivation of the operator.
    await settingsTab("Mitglieder");
    const operator = memberRow(OPERATOR.email);
    await operator.getByRole("combobox", { name: `Rolle für ${OPERATOR.displayName}` }).selectOption({
      label: "Beobachter",
    });
    await toastSays("Mitglied wurde aktualisiert.");
    await operator.locator("select option:checked", { hasText: "Beobachter" }).waitFor({ state: "attached" });
    await operator.getByRole("button", { name: "Aktiv" }).click();
    await operator.getByRole("button", { name: "Gesperrt" }).waitFor();
    expect(await page.getByText("3 aktive Konten").count()).toBe(1);
    await operator.getByRole("button", { name: "Gesperrt" }).click();
    await operator.getByRole("button", { name: "Aktiv" }).waitFor();
    const updates = requestsTo("PATCH", /\/members\/[^/]+$/).map((r) => r.json as Record<string, unknown>);
    const viewerRole = updates[0]?.role_id;
    expect(viewerRole).toEqual(expect.any(String));
    expect(updates).toEqual([
      { role_id: viewerRole, status: "active" },
      { role_id: viewerRole, status: "suspended" },
      { role_id: viewerRole, status: "active" },
    ]);

    // Removal: at once, the row goes.
    await operator.getByRole("button", { name: "Mitglied entfernen" }).click();
    await toastSays("Mitglied wurde entfernt.");
    await operator.waitFor({ state: "detached" });
    expect(await page.locator(".member-row").count()).toBe(4);

    // Rename: the sidebar's organisation switch shows the new name too.
    await settingsTab("Einstellungen");
    const name = page.getByLabel("Anzeigename");
    await name.fill("   ");
    expect(await page.getByRole("button", { name: "Änderungen speichern" }).isDisabled()).toBe(true);
    await name.fill("  Marvento Betrieb ");
    await page.getByRole("button", { name: "Änderungen speichern" }).click();
    await toastSays("Organisation wurde aktualisiert.");
    expect(requestsTo("PATCH", /^\/organizations\/[^/]+$/).map((r) => r.json)).toEqual([
      { name: "Marvento Betrieb" },
    ]);
    expect(requestsTo("DELETE", /\/members\/[^/]+$/)).toHaveLength(1);
    const switcher = page.getByRole("combobox", { name: "Organisation wechseln" });
    expect(await switcher.locator("option:checked").textContent()).toBe("Marvento Betrieb");
    expect(await main().locator(".page-content .page-content h1").textContent()).toBe("Marvento Betrieb");
    await shot("renamed-1440");

    // The backend holds every change.
    const db = suite.backend.db;
    expect([...db.organizations.values()].map((o) => o.name as string)).toContain("Marvento Betrieb");
    expect(db.members.some((m) => db.users.get(m.user_id as string)?.email === OPERATOR.email)).toBe(false);
  });

  it("shows a viewer the settings without members and with every change locked", async () => {
    await open();
    await suite.signIn(VIEWER);
    await openProfile();
    await profileTab("Organisationen");
    expect(await page.getByText("0 aktive Konten").count()).toBe(1);
    expect(await page.locator(".member-row").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Mitglied einladen" }).count()).toBe(0);
    await settingsTab("Einladungen");
    await page.getByRole("heading", { name: "Keine Einladungen" }).waitFor();
    await settingsTab("Einstellungen");
    expect(await page.getByRole("button", { name: "Änderungen speichern" }).isDisabled()).toBe(true);
    expect(await page.getByLabel("Anzeigename").isEditable()).toBe(true);
  });
});

describe("account", () => {
  it("deletes an account after a refused password, and that account signs in no more", async () => {
    await open();
    await suite.signIn(VIEWER);
    await openProfile();
    const submit = page.getByRole("button", { name: "Konto endgültig löschen" });
    await page.getByLabel("Aktuelles Passwort").fill("falsch");
    await page.getByLabel("Zur Bestätigung DELETE eingeben").fill(" delete ");
    expect(await submit.isEnabled()).toBe(true);
    await submit.click();
    expect(await page.locator(".danger-zone .form-error").textContent()).toBe(
      "Das Passwort ist nicht korrekt.",
    );
    expect(await page.locator(".app-shell").count()).toBe(1);

    await page.getByLabel("Aktuelles Passwort").fill(VIEWER.password);
    await submit.click();
    await page.locator(".login-card").waitFor();
    const deletions = suite.backend.requests({ method: "DELETE", path: "/users/me" });
    expect(deletions.map((r) => [r.status, r.json])).toEqual([
      [403, { password: "falsch", confirmation: "DELETE", delete_owned_organizations: false }],
      [200, { password: VIEWER.password, confirmation: "DELETE", delete_owned_organizations: false }],
    ]);
    expect(suite.backend.requests({ method: "POST", path: "/auth/logout" })).toEqual([]);
    expect(await page.evaluate(() => sessionStorage.getItem("tessaline.demo.refresh-token"))).toBeNull();

    await suite.sendSignIn(VIEWER);
    await page.locator(".login-card .form-error").waitFor();
    expect(await page.locator(".app-shell").count()).toBe(0);
  });

  it("signs out with \u201eAbmelden\u201c and asks for the password e-mail with a toast", async () => {
    await open();
    await suite.signIn(OWNER);
    await openProfile();
    await page.getByRole("button", { name: "Passwort ändern" }).click();
    await toastSays("E-Mail zum Ändern des Passworts wurde angefordert.");
    expect(
      suite.backend.requests({ method: "POST", path: "/auth/password/forgot" }).map((r) => r.json),
    ).toEqual([{ email: OWNER.email }]);
    await page.getByRole("button", { name: "Abmelden" }).click();
    await page.locator(".login-card").waitFor();
    expect(suite.backend.requests({ method: "POST", path: "/auth/logout" })).toHaveLength(1);
  });

  it("in the demo, sets the fake backend's address, is signed out, and signs in there", async () => {
    await open(1440, null);
    await page.goto(`${suite.web.url}/?demo=1`);
    await openProfile();
    await profileTab("Erweiterte Einstellungen");
    const field = page.getByLabel("Server-Adresse");
    await field.fill("http://192.168.0.10:8787");
    await page.getByRole("button", { name: "Server speichern" }).click();
    expect(await page.locator(".settings-form .form-error").textContent()).toBe(
      "Für entfernte Server ist eine HTTPS-Adresse erforderlich.",
    );

    await field.fill(`${suite.backend.url}/`);
    await page.getByRole("button", { name: "Server speichern" }).click();
    await page.locator(".login-card").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("tessaline.backend-url"))).toBe(suite.backend.url);
    expect(new URL(page.url()).search).toBe("");
    expect(suite.backend.requests()).toEqual([]);

    await suite.sendSignIn(OWNER);
    await page.locator(".app-shell").waitFor();
    expect(suite.backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
    // The sign-out kept the page: the profile opens again, now with the backend's account.
    expect(await main().locator(".page-header h1").first().textContent()).toBe(OWNER.displayName);

    await profileTab("Erweiterte Einstellungen");
    expect(await page.getByLabel("Server-Adresse").inputValue()).toBe(suite.backend.url);
    await page.getByRole("button", { name: "Standard verwenden" }).click();
    await page.locator(".login-card").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("tessaline.backend-url"))).toBeNull();
  });
});

describe("bottom tab bar", () => {
  it("marks its Profil entry, and only that, as the current page on the profile page at 460 px", async () => {
    await open(460);
    await suite.signIn(OWNER);
    const bar = page.locator(".sidebar");
    const current = () => bar.locator("nav button.active").allTextContents();
    expect(await current()).toEqual(["Übersicht"]);

    await page.getByRole("button", { name: "Profil", exact: true }).click();
    await profileTabs().waitFor();
    expect(await current()).toEqual(["Profil"]);
    // The current entry's look: the blue line on its top edge, as the other entries have on their pages.
    const look = (name: string) =>
      bar
        .getByRole("button", { name, exact: true })
        .evaluate((entry) => [getComputedStyle(entry).boxShadow, getComputedStyle(entry).color]);
    // Entries change their look with a short transition: the look once it has ended.
    await expect.poll(async () => (await look("Profil"))[0]).toBe("rgb(99, 169, 255) 0px 2px 0px 0px inset");
    const profileLook = await look("Profil");
    await bar.screenshot({ path: await artifactPath("e2e", "profile-460-tab-bar.png") });
    await suite.shot("profile-460-tab-bar-page");

    await bar.getByRole("button", { name: /^Übersicht/ }).click();
    await page.locator(".summary-grid").waitFor();
    expect(await current()).toEqual(["Übersicht"]);
    await expect.poll(() => look("Übersicht")).toEqual(profileLook);
  });
});

describe("screenshots", () => {
  it.each([1440, 460])("every tab and the invite dialog at %i px", async (width) => {
    await open(width);
    await suite.signIn(OWNER);
    await openProfile();
    await shot(`${width}-account`);
    await profileTab("Organisationen");
    await memberRow(OPERATOR.email).waitFor();
    for (const [tab, key] of [
      ["Mitglieder", "members"],
      ["Einladungen", "invitations"],
      ["Rollen & Rechte", "roles"],
      ["Einstellungen", "settings"],
    ]) {
      await settingsTab(tab);
      expect(await settingsTabs().locator("button.active").textContent()).toBe(tab);
      await shot(`${width}-organization-${key}`);
    }
    await page.getByRole("button", { name: "Mitglied einladen" }).click();
    await page.getByRole("dialog", { name: "Mitglied einladen" }).waitFor();
    await suite.shot(`profile-${width}-invite`);
    await page.getByRole("button", { name: "Abbrechen" }).click();
    await profileTab("Erweiterte Einstellungen");
    await shot(`${width}-advanced`);

    // Nothing sticks out of the window sideways; wide tables scroll inside their panels.
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(width);
  });
});
