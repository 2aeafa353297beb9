import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { NO_ORGANIZATION } from "../backend/server.mjs";
import { browserSuite } from "../support/browserSuite";

// What assistive technology finds on every page and dialog of the production build in Chromium: all
// of axe's rules, at a wide window and at a phone's width.

const suite = browserSuite("accessibility", { fullPageOnFailure: true });
let page: Page;

declare const axe: typeof import("axe-core");
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// The alerts' entry is named with its count of open alerts as well.
const navigate = (label: string) => page.locator(".sidebar nav").getByRole("button", { name: label }).click();
const tab = (row: string, name: string) =>
  page.getByRole("navigation", { name: row }).getByRole("button", { name, exact: true }).click();

async function openProfile() {
  await page.locator(".profile-card, .sidebar nav .nav-profile").filter({ visible: true }).click();
  await page.getByRole("navigation", { name: "Profilbereiche" }).waitFor();
}

async function openDialog(opener: string, name: string) {
  await page.locator(".page-actions").getByRole("button", { name: opener }).click();
  await page.getByRole("dialog", { name }).waitFor();
}

interface View {
  name: string;
  /** From the demo's overview, brings the view up at the page's width. */
  show: (width: number) => Promise<void>;
}

const deviceTabs = [
  "Übersicht",
  "Leistung",
  "Speicher",
  "Netzwerk",
  "Container & VMs",
  "Prozesse",
  "Dienste",
  "Module",
];

const views: View[] = [
  { name: "overview", show: async () => undefined },
  ...deviceTabs.map((label) => ({
    name: `device tab ${label}`,
    show: async () => {
      await navigate("Geräte");
      await tab("Gerätedetails", label);
    },
  })),
  {
    name: "enrolment dialog",
    show: async () => {
      await navigate("Geräte");
      await page.getByRole("button", { name: "Registrierungscode erstellen" }).click();
      await page.getByRole("dialog").waitFor();
    },
  },
  {
    name: "enrolment result",
    show: async () => {
      await navigate("Geräte");
      await page.getByRole("button", { name: "Registrierungscode erstellen" }).click();
      await page.getByLabel("Gerätename").fill("Kasse 7");
      await page.getByRole("button", { name: "Code erstellen", exact: true }).click();
      await page.locator(".registration-result").waitFor();
    },
  },
  { name: "alerts", show: () => navigate("Ereignisse") },
  { name: "actions", show: () => navigate("Aktionen") },
  {
    name: "actions without a match",
    show: async () => {
      await navigate("Aktionen");
      await page.locator(".segmented").getByRole("button", { name: "Aktiv" }).click();
      await page.getByRole("button", { name: "Aktion abbrechen" }).click();
      await page.locator(".action-empty").waitFor();
    },
  },
  {
    name: "action dialog",
    show: async () => {
      await navigate("Aktionen");
      await openDialog("Aktion anfordern", "Aktion anfordern");
      await page.getByLabel("Aktion", { exact: true }).selectOption("process.terminate");
    },
  },
  { name: "reports", show: () => navigate("Berichte") },
  {
    name: "report dialog",
    show: async () => {
      await navigate("Berichte");
      await openDialog("Bericht erstellen", "Bericht erstellen");
    },
  },
  {
    name: "schedule dialog",
    show: async (width) => {
      await navigate("Berichte");
      // Phone widths hide its opener: it opens at a wide window, which then narrows.
      await page.setViewportSize({ width: 1440, height: 900 });
      await openDialog("Bericht planen", "Bericht planen");
      await page.setViewportSize({ width, height: 900 });
    },
  },
  ...["Mein Konto", "Erweiterte Einstellungen"].map((label) => ({
    name: `profile ${label}`,
    show: async () => {
      await openProfile();
      await tab("Profilbereiche", label);
    },
  })),
  ...["Einladungen", "Mitglieder", "Rollen & Rechte", "Einstellungen"].map((label) => ({
    name: `organisation ${label}`,
    show: async () => {
      await openProfile();
      await tab("Profilbereiche", "Organisationen");
      await tab("Organisationsbereiche", label);
    },
  })),
  {
    name: "members without a match",
    show: async () => {
      await openProfile();
      await tab("Profilbereiche", "Organisationen");
      await page.getByLabel("Mitglieder durchsuchen").fill("zzz");
    },
  },
  {
    name: "invite dialog",
    show: async () => {
      await openProfile();
      await tab("Profilbereiche", "Organisationen");
      await openDialog("Mitglied einladen", "Mitglied einladen");
    },
  },
];

/**
 * What axe finds that the look and the structure of the pages make so on purpose, each with the
 * elements it may concern: anything else it finds on them, and anything elsewhere, is a fault.
 */
const builtSo: ReadonlyArray<{ rule: string; where: string; why: string }> = [
  {
    rule: "color-contrast",
    where: "*",
    why: "the palette's secondary and tertiary greys and the small captions and table heads",
  },
  {
    rule: "heading-order",
    where: ".disk-head h3, .module-group > h3, .role-card > h3",
    why: "the volumes, module groups and role cards are headed one level below the panels' level",
  },
  {
    rule: "page-has-heading-one",
    where: "html",
    why: "below 820 px the sign-in screens leave out the brand column with the page's only h1",
  },
  {
    rule: "aria-allowed-role",
    where: ".device-row",
    why: "the dashboard's device rows are buttons, and rows of the device grid",
  },
];

/** axe's findings on the page as it stands, less those the pages are built with: rule, then elements. */
async function violations(): Promise<string[]> {
  await page.evaluate(axeSource);
  return page.evaluate(async (allowed) => {
    const result = await axe.run(document);
    return result.violations.flatMap((violation) => {
      const exempt = allowed.find((entry) => entry.rule === violation.id);
      const nodes = violation.nodes
        .map((node) => node.target.join(" "))
        .filter((target) => !exempt || !document.querySelector(target)?.matches(exempt.where));
      return nodes.length > 0 ? [`${violation.id}: ${nodes.join(" | ")}`] : [];
    });
  }, builtSo);
}

describe.each([1440, 460])("axe at %i px", (width) => {
  it("finds nothing on the sign-in screens and the set-up screen", async () => {
    const found: Record<string, string[]> = {};
    page = await suite.open(width, suite.backend.url);
    await page.goto(`${suite.web.url}/`);
    await page.locator(".login-card").waitFor();
    found["sign-in"] = await violations();
    await page.getByRole("button", { name: "Konto erstellen" }).click();
    found["register"] = await violations();
    await page.getByRole("button", { name: "Zurück zur Anmeldung" }).click();
    await page.getByRole("button", { name: "Passwort vergessen" }).click();
    found["forgot"] = await violations();
    await page.getByRole("button", { name: "Zurück zur Anmeldung" }).click();
    await suite.sendSignIn(NO_ORGANIZATION);
    await page.getByRole("heading", { name: "Organisation erstellen" }).waitFor();
    found["set-up"] = await violations();
    expect(found).toEqual({ "sign-in": [], register: [], forgot: [], "set-up": [] });
  });

  it.each(views)("finds nothing on the view $name", async (view) => {
    page = await suite.open(width);
    await page.goto(`${suite.web.url}/?demo=1`);
    await page.locator(".app-shell").waitFor();
    await view.show(width);
    expect(await violations()).toEqual([]);
  });
});
