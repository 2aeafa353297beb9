import { execFile, spawn } from "node:child_process";
import { readFile, readdir } from "node:fs/promises";
import { homedir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeEach, describe, expect, it } from "vitest";
import { ORGANIZATION_NAME, OWNER } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { clearStoredTokens, storedTokens } from "../support/secretService";
import { until } from "../support/until";
import { appStartPage, screenshot, shellBinary, signInToShell } from "../support/webdriver";

// The profile page inside the real shell: "Abmelden" ends the session and removes the refresh token
// from the Secret Service, every tab as WebKitGTK draws it, and a backend address saved in the
// advanced tab that a restarted shell still uses.

const run = promisify(execFile);
const backendUrlKey = "tessaline.backend-url";

const suite = desktopSuite("profile", { backend: true, start: "start page" });

/** Whether a process is still alive (its /proc entry exists and it is no zombie). */
async function alive(pid: number): Promise<boolean> {
  const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
  return status !== "" && !/^State:\s+Z/m.test(status);
}

/** The bytes of the webview's local-storage files in the shell's persistent data directory. */
async function localStorageFiles(): Promise<Buffer> {
  const dataHome = process.env.XDG_DATA_HOME ?? join(homedir(), ".local/share");
  const folder = join(dataHome, "de.marvento.tessaline.control", "localstorage");
  const names = await readdir(folder).catch(() => [] as string[]);
  // WebKit's storage process may still fold its journal in and remove it meanwhile.
  const contents = await Promise.all(
    names.map((name) => readFile(join(folder, name)).catch(() => Buffer.alloc(0))),
  );
  return Buffer.concat(contents);
}

/** Screen points (as xdotool arguments) of the sign-in form, measured in an automation session. */
async function signInFormPoints() {
  const points = await suite.session.execute<Record<"email" | "button", [number, number]>>(
    `const centre = (element) => {
       const box = element.getBoundingClientRect();
       return [Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2)];
     };
     const card = document.querySelector(".login-card");
     return {
       email: centre(card.querySelector('input[type="email"]')),
       // Left of the button's label, on its blue face.
       button: ((box) => [Math.round(box.x + 6), Math.round(box.y + box.height / 2)])(
         card.querySelector(".primary-button").getBoundingClientRect(),
       ),
     };`,
  );
  // The webview fills the window; every start places the window at the same spot.
  const rect = await suite.session.windowRect();
  const onScreen = ([x, y]: [number, number]): [string, string] => [String(rect.x + x), String(rect.y + y)];
  return {
    email: onScreen(points.email),
    button: onScreen(points.button),
  };
}

type Rgb = [number, number, number];
const isBlue = ([red, green, blue]: Rgb) => blue > 150 && red < 110 && green > 80;

/** The colour of one screen pixel. */
async function pixel([x, y]: [string, string]): Promise<Rgb> {
  const { stdout } = await run("import", ["-window", "root", "-crop", `1x1+${x}+${y}`, "txt:-"]);
  const match = /srgba?\((\d+),(\d+),(\d+)/.exec(stdout);
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : [0, 0, 0];
}

/** Waits until the pixel at `point` passes `test`: the window has drawn what the test needs. */
async function untilScreen(what: string, point: [string, string], test: (rgb: Rgb) => boolean) {
  await until(async () => test(await pixel(point)), `the window to show ${what}`);
}

afterAll(async () => {
  // Leave no address of this suite's backend behind for the suites that follow.
  await suite.session
    ?.execute(`localStorage.removeItem(arguments[0]);`, [backendUrlKey])
    .catch(() => undefined);
});

beforeEach(() => clearStoredTokens());

async function startPage(backendUrl: string | null) {
  if (backendUrl === null)
    await suite.session.execute(`localStorage.removeItem(arguments[0]);`, [backendUrlKey]);
  else
    await suite.session.execute(`localStorage.setItem(arguments[0], arguments[1]);`, [
      backendUrlKey,
      backendUrl,
    ]);
  await suite.session.navigate(appStartPage);
  await suite.session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
}

async function openProfile() {
  await (await suite.session.find(".profile-card")).click();
  await suite.session.waitFor(
    "the profile page",
    `return document.querySelector('nav[aria-label="Profilbereiche"]') !== null;`,
  );
}

/** Clicks the button named `name` and waits until the tab row `row` marks it. */
async function chooseTab(row: string, name: string) {
  await (
    await suite.session.find(`//nav[@aria-label='${row}']//button[normalize-space(.)='${name}']`, "xpath")
  ).click();
  await suite.session.waitFor(
    `the tab ${name}`,
    `const active = document.querySelector('nav[aria-label="' + arguments[0] + '"] button.active');
     return active !== null && active.textContent === arguments[1];`,
    [row, name],
  );
}

const signInShown = () =>
  suite.session.waitFor(
    "the sign-in screen",
    `return document.querySelector(".login-card") !== null && document.querySelector(".app-shell") === null;`,
  );

describe("profile page inside the desktop shell", () => {
  it("shows every tab and the invite dialog, and \u201eAbmelden\u201c clears the Secret Service item", async () => {
    await startPage(suite.backend.url);
    await signInToShell(suite.session, OWNER);
    expect(await storedTokens()).toHaveLength(1);
    const [token] = await storedTokens();

    await openProfile();
    await screenshot(await artifactPath("desktop", "profile-account.png"));
    await chooseTab("Profilbereiche", "Organisationen");
    for (const [tab, key] of [
      ["Mitglieder", "members"],
      ["Einladungen", "invitations"],
      ["Rollen & Rechte", "roles"],
      ["Einstellungen", "settings"],
    ]) {
      await chooseTab("Organisationsbereiche", tab);
      await screenshot(await artifactPath("desktop", `profile-organization-${key}.png`));
    }
    expect(
      await suite.session.execute<string>(
        `return document.querySelector(".page-content .page-content h1").textContent;`,
      ),
    ).toBe(ORGANIZATION_NAME);
    await (await suite.session.button("Mitglied einladen")).click();
    await suite.session.waitFor(
      "the invite dialog",
      `return document.querySelector('[role="dialog"]') !== null;`,
    );
    await screenshot(await artifactPath("desktop", "profile-invite.png"));
    await (await suite.session.button("Abbrechen")).click();
    await chooseTab("Profilbereiche", "Erweiterte Einstellungen");
    await screenshot(await artifactPath("desktop", "profile-advanced.png"));
    await chooseTab("Profilbereiche", "Mein Konto");

    suite.backend.clearRequests();
    await (await suite.session.button("Abmelden")).click();
    await signInShown();
    // The backend was told through the shell's HTTP service, and the keyring item is gone.
    const logout = suite.backend.requests({ method: "POST", path: "/auth/logout" });
    expect(logout.map((request) => request.json)).toEqual([{ refresh_token: token }]);
    expect(logout[0].headers["user-agent"]).toBe("TessalineControl");
    expect(await storedTokens()).toEqual([]);
  });

  it("keeps the server address saved in the advanced tab across a restart of the shell", async () => {
    await startPage(null);
    await (await suite.session.button("Demo öffnen")).click();
    await openProfile();
    await chooseTab("Profilbereiche", "Erweiterte Einstellungen");
    const field = await suite.session.field("Server-Adresse");
    expect(await field.value()).not.toBe(suite.backend.url);
    await field.clear();
    await field.type(`${suite.backend.url}/`);
    await (await suite.session.button("Server speichern")).click();
    await signInShown();
    expect(await suite.session.execute(`return localStorage.getItem(arguments[0]);`, [backendUrlKey])).toBe(
      suite.backend.url,
    );
    expect(suite.backend.requests()).toEqual([]);

    // Close the window: the shell process ends, and the address is in its persistent data directory.
    const [first] = await suite.driver.started();
    await suite.session.close();
    await until(async () => !(await alive(first)), "the first shell process to end");
    const saved = Buffer.from(suite.backend.url, "utf16le");
    await until(
      async () => (await localStorageFiles()).includes(saved),
      "the address in the data directory's local storage",
    );

    // A new shell process on the same data directory signs in at the saved address by itself.
    suite.session = await suite.driver.session();
    const [second] = await suite.driver.started();
    expect(second).not.toBe(first);
    await suite.session.navigate(appStartPage);
    await suite.session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
    const form = await signInFormPoints();
    await signInToShell(suite.session, OWNER);
    const logins = suite.backend.requests({ method: "POST", path: "/auth/login" });
    expect(logins).toHaveLength(1);
    expect(logins[0].headers["user-agent"]).toBe("TessalineControl");

    // Its advanced tab shows the saved address.
    await openProfile();
    await chooseTab("Profilbereiche", "Erweiterte Einstellungen");
    expect(await (await suite.session.field("Server-Adresse")).value()).toBe(suite.backend.url);
    await screenshot(await artifactPath("desktop", "profile-advanced-after-restart.png"));

    // And the shell as a user starts it, without automation, on the same data directory: typed into
    // with real X input, it signs in at the saved address too.
    await suite.session.close();
    const shell = spawn(shellBinary, [], { stdio: "ignore" });
    try {
      await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(shell.pid)]);
      await untilScreen("the sign-in button", form.button, isBlue);
      suite.backend.clearRequests();
      await run("xdotool", ["mousemove", ...form.email, "click", "1"]);
      await run("xdotool", ["type", "--delay", "15", OWNER.email]);
      // Keys only from here on: they reach the page in order, while a click could overtake typing.
      await run("xdotool", ["key", "Tab"]);
      await run("xdotool", ["type", "--delay", "15", OWNER.password]);
      await run("xdotool", ["key", "Return"]);
      // The sign-in card (busy meanwhile) gives way to the application's dark frame.
      await untilScreen("the workspace", form.button, (rgb) => Math.max(...rgb) < 60);
      await screenshot(await artifactPath("desktop", "profile-restart-without-automation.png"));
      const login = suite.backend.requests({ method: "POST", path: "/auth/login" });
      expect(login.map((request) => request.json)).toEqual([
        expect.objectContaining({ email: OWNER.email, password: OWNER.password }),
      ]);
      expect(login[0].headers["user-agent"]).toBe("TessalineControl");
      expect(suite.backend.requests({ method: "GET", path: "/organizations" })).toHaveLength(1);
    } finally {
      shell.kill("SIGTERM");
    }
    // A session of its own for the clean-up after the suite.
    suite.session = await suite.driver.session();
    await suite.session.navigate(appStartPage);
  });
});
