import { readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Report } from "../../web/api/records";
import { OWNER } from "../backend/server.mjs";
import { desktopSuite } from "../support/desktopSuite";
import { answerDialog, saveDialog } from "../support/saveDialog";
import { startWatchedShell, type WatchedShell } from "../support/watchedShell";
import { signInToShell } from "../support/webdriver";

// A short walk through the real shell as a user takes it: start, sign in against the fake backend,
// open a device, save a report through the save dialog, quit, once by closing the window and once
// by SIGTERM. The sanitizer stage of the test command runs it with the shell built with
// AddressSanitizer and UndefinedBehaviorSanitizer (TESSALINE_SHELL), whose reports fail that stage.

// The suite's folder is the shells' working directory: the save dialog opens there for a bare
// default name.
const suite = desktopSuite("smoke", { backend: true, folder: true });

async function startSignedIn(): Promise<WatchedShell> {
  const shell = await startWatchedShell(suite.driver);
  await suite.bring(shell.session, "sign-in form");
  await signInToShell(shell.session, OWNER);
  return shell;
}

describe("a walk through the desktop shell", () => {
  it("signs in, opens a device, saves a report and quits when the window is closed", async () => {
    const shell = await startSignedIn();
    const { session } = shell;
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
      const report = suite.backend.db.reports.find((entry) => entry.status === "completed") as Report;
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
      const saved = (await readdir(suite.folder)).filter((name) => name.endsWith(".pdf"));
      expect(saved).toHaveLength(1);
      expect(
        (await readFile(join(suite.folder, saved[0]))).equals(suite.backend.db.reportFiles.get(report.id)!),
      ).toBe(true);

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
