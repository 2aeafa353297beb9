import { chmod, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { until } from "../support/until";
import { screenshot } from "../support/webdriver";

// The enrolment dialog inside the real shell: a click on the download link hands the address to the
// system browser and leaves the window on the client's page. The session's "system browser" is a
// stand-in registered for https links that writes down every address it is asked to open.

const downloadPage = "https://tessaline.de/download";
const home = process.env.HOME ?? "/tmp";
const dataHome = process.env.XDG_DATA_HOME ?? join(home, ".local/share");
const configHome = process.env.XDG_CONFIG_HOME ?? join(home, ".config");
const desktopFile = join(dataHome, "applications", "tessaline-test-browser.desktop");
const defaults = join(configHome, "mimeapps.list");
const browserScript = join(home, "tessaline-test-browser.sh");
const opened = join(home, "tessaline-test-browser.log");

const suite = desktopSuite("enrolment");

/** Registers the stand-in as the session's handler of https links (before the shell starts). */
async function installBrowser() {
  await writeFile(browserScript, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  await chmod(browserScript, 0o755);
  await mkdir(join(dataHome, "applications"), { recursive: true });
  await writeFile(
    desktopFile,
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Test Browser",
      `Exec=${browserScript} %u`,
      "MimeType=x-scheme-handler/https;",
      "NoDisplay=true",
      "",
    ].join("\n"),
  );
  await mkdir(configHome, { recursive: true });
  await writeFile(
    defaults,
    "[Default Applications]\nx-scheme-handler/https=tessaline-test-browser.desktop\n",
  );
  await rm(opened, { force: true });
}

const openedAddresses = async () =>
  (await readFile(opened, "utf8").catch(() => "")).split("\n").filter((line) => line !== "");

async function windowHandles(): Promise<string[]> {
  const response = await fetch(`${suite.session.base}/session/${suite.session.id}/window/handles`);
  return ((await response.json()) as { value: string[] }).value;
}

beforeAll(async () => {
  // Registered before the shell starts.
  await installBrowser();
  suite.session = await suite.open("demo");
});

afterAll(async () => {
  await rm(desktopFile, { force: true });
  await rm(defaults, { force: true });
  await rm(browserScript, { force: true });
  await rm(opened, { force: true });
});

it("opens the download page in the system browser and keeps the window on the client", async () => {
  await (
    await suite.session.find(
      `//aside[contains(@class, "sidebar")]//nav//button[contains(normalize-space(.), "Geräte")]`,
      "xpath",
    )
  ).click();
  await (await suite.session.find(`button[title="Registrierungscode erstellen"]`)).click();
  await suite.session.waitFor(
    "the enrolment dialog",
    `return document.querySelector('[role="dialog"] form') !== null;`,
  );
  // Something typed into the form must survive the click on the link.
  await (await suite.session.field("Gerätename")).type("Kasse 7");
  const before = await suite.session.url();
  const handles = await windowHandles();

  await (await suite.session.find(`//a[normalize-space(.)="Tessaline Downloads"]`, "xpath")).click();
  await until(
    async () => (await openedAddresses()).length > 0,
    "the system browser to be asked to open the page",
  );
  expect(await openedAddresses()).toEqual([downloadPage]);

  // The window neither navigated nor opened another one; the dialog and its input are still there.
  expect(await suite.session.url()).toBe(before);
  expect(await windowHandles()).toEqual(handles);
  expect(await (await suite.session.field("Gerätename")).value()).toBe("Kasse 7");
  expect(
    await suite.session.execute<string>(`return document.querySelector('[role="dialog"] h2').textContent;`),
  ).toBe("Neues Gerät verbinden");
  await screenshot(await artifactPath("desktop", "enrolment-dialog.png"));

  // The code's result view and the inventory tabs as WebKitGTK draws them.
  await (await suite.session.button("Code erstellen")).click();
  const code = await suite.session.waitFor<string>(
    "the created code",
    `const code = document.querySelector(".registration-result code"); return code && code.textContent;`,
  );
  expect(code).toMatch(/^TLR-[0-9A-Z]{6}-[0-9A-Z]{6}-[0-9A-Z]{6}$/);
  await screenshot(await artifactPath("desktop", "enrolment-result.png"));
  await (await suite.session.button("Fertig")).click();
  for (const [tab, file] of [
    ["Container & VMs", "workloads"],
    ["Prozesse", "processes"],
    ["Module", "modules"],
  ]) {
    await (
      await suite.session.find(
        `//nav[@aria-label="Gerätedetails"]/button[normalize-space(.)="${tab}"]`,
        "xpath",
      )
    ).click();
    await suite.session.waitFor(
      `the ${file} tab`,
      `return document.querySelector(".detail-tabs button.active").textContent === arguments[0];`,
      [tab],
    );
    await screenshot(await artifactPath("desktop", `inventory-${file}.png`));
  }
});
