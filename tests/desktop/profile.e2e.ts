import { execFile, spawn } from "node:child_process";
import { readFile, readdir } from "node:fs/promises";
import { homedir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ORGANIZATION_NAME, OWNER, startFakeBackend } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import {
  appStartPage,
  screenshot,
  shellBinary,
  signInToShell,
  startDriver,
  type Driver,
  type Session,
} from "../support/webdriver";

// The profile page inside the real shell: "Abmelden" ends the session and removes the refresh token
// from the Secret Service, every tab as WebKitGTK draws it, and a backend address saved in the
// advanced tab that a restarted shell still uses.

type Backend = Awaited<ReturnType<typeof startFakeBackend>>;

const run = promisify(execFile);
const tokenItem = ["service", "de.marvento.tessaline.control", "account", "refresh-token"];
const backendUrlKey = "tessaline.backend-url";

/** The refresh-token items the Secret Service holds for the application. */
async function storedTokens(): Promise<string[]> {
  const { stdout, stderr } = await run("secret-tool", ["search", "--all", "--unlock", ...tokenItem]).catch(
    (e: { stdout?: string; stderr?: string }) => ({ stdout: e.stdout ?? "", stderr: e.stderr ?? "" }),
  );
  return [...`${stdout}\n${stderr}`.matchAll(/^secret = (.*)$/gm)].map((match) => match[1]);
}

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
  const points = await session.execute<Record<"email" | "button", [number, number]>>(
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
  const rect = await session.windowRect();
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
  for (let attempt = 0; attempt < 150; attempt++) {
    if (test(await pixel(point))) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`the window never showed ${what}`);
}

let driver: Driver;
let session: Session;
let backend: Backend;

beforeAll(async () => {
  backend = await startFakeBackend();
  driver = await startDriver();
  session = await driver.session();
  await session.navigate(appStartPage);
});

afterAll(async () => {
  // Leave no address of this suite's backend behind for the suites that follow.
  await session?.execute(`localStorage.removeItem(arguments[0]);`, [backendUrlKey]).catch(() => undefined);
  await session?.close();
  await driver?.stop();
  await backend?.close();
});

beforeEach(async (test) => {
  backend.reset();
  await run("secret-tool", ["clear", ...tokenItem]).catch(() => undefined);
  test.onTestFailed(async () => {
    await screenshot(await artifactPath("desktop", `profile-failed-${Date.now()}.png`));
  });
});

async function startPage(backendUrl: string | null) {
  if (backendUrl === null) await session.execute(`localStorage.removeItem(arguments[0]);`, [backendUrlKey]);
  else
    await session.execute(`localStorage.setItem(arguments[0], arguments[1]);`, [backendUrlKey, backendUrl]);
  await session.navigate(appStartPage);
  await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
}

async function openProfile() {
  await (await session.find(".profile-card")).click();
  await session.waitFor(
    "the profile page",
    `return document.querySelector('nav[aria-label="Profilbereiche"]') !== null;`,
  );
}

/** Clicks the button named `name` and waits until the tab row `row` marks it. */
async function chooseTab(row: string, name: string) {
  await (
    await session.find(`//nav[@aria-label='${row}']//button[normalize-space(.)='${name}']`, "xpath")
  ).click();
  await session.waitFor(
    `the tab ${name}`,
    `const active = document.querySelector('nav[aria-label="' + arguments[0] + '"] button.active');
     return active !== null && active.textContent === arguments[1];`,
    [row, name],
  );
}

const signInShown = () =>
  session.waitFor(
    "the sign-in screen",
    `return document.querySelector(".login-card") !== null && document.querySelector(".app-shell") === null;`,
  );

describe("profile page inside the desktop shell", () => {
  it("shows every tab and the invite dialog, and \u201eAbmelden\u201c clears the Secret Service item", async () => {
    await startPage(backend.url);
    await signInToShell(session, OWNER);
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
      await session.execute<string>(
        `return document.querySelector(".page-content .page-content h1").textContent;`,
      ),
    ).toBe(ORGANIZATION_NAME);
    await (await session.button("Mitglied einladen")).click();
    await session.waitFor("the invite dialog", `return document.querySelector('[role="dialog"]') !== null;`);
    await screenshot(await artifactPath("desktop", "profile-invite.png"));
    await (await session.button("Abbrechen")).click();
    await chooseTab("Profilbereiche", "Erweiterte Einstellungen");
    await screenshot(await artifactPath("desktop", "profile-advanced.png"));
    await chooseTab("Profilbereiche", "Mein Konto");

    backend.clearRequests();
    await (await session.button("Abmelden")).click();
    await signInShown();
    // The backend was told through the shell's HTTP service, and the keyring item is gone.
    const logout = backend.requests({ method: "POST", path: "/auth/logout" });
    expect(logout.map((request) => request.json)).toEqual([{ refresh_token: token }]);
    expect(logout[0].headers["user-agent"]).toBe("TessalineControl");
    expect(await storedTokens()).toEqual([]);
  });

  it("keeps the server address saved in the advanced tab across a restart of the shell", async () => {
    await startPage(null);
    await (await session.button("Demo öffnen")).click();
    await openProfile();
    await chooseTab("Profilbereiche", "Erweiterte Einstellungen");
    const field = await session.field("Server-Adresse");
    expect(await field.value()).not.toBe(backend.url);
    await field.clear();
    await field.type(`${backend.url}/`);
    await (await session.button("Server speichern")).click();
    await signInShown();
    expect(await session.execute(`return localStorage.getItem(arguments[0]);`, [backendUrlKey])).toBe(
      backend.url,
    );
    expect(backend.requests()).toEqual([]);

    // Close the window: the shell process ends, and the address is in its persistent data directory.
    const [first] = await driver.started();
    await session.close();
    for (let attempt = 0; attempt < 100 && (await alive(first)); attempt++) {
      await new Promise((r) => setTimeout(r, 100));
    }
    expect(await alive(first)).toBe(false);
    const saved = Buffer.from(backend.url, "utf16le");
    let stored = false;
    for (let attempt = 0; attempt < 50 && !stored; attempt++) {
      stored = (await localStorageFiles()).includes(saved);
      if (!stored) await new Promise((r) => setTimeout(r, 100));
    }
    expect(stored).toBe(true);

    // A new shell process on the same data directory signs in at the saved address by itself.
    session = await driver.session();
    const [second] = await driver.started();
    expect(second).not.toBe(first);
    await session.navigate(appStartPage);
    await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
    const form = await signInFormPoints();
    await signInToShell(session, OWNER);
    const logins = backend.requests({ method: "POST", path: "/auth/login" });
    expect(logins).toHaveLength(1);
    expect(logins[0].headers["user-agent"]).toBe("TessalineControl");

    // Its advanced tab shows the saved address.
    await openProfile();
    await chooseTab("Profilbereiche", "Erweiterte Einstellungen");
    expect(await (await session.field("Server-Adresse")).value()).toBe(backend.url);
    await screenshot(await artifactPath("desktop", "profile-advanced-after-restart.png"));

    // And the shell as a user starts it, without automation, on the same data directory: typed into
    // with real X input, it signs in at the saved address too.
    await session.close();
    const shell = spawn(shellBinary, [], { stdio: "ignore" });
    try {
      await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(shell.pid)]);
      await untilScreen("the sign-in button", form.button, isBlue);
      backend.clearRequests();
      await run("xdotool", ["mousemove", ...form.email, "click", "1"]);
      await run("xdotool", ["type", "--delay", "15", OWNER.email]);
      // Keys only from here on: they reach the page in order, while a click could overtake typing.
      await run("xdotool", ["key", "Tab"]);
      await run("xdotool", ["type", "--delay", "15", OWNER.password]);
      await run("xdotool", ["key", "Return"]);
      // The sign-in card (busy meanwhile) gives way to the application's dark frame.
      await untilScreen("the workspace", form.button, (rgb) => Math.max(...rgb) < 60);
      await screenshot(await artifactPath("desktop", "profile-restart-without-automation.png"));
      const login = backend.requests({ method: "POST", path: "/auth/login" });
      expect(login.map((request) => request.json)).toEqual([
        expect.objectContaining({ email: OWNER.email, password: OWNER.password }),
      ]);
      expect(login[0].headers["user-agent"]).toBe("TessalineControl");
      expect(backend.requests({ method: "GET", path: "/organizations" })).toHaveLength(1);
    } finally {
      shell.kill("SIGTERM");
    }
    // A session of its own for the clean-up after the suite.
    session = await driver.session();
    await session.navigate(appStartPage);
  });
});
