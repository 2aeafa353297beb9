import { execFile } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { describe, expect, it } from "vitest";
import type { Report } from "../../web/api/records";
import { OWNER } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { answerDialog, saveDialog } from "../support/saveDialog";
import { caughtUp, signInToShell } from "../support/webdriver";

// The reports page inside the real shell: report documents from the fake backend saved through the
// real GTK save dialog (driven with xdotool) and the shell's file service, the dialog dismissed with
// Escape, and sharing falling back to saving since WebKitGTK offers no share sheet.

const run = promisify(execFile);

// The suite's folder is the shell's working directory: the save dialog opens there for a bare
// default name.
const suite = desktopSuite("reports", { backend: true, folder: true, start: "sign-in form" });

const literal = (text: string) => JSON.stringify(text);

async function click(xpath: string) {
  await (await suite.session.find(xpath, "xpath")).click();
}

/** Clicks a button of the history row whose title is `title`. */
function rowButton(title: string, button: "Lokal speichern" | "Über das Betriebssystem teilen") {
  return click(
    `//div[contains(@class,'report-row')][.//strong[normalize-space(.)='${title}']]//button[@aria-label='${button}']`,
  );
}

const toastText = () =>
  suite.session.execute<string | null>(`return document.querySelector(".toast")?.textContent ?? null;`);

async function waitForToast(text: string) {
  await suite.session.waitFor(
    `the toast ${literal(text)}`,
    `const toast = document.querySelector(".toast"); return toast !== null && toast.textContent === arguments[0];`,
    [text],
  );
}

async function waitForNoToast() {
  await suite.session.waitFor("the toast to go", `return document.querySelector(".toast") === null;`);
}

async function savedFiles(): Promise<string[]> {
  return (await readdir(suite.folder)).sort();
}

describe("reports inside the desktop shell", () => {
  it("saves through the real dialog, writes nothing on Escape, and shares by saving", async () => {
    // A stored name that would steer the dialog out of its folder: offered as its last component.
    const mac = suite.backend.db.reports.find(
      (entry) => entry.title === "Mac Studio – Wochenbericht",
    ) as Report;
    mac.file_name = "../../mac-studio/wochenbericht";
    const events = suite.backend.db.reports.find(
      (entry) => entry.title === "Wöchentliche Ereignisübersicht",
    )!;

    await signInToShell(suite.session, OWNER);
    await click(`//nav//button[normalize-space(.)='Berichte']`);
    await suite.session.waitFor(
      "the reports page",
      `return document.querySelector(".reports-page .report-table") !== null;`,
    );
    expect(await suite.session.execute<number>(`return window.innerWidth;`)).toBeGreaterThanOrEqual(1400);
    await suite.shot("reports-page");

    // Both dialogs in the desktop window; a new report through the first.
    await (await suite.session.button("Bericht planen")).click();
    await suite.session.waitFor(
      "the schedule dialog",
      `return document.querySelector("#schedule-modal-title") !== null;`,
    );
    await suite.shot("reports-schedule-dialog");
    await (await suite.session.button("Abbrechen")).click();
    await (await suite.session.button("Bericht erstellen")).click();
    await suite.session.waitFor(
      "the report dialog",
      `return document.querySelector("#report-modal-title") !== null;`,
    );
    await (await suite.session.field("Titel (optional)")).type("Desktop Wochenbericht");
    await suite.shot("reports-report-dialog");
    await (await suite.session.button("PDF erstellen")).click();
    await waitForToast("Bericht wurde erzeugt und gespeichert.");
    const created = suite.backend.db.reports.find(
      (entry) => entry.title === "Desktop Wochenbericht",
    ) as Report;
    expect(created).toBeDefined();
    await waitForNoToast();

    // "Lokal speichern": the real dialog opens with the reduced name; accepting it writes the
    // backend's document byte for byte into the folder the dialog opened in.
    await rowButton("Mac Studio – Wochenbericht", "Lokal speichern");
    const first = await saveDialog();
    await suite.shot("reports-save-dialog");
    await answerDialog(first, "Return");
    await waitForToast("Bericht wurde lokal gespeichert.");
    expect(await savedFiles()).toEqual(["wochenbericht.pdf"]);
    const saved = join(suite.folder, "wochenbericht.pdf");
    expect((await readFile(saved)).equals(suite.backend.db.reportFiles.get(mac.id)!)).toBe(true);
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
    // The page has had the dialog's answer and drawn since: a toast for it would show by now.
    await caughtUp(suite.session);
    expect(await toastText()).toBeNull();
    expect(await savedFiles()).toEqual(["wochenbericht.pdf"]);

    // Sharing: WebKitGTK has no share sheet for files, so the save dialog stands in for it.
    const shareSheet = await suite.session.execute<string>(
      `return typeof navigator.share === "function" && typeof navigator.canShare === "function" ? "present" : "absent";`,
    );
    expect(shareSheet).toBe("absent");
    await rowButton("Desktop Wochenbericht", "Über das Betriebssystem teilen");
    await answerDialog(await saveDialog(), "Return");
    await waitForToast("Bericht wurde lokal gespeichert.");
    expect(await savedFiles()).toEqual([created.file_name, "wochenbericht.pdf"].sort());
    expect(
      (await readFile(join(suite.folder, created.file_name))).equals(
        suite.backend.db.reportFiles.get(created.id)!,
      ),
    ).toBe(true);
    // Dismissing the fallback's dialog writes nothing either.
    await waitForNoToast();
    await rowButton("Wöchentliche Ereignisübersicht", "Über das Betriebssystem teilen");
    await answerDialog(await saveDialog(), "Escape");
    // The page has had the dialog's answer and drawn since: a toast for it would show by now.
    await caughtUp(suite.session);
    expect(await toastText()).toBeNull();
    expect(await savedFiles()).toHaveLength(2);

    const downloads = suite.backend
      .requests({ method: "GET" })
      .filter((entry) => entry.path.endsWith("/download"));
    expect(downloads.map((entry) => entry.path.split("/")[4])).toEqual([
      mac.id,
      events.id,
      created.id,
      events.id,
    ]);
    for (const request of downloads) expect(request.headers["user-agent"]).toBe("TessalineControl");
  });

  it("saves a document of 64 MiB through the real dialog byte for byte", async () => {
    // Larger than a message of the bridge may be: the bytes cross beside it, not as its text.
    const report = suite.backend.db.reports.find(
      (entry) => entry.title === "Wöchentliche Ereignisübersicht",
    ) as Report;
    report.file_name = "gross.pdf";
    const document = randomBytes(64 * 1024 * 1024);
    suite.backend.db.reportFiles.set(report.id, document);
    const sha256 = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

    await suite.bring(suite.session, "sign-in form");
    await signInToShell(suite.session, OWNER);
    await click(`//nav//button[normalize-space(.)='Berichte']`);
    await rowButton(report.title, "Lokal speichern");
    await answerDialog(await saveDialog(), "Return");
    await waitForToast("Bericht wurde lokal gespeichert.");
    await suite.shot("reports-saved-large");
    const saved = await readFile(join(suite.folder, "gross.pdf"));
    expect(saved.length).toBe(document.length);
    expect(sha256(saved)).toBe(sha256(document));
  });
});
