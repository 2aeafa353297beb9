import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath, launchChromium } from "../support/browser";
import { serveStatic, type StaticServer } from "../support/static-server";

// The frame with sample content, built on its own so that it never enters the product build.
const fixtureRoot = resolve(import.meta.dirname, "fixtures/theme");

let outDir: string;
let server: StaticServer;
let chromium: { browser: Browser; close(): Promise<void> };

beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), "tessaline-theme-"));
  await build({
    configFile: false,
    root: fixtureRoot,
    base: "/",
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, reportCompressedSize: false },
  });
  server = await serveStatic(outDir);
  chromium = await launchChromium();
});

afterAll(async () => {
  await chromium?.close();
  await server?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

async function openFrame(width: number): Promise<Page> {
  const page = await chromium.browser.newPage({ viewport: { width, height: 900 } });
  await page.goto(`${server.url}/`);
  await page.locator(".sidebar").waitFor();
  return page;
}

/** Layout facts of the frame as the browser computed them. */
function measure(page: Page) {
  return page.evaluate(() => {
    const style = (selector: string) => getComputedStyle(document.querySelector(selector)!);
    const box = (selector: string) => document.querySelector(selector)!.getBoundingClientRect();
    const tracks = (selector: string) => style(selector).gridTemplateColumns.split(" ").length;
    const scroller = document.scrollingElement!;
    return {
      sidebarWidth: box(".sidebar").width,
      sidebarPosition: style(".sidebar").position,
      sidebarTop: box(".sidebar").top,
      sidebarBottom: box(".sidebar").bottom,
      navTracks: style(".sidebar nav").display === "grid" ? tracks(".sidebar nav") : 0,
      profileCardShown: style(".profile-card").display !== "none",
      profileSlotShown: style(".nav-profile").display !== "none",
      brandShown: style(".sidebar-brand").display !== "none",
      bodyOverflowY: style("body").overflowY,
      mainOverflowY: style(".main-area").overflowY,
      toastBottom: box(".toast").bottom,
      deviceListTracks: style(".device-list").display === "grid" ? tracks(".device-list") : 0,
      pageWidth: scroller.scrollWidth,
      pageHeight: scroller.scrollHeight,
      viewportWidth: scroller.clientWidth,
      viewportHeight: innerHeight,
    };
  });
}

const widths = [1440, 1251, 1250, 1120, 821, 820, 471, 470, 460];

describe("theme in Chromium", () => {
  it.each(widths)("lays out the frame at %i px", async (width) => {
    const page = await openFrame(width);
    try {
      await page.screenshot({ path: await artifactPath("theme", `frame-${width}.png`), fullPage: true });
      const m = await measure(page);

      if (width > 820) {
        expect(m.sidebarPosition).toBe("static");
        expect(m.sidebarWidth).toBe(width > 1250 ? 228 : 205);
        expect(m.navTracks).toBe(0);
        expect(m.profileCardShown).toBe(true);
        expect(m.profileSlotShown).toBe(false);
        expect(m.brandShown).toBe(true);
        expect(m.bodyOverflowY).toBe("hidden");
        expect(m.mainOverflowY).toBe("auto");
        // The frame never gets narrower than 1120 px; a narrower browser window scrolls sideways.
        expect(m.pageWidth).toBe(Math.max(width, 1120));
      } else {
        // Bottom tab bar: fixed across the full width, six equal slots, everything else hidden.
        expect(m.sidebarPosition).toBe("fixed");
        expect(m.sidebarWidth).toBe(width);
        expect(m.sidebarBottom).toBe(m.viewportHeight);
        expect(m.sidebarBottom - m.sidebarTop).toBe(62);
        expect(m.navTracks).toBe(6);
        expect(m.profileCardShown).toBe(false);
        expect(m.profileSlotShown).toBe(true);
        expect(m.brandShown).toBe(false);
        // The page scrolls as a whole, not the main area, and never sideways.
        expect(m.bodyOverflowY).toBe("auto");
        expect(m.mainOverflowY).toBe("visible");
        expect(m.pageHeight).toBeGreaterThan(m.viewportHeight);
        expect(m.pageWidth).toBe(width);
        // The toast sits above the tab bar, not under it.
        expect(m.toastBottom).toBeLessThanOrEqual(m.sidebarTop);
      }

      expect(m.deviceListTracks).toBe(width > 820 ? 0 : width > 470 ? 2 : 1);
    } finally {
      await page.close();
    }
  });

  it("reaches the right edge of the frame by scrolling sideways between 821 and 1119 px", async () => {
    for (const width of [821, 1000, 1119]) {
      const page = await openFrame(width);
      try {
        const edge = await page.evaluate(() => {
          window.scrollTo(10_000, 0);
          return {
            scrollX: window.scrollX,
            mainRight: document.querySelector(".main-area")!.getBoundingClientRect().right,
            viewportWidth: document.scrollingElement!.clientWidth,
          };
        });
        expect(edge.scrollX).toBe(1120 - edge.viewportWidth);
        expect(edge.mainRight).toBe(edge.viewportWidth);
      } finally {
        await page.close();
      }
    }
  });

  it("opens the profile page from the tab bar's sixth slot, which alone is then marked active", async () => {
    const page = await openFrame(820);
    try {
      const slots = page.locator(".sidebar nav button");
      await expect(slots.count()).resolves.toBe(6);
      await slots.nth(5).click();
      await page.getByRole("heading", { level: 1, name: "Profil" }).waitFor();
      await expect(page.locator(".sidebar nav button.active").allTextContents()).resolves.toEqual(["Profil"]);
      await page.screenshot({ path: await artifactPath("theme", "profile-820.png") });
    } finally {
      await page.close();
    }
  });

  it("gives every chart a gradient of its own that its area resolves", async () => {
    const page = await openFrame(1440);
    try {
      const charts = await page.evaluate(() =>
        Array.from(document.querySelectorAll("svg.metric-chart"), (svg) => {
          const gradient = svg.querySelector("linearGradient")!;
          const fill = getComputedStyle(svg.querySelector("polygon")!).fill;
          const reference = /url\("?#([^")]+)"?\)/.exec(fill)?.[1] ?? "";
          return {
            id: gradient.id,
            reference,
            resolves: document.getElementById(reference) === (gradient as Element),
          };
        }),
      );
      expect(charts).toHaveLength(2);
      expect(charts[0].id).not.toBe(charts[1].id);
      for (const chart of charts) {
        expect(chart.reference).toBe(chart.id);
        expect(chart.resolves).toBe(true);
      }
    } finally {
      await page.close();
    }
  });
});
