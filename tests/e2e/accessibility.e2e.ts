import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { NO_ORGANIZATION } from "../backend/server.mjs";
import { browserSuite } from "../support/browserSuite";
import { deviceDetailTabs } from "../../web/devices/deviceDetailTabs";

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

const views: View[] = [
  { name: "overview", show: async () => undefined },
  ...deviceDetailTabs.map(({ label }) => ({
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

/** A node of Chromium's accessibility tree, as its DevTools protocol gives it. */
interface AxNode {
  nodeId: string;
  ignored: boolean;
  role?: { value: string };
  name?: { value: string };
  description?: { value: string };
  properties?: { name: string; value: { value: unknown } }[];
  childIds?: string[];
}

/** Chromium's accessibility tree of the page, with a way to walk it past ignored nodes. */
async function accessibilityTree() {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = (await cdp.send("Accessibility.getFullAXTree")) as { nodes: AxNode[] };
  await cdp.detach();
  const byId = new Map(nodes.map((node) => [node.nodeId, node]));
  /** The children a reader meets: ignored nodes give way to theirs. */
  const children = (node: AxNode): AxNode[] =>
    (node.childIds ?? []).flatMap((id) => {
      const child = byId.get(id);
      if (!child) return [];
      return child.ignored ? children(child) : [child];
    });
  /** What a reader says of a node's content: the text of everything inside, in order. */
  const text = (node: AxNode): string =>
    node.role?.value === "StaticText"
      ? (node.name?.value ?? "")
      : children(node)
          .map(text)
          .filter((part) => part !== "")
          .join(" ");
  const find = (role: string, name?: string) =>
    nodes.filter(
      (node) =>
        !node.ignored && node.role?.value === role && (name === undefined || node.name?.value === name),
    );
  return { children, text, find };
}

/** A table as a reader meets it: its column heads and, for each row, each cell under its head. */
async function readTable(role: "table" | "grid", name: string) {
  const tree = await accessibilityTree();
  const [table] = tree.find(role, name);
  expect(table, `${role} "${name}"`).toBeDefined();
  const [head, ...rows] = tree.children(table).filter((node) => node.role?.value === "row");
  const heads = tree.children(head).map((cell) => cell.name?.value ?? "");
  expect(
    tree.children(head).every((cell) => cell.role?.value === "columnheader"),
    "a head of column headers",
  ).toBe(true);
  return {
    heads,
    rows: rows.map((row) =>
      Object.fromEntries(tree.children(row).map((cell, index) => [heads[index], cell.name?.value ?? ""])),
    ),
  };
}

describe("Chromium's accessibility tree", () => {
  async function openDemo() {
    page = await suite.open(1440);
    await page.goto(`${suite.web.url}/?demo=1`);
    await page.locator(".app-shell").waitFor();
  }

  it("has every cell of the grids under its column's head", async () => {
    await openDemo();
    // The heads are drawn in capitals, and read as drawn.
    const dashboard = await readTable("grid", "Geräte");
    expect(dashboard.heads).toEqual(["GERÄT", "STATUS", "CPU", "RAM", "SPEICHER"]);
    expect(dashboard.rows[0].STATUS).toBe("Online");
    expect(dashboard.rows[0].CPU).toMatch(/^\d+ %$/);

    await navigate("Ereignisse");
    const alerts = await readTable("table", "Ereignisse");
    expect(alerts.heads).toEqual(["PRIORITÄT", "EREIGNIS", "GERÄT", "STATUS", "ZULETZT"]);
    for (const row of alerts.rows) {
      expect(row.PRIORITÄT).toMatch(/^(Kritisch|Warnung|Hinweis)$/);
      expect(row.STATUS).toMatch(/^(Offen|Bestätigt)$/);
    }

    await navigate("Geräte");
    await tab("Gerätedetails", "Netzwerk");
    const interfaces = await readTable("table", "Netzwerkschnittstellen");
    expect(interfaces.heads[0]).toBe("SCHNITTSTELLE");
    expect(interfaces.rows[0].ADRESSE).toBe("—");
    expect(interfaces.rows[0].STATUS).toMatch(/^(Erfasst|Offline)$/);
  });

  it("describes every Bestätigen by the alert it acknowledges", async () => {
    await openDemo();
    await navigate("Ereignisse");
    const tree = await accessibilityTree();
    const buttons = tree.find("button", "Bestätigen");
    expect(buttons.length).toBeGreaterThan(1);
    // What each row says of its alert: the title, then the device's cell (its tile's name, its name).
    const rows = await page
      .locator(".event-row", { has: page.getByRole("button", { name: "Bestätigen" }) })
      .evaluateAll((found) =>
        found.map((row) => {
          const device = row.querySelector(".event-device")!;
          const tile = device.querySelector("[role=img]")?.getAttribute("aria-label");
          return `${row.querySelector("strong")!.textContent} ${tile} ${device.lastChild!.textContent}`;
        }),
      );
    expect(buttons.map((button) => button.description?.value)).toEqual(rows);
    expect(new Set(buttons.map((button) => button.description?.value)).size).toBe(buttons.length);
  });

  it("has the toasts' live region before the first toast, which it then holds", async () => {
    await openDemo();
    const region = async () => {
      const tree = await accessibilityTree();
      const [status] = tree.find("status");
      return (
        status && {
          live: status.properties?.find((property) => property.name === "live")?.value.value,
          says: tree.text(status),
        }
      );
    };
    expect(await region()).toEqual({ live: "polite", says: "" });
    await navigate("Ereignisse");
    await page.getByRole("button", { name: "Bestätigen" }).first().click();
    await page.locator(".toast").waitFor();
    expect((await region())?.says).toContain("Ereignis wurde bestätigt.");
  });
});

describe("the keyboard focus", () => {
  it.each([
    ["the device search", () => navigate("Geräte"), "Geräte suchen"],
    [
      "the members' search",
      () => openProfile().then(() => tab("Profilbereiche", "Organisationen")),
      "Mitglieder durchsuchen",
    ],
    [
      "a snapshot table's search",
      () => navigate("Geräte").then(() => tab("Gerätedetails", "Prozesse")),
      "Laufende Prozesse durchsuchen",
    ],
  ])("draws the blue ring around %s while its field has it", async (_what, goTo, field) => {
    page = await suite.open(1440);
    await page.goto(`${suite.web.url}/?demo=1`);
    await page.locator(".app-shell").waitFor();
    await goTo();
    const input = page.getByRole("textbox", { name: field });
    const ring = () =>
      input.evaluate((element) => {
        const frame = getComputedStyle(element.parentElement!);
        return `${frame.outlineStyle} ${frame.outlineWidth} ${frame.outlineColor}`;
      });
    expect(await ring()).toMatch(/^none /);
    await input.focus();
    expect(await ring()).toBe("solid 2px rgb(99, 169, 255)");
    // The field itself keeps no ring of its own.
    expect(await input.evaluate((element) => getComputedStyle(element).outlineStyle)).toBe("none");
  });
});
