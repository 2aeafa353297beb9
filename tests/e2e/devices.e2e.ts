import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { promisify } from "node:util";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { artifactPath } from "../support/browser";
import { browserSuite } from "../support/browserSuite";

// The dashboard, the device views and the alerts page in the production build: a walk through the
// demo and the same walk against the fake backend, with screenshots of every page at two widths.

const suite = browserSuite("devices");

declare const axe: typeof import("axe-core");
let page: Page;

const widths = [1440, 1120] as const;
const builtTabs = [
  ["Übersicht", "overview"],
  ["Leistung", "performance"],
  ["Speicher", "storage"],
  ["Netzwerk", "network"],
] as const;

const navigate = (label: string) => page.locator(".sidebar nav").getByRole("button", { name: label }).click();

/** Figure of a summary tile by its label. */
const tileValue = (label: string) =>
  page
    .locator(".summary-card", { has: page.getByText(label, { exact: true }) })
    .locator("strong")
    .textContent();

/** The device view's tabs, in their order. */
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

/**
 * Dashboard → the second device → each built tab → alerts → acknowledge the first open alert.
 * Returns the id-free facts the callers compare with their data source.
 */
async function walk(prefix: string) {
  await page.locator(".summary-grid").waitFor();
  await suite.shot(`${prefix}-overview`);
  const total = await tileValue("Geräte gesamt");
  const rows = page.locator(".device-row");
  const name = await rows.nth(1).locator("strong").textContent();
  await rows.nth(1).click();

  const detail = page.locator(".device-detail-pane");
  await detail.locator(".device-header h1").waitFor();
  expect(await detail.locator(".device-header h1").textContent()).toBe(name);
  expect(await page.locator(".device-list button.selected strong").textContent()).toBe(name);
  const tabs = page.getByRole("navigation", { name: "Gerätedetails" });
  expect(await tabs.getByRole("button").allTextContents()).toEqual(deviceTabs);

  for (const [tab, key] of builtTabs) {
    await tabs.getByRole("button", { name: tab, exact: true }).click();
    expect(await tabs.locator("button.active").textContent()).toBe(tab);
    await detail.locator(".detail-stack").waitFor();
    await suite.shot(`${prefix}-device-${key}`);
  }
  // Every view draws real charts: a series the selectors hand over is never NaN.
  const points = await page
    .locator(".metric-chart polyline")
    .evaluateAll((lines) => lines.map((line) => line.getAttribute("points") ?? ""));
  for (const list of points) expect(list).not.toMatch(/NaN|Infinity/);

  await tabs.getByRole("button", { name: "Leistung", exact: true }).click();
  expect(await page.locator(".large-chart").count()).toBe(3);
  expect(await page.locator(".large-chart strong").first().textContent()).toMatch(/^\d+ %$/);

  const search = page.getByRole("textbox", { name: "Geräte suchen" });
  await search.fill(name!.slice(0, 4).toUpperCase());
  expect(await page.locator(".device-list button strong").allTextContents()).toContain(name);
  await search.fill("kein-solches-gerät");
  expect(await page.locator(".device-list button").count()).toBe(0);
  expect(await page.locator(".device-filter button").first().textContent()).toBe(`Alle ${total}`);
  await search.fill("");

  await navigate("Ereignisse");
  await page.locator(".event-table").waitFor();
  await suite.shot(`${prefix}-alerts`);
  const acknowledge = page.getByRole("button", { name: "Bestätigen" });
  const open = await acknowledge.count();
  expect(open).toBeGreaterThan(0);
  const row = page.locator(".event-row").filter({ has: acknowledge }).first();
  const title = await row.locator("strong").textContent();
  await row.getByRole("button", { name: "Bestätigen" }).click();
  await expect.poll(() => acknowledge.count()).toBe(open - 1);
  const acknowledged = page.locator(".event-row", { hasText: title! }).locator(".event-acknowledged");
  expect(await acknowledged.count()).toBeGreaterThan(0);

  await navigate("Übersicht");
  await page.locator(".summary-grid").waitFor();
  return { total, name, title };
}

describe("demo", () => {
  it.each(widths)("walks dashboard, device views and alerts at %i px", async (width) => {
    page = await suite.open(width);
    await page.goto(`${suite.web.url}/?demo=1`);
    await page.locator(".app-shell").waitFor();
    expect(await tileValue("Geräte gesamt")).toBe("6");
    expect(await tileValue("Aktuell erreichbar")).toBe("67 %");
    const critical = Number(await tileValue("Kritische Ereignisse"));
    const { name } = await walk(`demo-${width}`);
    expect(name).toBe("Workstation Berlin 01");
    // Acknowledging the open critical alert of the demo takes it off the critical tile.
    expect(Number(await tileValue("Kritische Ereignisse"))).toBeLessThanOrEqual(critical);
  });
});

describe("fake backend", () => {
  it.each(widths)("walks the same pages signed in at %i px", async (width) => {
    page = await suite.open(width, suite.backend.url);
    await suite.signIn();
    expect(Number(await tileValue("Geräte gesamt"))).toBeGreaterThan(1);
    await walk(`backend-${width}`);
    const posts = suite.backend
      .requests({ method: "POST" })
      .filter((request) => /\/alert-events\/[^/]+\/acknowledge$/.test(request.path));
    expect(posts).toHaveLength(1);

    // The seeded hypervisor reports SMART data: the storage view shows its disk grid.
    await page.locator(".device-row", { hasText: "Hypervisor München" }).click();
    await page
      .getByRole("navigation", { name: "Gerätedetails" })
      .getByRole("button", { name: "Speicher" })
      .click();
    await page.locator(".smart-grid").waitFor();
    expect(await page.locator(".smart-grid > div strong").first().textContent()).toMatch(/^SMART/);
    await suite.shot(`backend-${width}-device-storage-smart`);
  });
});

describe("the critical tile's link", () => {
  it.each([1440, 460])("opens the alerts page on a pointer click at %i px", async (width) => {
    page = await suite.open(width);
    await page.goto(`${suite.web.url}/?demo=1`);
    const tile = page.locator(".summary-card", {
      has: page.getByText("Kritische Ereignisse", { exact: true }),
    });
    const link = tile.getByRole("button", { name: "Anzeigen" });
    await link.scrollIntoViewIfNeeded();
    await tile.screenshot({ path: await artifactPath("e2e", `devices-${width}-critical-tile.png`) });

    // What the pointer meets at the middle of the link is the link itself.
    const box = (await link.boundingBox())!;
    const hit = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest("button")?.className ?? "nothing",
      [box.x + box.width / 2, box.y + box.height / 2],
    );
    expect(hit).toBe("card-link");

    // A real pointer click at that point.
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await page.locator(".event-table").waitFor();
    expect(await page.locator(".main-area h1").textContent()).toBe("Ereignisse und Warnungen");
    expect(await page.locator(".sidebar nav button.active").textContent()).toMatch(/^Ereignisse/);
  });
});

describe("the device view's tabs at 460 px", () => {
  const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
  async function openDevices() {
    page = await suite.open(460);
    await page.goto(`${suite.web.url}/?demo=1`);
    await page.locator(".app-shell").waitFor();
    await navigate("Geräte");
    return page.getByRole("navigation", { name: "Gerätedetails" });
  }

  it("leave no region that scrolls sideways out of the keyboard's reach", async () => {
    const tabs = await openDevices();
    // Run from the page's own context: the test's evaluation is not bound by the page's policy.
    await page.evaluate(axeSource);
    const found: Record<string, string[]> = {};
    for (const tab of deviceTabs) {
      await tabs.getByRole("button", { name: tab, exact: true }).click();
      await page.locator(".device-detail-content > *").first().waitFor();
      const violations = await page.evaluate(async () => {
        const result = await axe.run(document, {
          runOnly: {
            type: "rule",
            values: ["scrollable-region-focusable", "aria-prohibited-attr", "role-img-alt"],
          },
        });
        return result.violations.map(
          (violation) =>
            `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`,
        );
      });
      if (violations.length > 0) found[tab] = violations;
    }
    expect(found).toEqual({});
    // The scrolling tables really do scroll sideways here, and take the focus.
    await tabs.getByRole("button", { name: "Netzwerk", exact: true }).click();
    const table = page.getByRole("table", { name: "Netzwerkschnittstellen" });
    expect(await table.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
    await table.focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => table.evaluate((element) => element.scrollLeft)).toBeGreaterThan(0);
  });

  it("keep the tab strip from scrolling up and down, whichever tab is current", async () => {
    const tabs = await openDevices();
    for (const tab of deviceTabs) {
      await tabs.getByRole("button", { name: tab, exact: true }).click();
      const strip = await tabs.evaluate((element) => ({
        scrollHeight: element.scrollHeight,
        clientHeight: element.clientHeight,
        scrollsSideways: element.scrollWidth > element.clientWidth,
      }));
      expect(strip.scrollsSideways, tab).toBe(true);
      expect(strip.scrollHeight, tab).toBe(strip.clientHeight);
    }
    await suite.shot("devices-460-tab-strip");
  });
});

describe("the current device tab's underline", () => {
  const run = promisify(execFile);
  const blue = [0x63, 0xa9, 0xff];
  const isBlue = (pixel: number[]) => pixel.every((value, index) => Math.abs(value - blue[index]) <= 8);

  it.each([1440, 460])("is 2 px of blue laid over the strip's line at %i px", async (width) => {
    page = await suite.open(width);
    await page.goto(`${suite.web.url}/?demo=1`);
    await navigate("Geräte");
    const tabs = page.getByRole("navigation", { name: "Gerätedetails" });
    await tabs.getByRole("button", { name: "Leistung", exact: true }).click();
    await page.locator(".device-detail-content .detail-stack").waitFor();
    const place = await tabs.evaluate((strip) => {
      const box = strip.getBoundingClientRect();
      const middle = (button: Element) => {
        const tab = button.getBoundingClientRect();
        return Math.round(tab.left + tab.width / 2 - box.left);
      };
      return {
        x: Math.round(box.left),
        y: Math.round(box.top),
        width: Math.round(box.width),
        height: Math.round(box.height),
        active: middle(strip.querySelector("button.active")!),
        other: middle(strip.querySelector("button:not(.active)")!),
      };
    });
    // The picture of the strip and the first row of pixels below it.
    const rows = place.height + 1;
    const file = await artifactPath("e2e", `devices-${width}-tab-underline.png`);
    await page.screenshot({ path: file, clip: { x: place.x, y: place.y, width: place.width, height: rows } });
    const { stdout } = await run("convert", [file, "-depth", "8", "rgb:-"], { encoding: "buffer" });
    const pixel = (x: number, row: number) => {
      const at = (row * place.width + x) * 3;
      return Array.from(stdout.subarray(at, at + 3));
    };
    /** Whether the pixels of the last four rows at column x are blue, top to bottom. */
    const lastRowsBlue = (x: number) => [4, 3, 2, 1].map((fromEnd) => isBlue(pixel(x, rows - fromEnd)));
    // The strip's last row holds its line; the underline covers it and the row above, nothing more.
    expect(lastRowsBlue(place.active), "the current tab").toEqual([false, true, true, false]);
    expect(lastRowsBlue(place.other), "another tab").toEqual([false, false, false, false]);
    const line = rows - 2;
    expect(pixel(place.other, line), "the line").not.toEqual(pixel(place.other, line - 1));
    expect(pixel(place.other, line), "the line").not.toEqual(pixel(place.other, line + 1));
  });
});
