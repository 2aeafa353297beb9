import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Report } from "../../web/api/records";
import { OWNER, startFakeBackend } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { answerDialog, saveDialog } from "../support/saveDialog";
import { startWatchedShell, type WatchedShell } from "../support/watchedShell";
import { appStartPage, screenshot, signInToShell, startDriver, type Driver } from "../support/webdriver";

// A short walk through the real shell as a user takes it: start, sign in against the fake backend,
// open a device, save a report through the save dialog, quit, once by closing the window and once
// by SIGTERM. The sanitizer stage of the test command runs it with the shell built with
// AddressSanitizer and UndefinedBehaviorSanitizer (TESSALINE_SHELL), whose reports fail that stage.

type Backend = Awaited<ReturnType<typeof startFakeBackend>>;

let driver: Driver;
let backend: Backend;
/** The shell's working directory: the save dialog opens here for a bare default name. */
let folder: string;

beforeAll(async () => {
  folder = await mkdtemp(join(tmpdir(), "tessaline-smoke-"));
  backend = await startFakeBackend();
  driver = await startDriver({ cwd: folder });
});

afterAll(async () => {
  await driver?.stop();
  await backend?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

async function startSignedIn(): Promise<WatchedShell> {
  backend.reset();
  const shell = await startWatchedShell(driver);
  const { session } = shell;
  await session.navigate(appStartPage);
  await session.execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backend.url]);
  await session.navigate(appStartPage);
  await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
  await signInToShell(session, OWNER);
  return shell;
}

describe("a walk through the desktop shell", () => {
  it("signs in, opens a device, saves a report and quits when the window is closed", async (test) => {
    const shell = await startSignedIn();
    const { session } = shell;
    test.onTestFailed(async () =>
      screenshot(await artifactPath("desktop", `smoke-failed-${Date.now()}.png`)),
    );
    try {
      await (await session.find(`//nav//button[contains(normalize-space(.), 'Geräte')]`, "xpath")).click();
      const device = await session.waitFor<string>(
        "the device list",
        `const rows = document.querySelectorAll(".device-list button strong");
         return rows.length > 1 ? rows[1].textContent : null;`,
      );
      await (
        await session.find(`//div[@class="device-list"]/button[.//strong[text()="${device}"]]`, "xpath")
      ).click();
      expect(
        await session.waitFor<string>(
          "the chosen device",
          `const heading = document.querySelector(".device-header h1");
           return heading && heading.textContent === arguments[0] ? heading.textContent : null;`,
          [device],
        ),
      ).toBe(device);

      await (await session.find(`//nav//button[normalize-space(.)='Berichte']`, "xpath")).click();
      const report = backend.db.reports.find((entry) => entry.status === "completed") as Report;
      await (
        await session.find(
          `//div[contains(@class,'report-row')][.//strong[normalize-space(.)='${report.title}']]//button[@aria-label='Lokal speichern']`,
          "xpath",
        )
      ).click();
      await answerDialog(await saveDialog(), "Return");
      await session.waitFor(
        "the toast",
        `const toast = document.querySelector(".toast");
         return toast !== null && toast.textContent === "Bericht wurde lokal gespeichert.";`,
      );
      const saved = (await readdir(folder)).filter((name) => name.endsWith(".pdf"));
      expect(saved).toHaveLength(1);
      expect((await readFile(join(folder, saved[0]))).equals(backend.db.reportFiles.get(report.id)!)).toBe(
        true,
      );

      await session.closeWindow();
      expect(await shell.ended()).toEqual({
        status: 0,
        stderr: expect.not.stringMatching(/CRITICAL|ERROR/) as unknown,
      });
    } finally {
      await shell.dispose();
    }
  });

  it("quits on SIGTERM once signed in", async () => {
    const shell = await startSignedIn();
    try {
      process.kill(await shell.pid(), "SIGTERM");
      expect(await shell.ended()).toEqual({
        status: 0,
        stderr: expect.not.stringMatching(/CRITICAL|ERROR/) as unknown,
      });
    } finally {
      await shell.dispose();
    }
  });
});
