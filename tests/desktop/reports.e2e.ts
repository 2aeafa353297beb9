import { execFile } from "node:child_process";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Report } from "../../web/api/records";
import { OWNER, startFakeBackend } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { answerDialog, saveDialog } from "../support/saveDialog";
import {
  appStartPage,
  screenshot,
  signInToShell,
  startDriver,
  type Driver,
  type Session,
} from "../support/webdriver";

// The reports page inside the real shell: report documents from the fake backend saved through the
// real GTK save dialog (driven with xdotool) and the shell's file service, the dialog dismissed with
// Escape, and sharing falling back to saving since WebKitGTK offers no share sheet.

type Backend = Awaited<ReturnType<typeof startFakeBackend>>;

const run = promisify(execFile);

let driver: Driver;
let session: Session;
let backend: Backend;
/** The shell's working directory: the save dialog opens here for a bare default name. */
let folder: string;

const literal = (text: string) => JSON.stringify(text);

async function click(xpath: string) {
  await (await session.find(xpath, "xpath")).click();
}

/** Clicks a button of the history row whose title is `title`. */
function rowButton(title: string, button: "Lokal speichern" | "Über das Betriebssystem teilen") {
  return click(
    `//div[contains(@class,'report-row')][.//strong[normalize-space(.)='${title}']]//button[@aria-label='${button}']`,
  );
}

const toastText = () =>
  session.execute<string | null>(`return document.querySelector(".toast")?.textContent ?? null;`);

async function waitForToast(text: string) {
  await session.waitFor(
    `the toast ${literal(text)}`,
    `const toast = document.querySelector(".toast"); return toast !== null && toast.textContent === arguments[0];`,
    [text],
  );
}

async function waitForNoToast() {
  await session.waitFor("the toast to go", `return document.querySelector(".toast") === null;`);
}

/** A screenshot of the X screen once the window has painted what the page just changed. */
async function shot(name: string) {
  await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`,
  );
  await new Promise((r) => setTimeout(r, 300));
  await screenshot(await artifactPath("desktop", `${name}.png`));
}

async function savedFiles(): Promise<string[]> {
  return (await readdir(folder)).sort();
}

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "tessaline-reports-"));
  backend = await startFakeBackend();
  driver = await startDriver({ cwd: folder });
  session = await driver.session();
  await session.navigate(appStartPage);
  await session.execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backend.url]);
  await session.navigate(appStartPage);
  await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
});

afterAll(async () => {
  await session?.close();
  await driver?.stop();
  await backend?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

describe("reports inside the desktop shell", () => {
  it("saves through the real dialog, writes nothing on Escape, and shares by saving", async () => {
    // A stored name that would steer the dialog out of its folder: offered as its last component.
    const mac = backend.db.reports.find((entry) => entry.title === "Mac Studio – Wochenbericht") as Report;
    mac.file_name = "../../mac-studio/wochenbericht";
    const events = backend.db.reports.find((entry) => entry.title === "Wöchentliche Ereignisübersicht")!;

    await signInToShell(session, OWNER);
    await click(`//nav//button[normalize-space(.)='Berichte']`);
    await session.waitFor(
      "the reports page",
      `return document.querySelector(".reports-page .report-table") !== null;`,
    );
    expect(await session.execute<number>(`return window.innerWidth;`)).toBeGreaterThanOrEqual(1400);
    await shot("reports-page");

    // Both dialogs in the desktop window; a new report through the first.
    await (await session.button("Bericht planen")).click();
    await session.waitFor(
      "the schedule dialog",
      `return document.querySelector("#schedule-modal-title") !== null;`,
    );
    await shot("reports-schedule-dialog");
    await (await session.button("Abbrechen")).click();
    await (await session.button("Bericht erstellen")).click();
    await session.waitFor(
      "the report dialog",
      `return document.querySelector("#report-modal-title") !== null;`,
    );
    await (await session.field("Titel (optional)")).type("Desktop Wochenbericht");
    await shot("reports-report-dialog");
    await (await session.button("PDF erstellen")).click();
    await waitForToast("Bericht wurde erzeugt und gespeichert.");
    const created = backend.db.reports.find((entry) => entry.title === "Desktop Wochenbericht") as Report;
    expect(created).toBeDefined();
    await waitForNoToast();

    // "Lokal speichern": the real dialog opens with the reduced name; accepting it writes the
    // backend's document byte for byte into the folder the dialog opened in.
    await rowButton("Mac Studio – Wochenbericht", "Lokal speichern");
    const first = await saveDialog();
    await shot("reports-save-dialog");
    await answerDialog(first, "Return");
    await waitForToast("Bericht wurde lokal gespeichert.");
    expect(await savedFiles()).toEqual(["wochenbericht.pdf"]);
    const saved = join(folder, "wochenbericht.pdf");
    expect((await readFile(saved)).equals(backend.db.reportFiles.get(mac.id)!)).toBe(true);
    await run("qpdf", ["--check", saved]);
    await run("pdftoppm", [
      "-png",
      "-r",
      "60",
      "-singlefile",
      saved,
      (await artifactPath("desktop", "reports-saved")) + "",
    ]);
    await waitForNoToast();

    // Escape: nothing is written and no toast appears.
    await rowButton("Wöchentliche Ereignisübersicht", "Lokal speichern");
    await answerDialog(await saveDialog(), "Escape");
    await new Promise((r) => setTimeout(r, 1000));
    expect(await toastText()).toBeNull();
    expect(await savedFiles()).toEqual(["wochenbericht.pdf"]);

    // Sharing: WebKitGTK has no share sheet for files, so the save dialog stands in for it.
    const shareSheet = await session.execute<string>(
      `return typeof navigator.share === "function" && typeof navigator.canShare === "function" ? "present" : "absent";`,
    );
    expect(shareSheet).toBe("absent");
    await rowButton("Desktop Wochenbericht", "Über das Betriebssystem teilen");
    await answerDialog(await saveDialog(), "Return");
    await waitForToast("Bericht wurde lokal gespeichert.");
    expect(await savedFiles()).toEqual([created.file_name, "wochenbericht.pdf"].sort());
    expect(
      (await readFile(join(folder, created.file_name))).equals(backend.db.reportFiles.get(created.id)!),
    ).toBe(true);
    // Dismissing the fallback's dialog writes nothing either.
    await waitForNoToast();
    await rowButton("Wöchentliche Ereignisübersicht", "Über das Betriebssystem teilen");
    await answerDialog(await saveDialog(), "Escape");
    await new Promise((r) => setTimeout(r, 1000));
    expect(await toastText()).toBeNull();
    expect(await savedFiles()).toHaveLength(2);

    const downloads = backend.requests({ method: "GET" }).filter((entry) => entry.path.endsWith("/download"));
    expect(downloads.map((entry) => entry.path.split("/")[4])).toEqual([
      mac.id,
      events.id,
      created.id,
      events.id,
    ]);
    for (const request of downloads) expect(request.headers["user-agent"]).toBe("TessalineControl");
  });
});
