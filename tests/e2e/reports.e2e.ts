import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import { promisify } from "node:util";
import type { Download, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { Device, Report } from "../../web/api/records";
import { buildDemoReportPdf } from "../../web/demo/reportDocument";
import { artifactPath } from "../support/browser";
import { browserSuite } from "../support/browserSuite";

// The reports page in the production build: figures, history, dialogs and schedules in the demo and
// against the fake backend, and report documents downloaded by Chromium and compared byte for byte
// with the document they came from. Screenshots of the page and both dialogs at two widths.

const run = promisify(execFile);

const suite = browserSuite("reports", { context: { acceptDownloads: true } });
let page: Page;

const widths = [1440, 460] as const;

async function openReports() {
  await page.locator(".sidebar nav").getByRole("button", { name: "Berichte" }).click();
  await page.locator(".reports-page").waitFor();
}

const figure = (label: string) =>
  page.locator(".report-stats article", { hasText: label }).locator("strong").textContent();
const historyRow = (title: string) => page.locator(".report-row:not(.report-head)", { hasText: title });
/**
 * The control of a dialog's field by the text its label starts with (a select's own accessible name
 * also holds its option texts, so "Gerät" would match the kind select's "Gerätebericht" too).
 */
function field(dialog: ReturnType<Page["getByRole"]>, label: string) {
  const escaped = label.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  return dialog
    .locator("label")
    .filter({ hasText: new RegExp(`^${escaped}`) })
    .locator("select, input");
}

/** The n-th cell (from 1) of a table row. */
const cell = (row: ReturnType<typeof historyRow>, n: number) => row.locator(`:scope > :nth-child(${n})`);
const toast = () => page.locator(".toast");

/** Clicks a button of a history row and returns the download it starts. */
async function download(title: string, button: "Lokal speichern" | "Über das Betriebssystem teilen") {
  const started = page.waitForEvent("download");
  await historyRow(title).getByRole("button", { name: button }).click();
  return started;
}

async function bytesOf(file: Download): Promise<Buffer> {
  const path = await file.path();
  return readFile(path);
}

/** qpdf's structural check of a downloaded document; throws when qpdf finds a fault. */
async function qpdfCheck(file: Download): Promise<string> {
  const { stdout } = await run("qpdf", ["--check", await file.path()]);
  return stdout;
}

async function waitForToast(text: string) {
  await expect.poll(() => toast().textContent()).toBe(text);
}

describe("demo", () => {
  it.each(widths)("shows figures, history and schedules, and both dialogs, at %i px", async (width) => {
    page = await suite.open(width);
    await page.goto(`${suite.web.url}/?demo=1`);
    await openReports();
    expect(await figure("Berichte gesamt")).toBe("2");
    expect(await figure("Erfolgreich erzeugt")).toBe("2");
    expect(await figure("Aktive Zeitpläne")).toBe("1");
    expect(await figure("Gespeicherte PDFs")).toBe("304 KB");
    expect(await cell(historyRow("Mac Studio"), 5).textContent()).toBe("180 KB");
    await suite.shot(`reports-demo-${width}`, { fullPage: true });

    // Wider than the window at narrow widths: the history scrolls sideways inside its panel.
    const table = page.locator(".report-table");
    const [scrollWidth, clientWidth] = await table.evaluate((element) => [
      element.scrollWidth,
      element.clientWidth,
    ]);
    if (width <= 820) expect(scrollWidth).toBeGreaterThan(clientWidth);
    else expect(scrollWidth).toBe(clientWidth);

    // At phone widths the header keeps only the creating button, as an icon.
    if (width > 820) await page.getByRole("button", { name: "Bericht planen" }).click();
    else
      await page
        .locator(".page-actions .secondary-button")
        .evaluate((button) => (button as HTMLElement).click());
    const planning = page.getByRole("dialog", { name: "Bericht planen" });
    await planning.waitFor();
    await suite.shot(`reports-demo-${width}-schedule-dialog`);
    await planning.getByRole("button", { name: "Abbrechen" }).click();

    await page.getByRole("button", { name: "Bericht erstellen" }).click();
    const creating = page.getByRole("dialog", { name: "Bericht erstellen" });
    await creating.waitFor();
    await suite.shot(`reports-demo-${width}-report-dialog`);
    const box = await creating.boundingBox();
    expect(box!.width).toBeLessThanOrEqual(width);
    await creating.getByRole("button", { name: "Schließen" }).click();
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("downloads the demo documents of the stored reports and of a new one byte for byte", async () => {
    page = await suite.open(1440);
    await page.goto(`${suite.web.url}/?demo=1`);
    await openReports();

    for (const [title, size] of [
      ["Mac Studio – Wochenbericht", 647],
      ["Wöchentliche Ereignisübersicht", 652],
    ] as const) {
      const file = await download(title, "Lokal speichern");
      const bytes = await bytesOf(file);
      expect(bytes.length).toBe(size);
      expect(bytes.equals(Buffer.from(buildDemoReportPdf(title)))).toBe(true);
      expect(file.suggestedFilename()).toBe(
        title.startsWith("Mac") ? "mac-studio-wochenbericht.pdf" : "woechentliche-ereignisuebersicht.pdf",
      );
      expect(await qpdfCheck(file)).toContain("No syntax or stream encoding errors");
      await waitForToast("Bericht wurde lokal gespeichert.");
      if (size === 647) {
        const picture = await artifactPath("e2e", "reports-demo-document");
        await run("pdftoppm", ["-png", "-r", "60", "-singlefile", await file.path(), picture]);
      }
    }

    // Chromium on Linux offers no share sheet for files: sharing falls back to the download.
    const shared = await download("Mac Studio – Wochenbericht", "Über das Betriebssystem teilen");
    expect(
      (await bytesOf(shared)).equals(Buffer.from(buildDemoReportPdf("Mac Studio – Wochenbericht"))),
    ).toBe(true);
    await waitForToast("Bericht wurde lokal gespeichert.");

    // A new report: its kind, device and period come from the dialog; its document from its title.
    await page.getByRole("button", { name: "Bericht erstellen" }).click();
    const dialog = page.getByRole("dialog", { name: "Bericht erstellen" });
    await field(dialog, "Berichtstyp").selectOption("time_range");
    expect(await field(dialog, "Gerät").count()).toBe(0);
    await field(dialog, "Titel (optional)").fill("  Straße (Nord) \\ Süd  ");
    await dialog.getByRole("button", { name: "PDF erstellen" }).click();
    await waitForToast("Bericht wurde erzeugt und gespeichert.");
    expect(await page.getByRole("dialog").count()).toBe(0);
    const first = page.locator(".report-row:not(.report-head)").first();
    expect(await first.locator("strong").textContent()).toBe("Straße (Nord) \\ Süd");
    expect(await first.locator(".report-kind").textContent()).toBe("Zeitraumbericht");
    expect(await figure("Berichte gesamt")).toBe("3");
    const file = await download("Straße (Nord)", "Lokal speichern");
    const bytes = await bytesOf(file);
    expect(bytes.length).toBe(642);
    expect(bytes.equals(Buffer.from(buildDemoReportPdf("Straße (Nord) \\ Süd")))).toBe(true);
    expect(file.suggestedFilename()).toBe("stra-e-nord-s-d.pdf");
    expect(await qpdfCheck(file)).toContain("No syntax or stream encoding errors");
  });

  it("hands the document to a share sheet where the engine offers one", async () => {
    page = await suite.open(1440);
    // A share sheet as an engine with Web Share for files would offer it; it records what it gets.
    await suite.context.addInitScript(() => {
      const received: unknown[] = [];
      Object.assign(window, { sharedReports: received });
      Object.defineProperty(navigator, "canShare", {
        configurable: true,
        value: (data: ShareData) => Array.isArray(data.files) && data.files.length === 1,
      });
      Object.defineProperty(navigator, "share", {
        configurable: true,
        value: async (data: ShareData) => {
          const file = data.files![0];
          received.push({
            keys: Object.keys(data).sort(),
            title: data.title,
            text: data.text,
            name: file.name,
            type: file.type,
            bytes: Array.from(new Uint8Array(await file.arrayBuffer())),
          });
        },
      });
    });
    await page.goto(`${suite.web.url}/?demo=1`);
    await openReports();
    let downloads = 0;
    page.on("download", () => (downloads += 1));
    await historyRow("Wöchentliche Ereignisübersicht")
      .getByRole("button", { name: "Über das Betriebssystem teilen" })
      .click();
    await waitForToast("Systemfreigabe wurde geöffnet.");
    const received = await page.evaluate(
      () => (window as unknown as { sharedReports: unknown[] }).sharedReports,
    );
    expect(received).toEqual([
      {
        keys: ["files", "text", "title"],
        title: "woechentliche-ereignisuebersicht",
        text: "Tessaline Systembericht",
        name: "woechentliche-ereignisuebersicht.pdf",
        type: "application/pdf",
        bytes: Array.from(buildDemoReportPdf("Wöchentliche Ereignisübersicht")),
      },
    ]);
    expect(downloads).toBe(0);
  });

  it("creates a schedule after the engine refused a one-letter name, and switches it", async () => {
    page = await suite.open(1440);
    await page.goto(`${suite.web.url}/?demo=1`);
    await openReports();
    await page.getByRole("button", { name: "Bericht planen" }).click();
    const dialog = page.getByRole("dialog", { name: "Bericht planen" });
    const name = field(dialog, "Name");
    await name.fill("A");
    await dialog.getByRole("button", { name: "Zeitplan speichern" }).click();
    expect(await name.evaluate((input) => (input as HTMLInputElement).validity.tooShort)).toBe(true);
    expect(await page.locator(".schedule-row").count()).toBe(1);

    await name.fill("Täglicher Gerätebericht");
    await field(dialog, "Rhythmus").selectOption("daily");
    await dialog.getByRole("button", { name: "Zeitplan speichern" }).click();
    await waitForToast("Berichtszeitplan wurde gespeichert.");
    const rows = page.locator(".schedule-row");
    expect(await rows.count()).toBe(2);
    const timezone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC");
    expect(await rows.nth(1).locator("small").textContent()).toBe(`Täglich · Gerätebericht · ${timezone}`);
    expect(await figure("Aktive Zeitpläne")).toBe("2");

    const toggle = page.getByRole("button", { name: "Täglicher Gerätebericht deaktivieren" });
    await toggle.click();
    await waitForToast("Zeitplan wurde deaktiviert.");
    const switched = page.getByRole("button", { name: "Täglicher Gerätebericht aktivieren" });
    expect(await switched.getAttribute("aria-pressed")).toBe("false");
    expect(await figure("Aktive Zeitpläne")).toBe("1");
  });
});

describe("fake backend", () => {
  it.each(widths)(
    "generates a report and downloads the backend's document byte for byte at %i px",
    async (width) => {
      // A stored name that climbs out of the download folder is offered as its last component.
      const stored = suite.backend.db.reports.find(
        (entry) => entry.title === "Mac Studio – Wochenbericht",
      ) as Report;
      stored.file_name = "../../berichte/mac-studio";
      page = await suite.open(width, suite.backend.url);
      await suite.signIn();
      await openReports();
      await suite.shot(`reports-backend-${width}`, { fullPage: true });

      // Reports that are not completed cannot be saved or shared.
      for (const title of ["Quartalsübersicht Q3", "Hypervisor München – Tagesbericht"]) {
        for (const button of ["Lokal speichern", "Über das Betriebssystem teilen"]) {
          expect(await historyRow(title).getByRole("button", { name: button }).isDisabled()).toBe(true);
        }
      }
      expect(await cell(historyRow("Quartalsübersicht Q3"), 4).textContent()).toBe("Fehlgeschlagen");
      expect(await cell(historyRow("Quartalsübersicht Q3"), 5).textContent()).toBe("—");

      if (width <= 820) await page.locator(".page-actions .primary-button").click();
      else await page.getByRole("button", { name: "Bericht erstellen" }).click();
      const dialog = page.getByRole("dialog", { name: "Bericht erstellen" });
      await field(dialog, "Gerät").selectOption({ label: "Hypervisor München" });
      await field(dialog, "Zeitraum").selectOption("30");
      await field(dialog, "Titel (optional)").fill("Hypervisor Monatsbericht");
      await dialog.getByRole("button", { name: "PDF erstellen" }).click();
      await waitForToast("Bericht wurde erzeugt und gespeichert.");

      const [post] = suite.backend
        .requests({ method: "POST" })
        .filter((entry) => /\/reports$/.test(entry.path));
      const hypervisor = suite.backend.db.devices.find(
        (device) => device.name === "Hypervisor München",
      ) as Device;
      expect(post.json).toMatchObject({
        kind: "device",
        title: "Hypervisor Monatsbericht",
        device_id: hypervisor.id,
        parameters: {},
      });
      const sent = post.json as { starts_at: string; ends_at: string };
      expect(Date.parse(sent.ends_at) - Date.parse(sent.starts_at)).toBe(30 * 86_400_000);

      const created = suite.backend.db.reports.find(
        (entry) => entry.title === "Hypervisor Monatsbericht",
      ) as Report;
      const first = page.locator(".report-row:not(.report-head)").first();
      expect(await first.locator("strong").textContent()).toBe("Hypervisor Monatsbericht");
      const file = await download("Hypervisor Monatsbericht", "Lokal speichern");
      const bytes = await bytesOf(file);
      expect(bytes.equals(suite.backend.db.reportFiles.get(created.id)!)).toBe(true);
      expect(file.suggestedFilename()).toBe(created.file_name);
      expect(await qpdfCheck(file)).toContain("No syntax or stream encoding errors");
      await waitForToast("Bericht wurde lokal gespeichert.");
      const downloads = suite.backend
        .requests({ method: "GET" })
        .filter((entry) => entry.path.endsWith("/download"));
      expect(downloads.map((entry) => entry.path)).toEqual([
        `/organizations/${created.organization_id}/reports/${created.id}/download`,
      ]);

      const renamed = await download("Mac Studio – Wochenbericht", "Über das Betriebssystem teilen");
      expect(renamed.suggestedFilename()).toBe("mac-studio.pdf");
      expect((await bytesOf(renamed)).equals(suite.backend.db.reportFiles.get(stored.id)!)).toBe(true);
    },
  );

  it("creates and switches schedules through the backend", async () => {
    page = await suite.open(1440, suite.backend.url);
    await suite.signIn();
    await openReports();
    const before = await page.locator(".schedule-row").count();
    await page.getByRole("button", { name: "Bericht planen" }).click();
    const dialog = page.getByRole("dialog", { name: "Bericht planen" });
    await field(dialog, "Berichtstyp").selectOption("events");
    await field(dialog, "Rhythmus").selectOption("monthly");
    await dialog.getByRole("button", { name: "Zeitplan speichern" }).click();
    await waitForToast("Berichtszeitplan wurde gespeichert.");
    expect(await page.locator(".schedule-row").count()).toBe(before + 1);
    const [post] = suite.backend
      .requests({ method: "POST" })
      .filter((entry) => entry.path.endsWith("/report-schedules"));
    const timezone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC");
    expect(post.json).toEqual({
      name: "Wöchentlicher Systembericht",
      kind: "events",
      device_id: null,
      frequency: "monthly",
      timezone,
      period_days: 7,
      run_hour: 7,
      run_minute: 0,
      weekday: null,
      day_of_month: 1,
      parameters: {},
      is_enabled: true,
    });

    await page.getByRole("button", { name: "Rendernode Monatsbericht aktivieren" }).click();
    await waitForToast("Zeitplan wurde aktiviert.");
    expect(
      await page
        .getByRole("button", { name: "Rendernode Monatsbericht deaktivieren" })
        .getAttribute("aria-pressed"),
    ).toBe("true");
    const patches = suite.backend.requests({ method: "PATCH" });
    expect(patches.map((entry) => entry.json)).toEqual([{ is_enabled: true }]);
  });
});
