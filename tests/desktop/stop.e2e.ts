import { execFile, spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { describe, expect, it } from "vitest";
import { OWNER } from "../backend/server.mjs";
import { desktopSuite } from "../support/desktopSuite";
import { saveDialog, saveDialogs } from "../support/saveDialog";
import { until } from "../support/until";
import { startWatchedShell, type WatchedShell } from "../support/watchedShell";
import { sendSignIn, shellBinary, type Session } from "../support/webdriver";

// Ending the shell by a signal, as a session's end, a terminal's Ctrl+C or its closing sends one:
// the window goes (with a save dialog that is open), the same stop runs as after its close button
// (the HTTP requests in flight end, the queued commands and file jobs finish, their threads are
// joined) and the process ends with 0; a stop that waits on something stuck ends after a short
// grace all the same.

const run = promisify(execFile);

const suite = desktopSuite("stop", { backend: true });

const openSignIn = (session: Session) => suite.bring(session, "sign-in form");

// The two ways a user stops a running shell: a stop signal, and the window's close button.
const stops = [
  ["SIGTERM", (shell: WatchedShell) => shell.pid().then((pid) => process.kill(pid, "SIGTERM"))],
  ["the window's close", (shell: WatchedShell) => shell.session.closeWindow()],
] as const;

/**
 * A session bus of its own, with a gnome-keyring (in a throw-away HOME) whose login collection is
 * locked: a token command waits there for a password prompt that nobody answers.
 */
async function lockedKeyring(): Promise<{ address: string; close(): Promise<void> }> {
  const home = await mkdtemp(join(tmpdir(), "tessaline-locked-keyring-"));
  const runtime = join(home, "runtime");
  await mkdir(runtime, { mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_DATA_HOME: join(home, "data") };
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise<string>((resolve, reject) => {
    let out = "";
    bus.stdout.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes("\n")) resolve(out.trim());
    });
    bus.once("exit", () => reject(new Error("the session bus did not start")));
  });
  const onBus = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  // The login collection, made and unlocked with the password a newline stands for; then locked.
  await run("sh", ["-c", "echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null"], {
    env: onBus,
  });
  await run(
    "dbus-send",
    [
      "--session",
      "--print-reply",
      "--dest=org.freedesktop.secrets",
      "/org/freedesktop/secrets",
      "org.freedesktop.Secret.Service.Lock",
      "array:objpath:/org/freedesktop/secrets/collection/login",
    ],
    { env: onBus },
  );
  return {
    address,
    async close() {
      // The keyring and its prompt end with their bus.
      bus.kill();
      await rm(home, { recursive: true, force: true });
    },
  };
}

/** The child processes of `pid` with their names (the WebKit processes of a shell among them). */
async function childProcesses(pid: number): Promise<{ pid: number; name: string }[]> {
  const found: { pid: number; name: string }[] = [];
  for (const task of await readdir(`/proc/${pid}/task`)) {
    const children = await readFile(`/proc/${pid}/task/${task}/children`, "utf8").catch(() => "");
    for (const child of children.trim().split(/\s+/).filter(Boolean).map(Number)) {
      const name = await readFile(`/proc/${child}/comm`, "utf8").catch(() => "");
      found.push({ pid: child, name: name.trim() });
    }
  }
  return found;
}

/** Whether `pid` still runs (a process that has ended but was not yet reaped does not). */
async function running(pid: number): Promise<boolean> {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => null);
  // The state follows the name in brackets, which may hold blanks.
  return stat !== null && stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
}

/** The keyring's password prompt on the screen. */
async function keyringPrompts(): Promise<string[]> {
  const found = await run("xdotool", ["search", "--onlyvisible", "--class", "gcr-prompter"]).catch(() => ({
    stdout: "",
  }));
  return found.stdout.trim().split("\n").filter(Boolean);
}

describe("stopping the shell by a signal", () => {
  it("ends a sign-in in flight on SIGTERM with the window's stop and status 0", async () => {
    const shell = await startWatchedShell(suite.driver);
    try {
      await openSignIn(shell.session);
      // Signed in; the workspace's list of organisations is held back, so the sign-in is still
      // under way (with a request in flight) when the signal comes.
      suite.backend.holdNext(60_000, { method: "GET", path: "/organizations" });
      await sendSignIn(shell.session, OWNER);
      await until(
        () => suite.backend.requests({ method: "GET", path: "/organizations" }).length === 1,
        "the held request",
      );
      expect(suite.backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);

      process.kill(await shell.pid(), "SIGTERM");
      const { status, stderr } = await shell.ended();
      // Not 143 (ended by the signal itself): the loop ended, the stop ran, the process exited.
      expect(status).toBe(0);
      expect(stderr).not.toMatch(/CRITICAL|WARNING|ERROR/);
    } finally {
      await shell.dispose();
    }
  });

  it.each(["SIGTERM", "SIGINT", "SIGHUP"] as const)(
    "ends on %s with the save dialog open: the dialog and the window go at once, status 0",
    async (signal) => {
      const shell = await startWatchedShell(suite.driver);
      try {
        await openSignIn(shell.session);
        await shell.session.execute(
          `window.__TESSALINE_BRIDGE__.invoke("plugin:dialog|save", { defaultPath: "Bericht.pdf" });`,
        );
        await saveDialog();
        // The dialog is modal: it holds the grab that would swallow a close of the window.
        const sent = performance.now();
        process.kill(await shell.pid(), signal);
        const { status, stderr } = await shell.ended(10_000);
        expect(performance.now() - sent).toBeLessThan(2000);
        expect(status).toBe(0);
        expect(stderr).not.toMatch(/CRITICAL|WARNING|ERROR/);
        expect(await saveDialogs()).toEqual([]);
      } finally {
        await shell.dispose();
      }
    },
  );

  it.each(stops)(
    "ends within the grace on %s while a token command waits for a locked keyring",
    async (_how, end) => {
      const keyring = await lockedKeyring();
      const shell = await startWatchedShell(suite.driver, ["--automation"], shellBinary, {
        DBUS_SESSION_BUS_ADDRESS: keyring.address,
      });
      try {
        await openSignIn(shell.session);
        // Signed in, the page stores the refresh token: the keyring asks for its password first,
        // and the sign-in waits.
        await sendSignIn(shell.session, OWNER);
        await until(async () => (await keyringPrompts()).length > 0, "the keyring's prompt");
        expect(suite.backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
        expect(
          await shell.session.execute(
            `return document.querySelector(".login-card button[type=submit]").textContent;`,
          ),
        ).toContain("Bitte warten");

        // The command's thread cannot be joined while the keyring waits; the process ends all the
        // same once the 2 s grace has passed.
        const sent = performance.now();
        await end(shell);
        const { status } = await shell.ended(15_000);
        expect(status).toBe(0);
        expect(performance.now() - sent).toBeLessThan(5000);
      } finally {
        await shell.dispose();
        await keyring.close();
      }
    },
  );

  it.each(stops)(
    "leaves no WebKit process running on %s while the page is busy after handing a large document to the file write",
    async (_how, end) => {
      const folder = await mkdtemp(join(tmpdir(), "tessaline-stop-save-"));
      const target = join(folder, "Bericht.pdf");
      const shell = await startWatchedShell(suite.driver);
      try {
        await openSignIn(shell.session);
        // 16 MiB handed to the write as the page saves a report, then a long task of the page's own
        // (as any page may run one): the stop comes while the page is busy.
        await shell.session.execute(
          `const bridge = window.__TESSALINE_BRIDGE__;
           const bytes = new Uint8Array(16 * 1024 * 1024);
           for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
           bridge.invoke("plugin:dialog|save", { defaultPath: "Bericht.pdf" }).then((path) => {
             bridge.invoke("plugin:fs|write_file", { path, data: bytes });
             const until = Date.now() + 30000;
             while (Date.now() < until);
           });`,
        );
        const dialog = await saveDialog();
        await run("xdotool", ["windowfocus", "--sync", dialog]);
        await run("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
        await run("xdotool", ["type", "--delay", "20", target]);
        await run("xdotool", ["key", "Return"]);
        await until(async () => (await saveDialogs()).length === 0, "the save dialog to close");

        const webkit = (await childProcesses(await shell.pid())).filter((p) => p.name.startsWith("WebKit"));
        expect(webkit.map((p) => p.name)).toContain("WebKitWebProces");
        await end(shell);
        const { status } = await shell.ended(15_000);
        expect(status).toBe(0);
        // What is asked of the stop: one second after the shell, none of its WebKit processes runs.
        const left: string[] = [];
        await until(
          async () => {
            left.length = 0;
            for (const p of webkit) if (await running(p.pid)) left.push(p.name);
            return left.length === 0;
          },
          "the shell's WebKit processes to end",
          1000,
        ).catch(() => undefined);
        expect(left).toEqual([]);
        // The write is whole or not there, never part of it.
        const written = await readFile(target).catch(() => null);
        if (written !== null) expect(written.length).toBe(16 * 1024 * 1024);
      } finally {
        await shell.dispose();
        await rm(folder, { recursive: true, force: true });
      }
    },
  );

  // The shell started as a desktop starts it (no driver): a stop signal at any moment of its
  // start-up ends it the orderly way. The earliest is one waiting for it from its first instruction
  // on (started by a launcher that holds the signal back); the others come some time after the
  // exec: while the shell's libraries load, while the window is built, as the page loads.
  it.each([
    ["waiting at the exec", 0, true],
    ["30 ms after the exec", 30, false],
    ["60 ms after the exec", 60, false],
    ["150 ms after the exec", 150, false],
    ["400 ms after the exec", 400, false],
    ["900 ms after the exec", 900, false],
  ] as const)("ends on SIGTERM %s with status 0", async (_when, delayMs, pending) => {
    const pendingStop = join(dirname(shellBinary), "tessaline_pending_stop");
    const child = pending
      ? spawn(pendingStop, [shellBinary], { stdio: ["ignore", "ignore", "pipe"] })
      : spawn(shellBinary, [], { stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
    const exited = new Promise<[number | null, NodeJS.Signals | null]>((resolve) =>
      child.once("exit", (code, signal) => resolve([code, signal])),
    );
    try {
      // The "spawn" event comes once the program has replaced the forked process.
      await new Promise((resolve) => child.once("spawn", resolve));
      if (!pending) {
        await new Promise((resolve) => setTimeout(resolve, delayMs));
        child.kill("SIGTERM");
      }
      const outcome = await Promise.race([
        exited,
        new Promise<"still running">((resolve) => setTimeout(() => resolve("still running"), 20_000)),
      ]);
      // Not 143 (ended by the signal itself) and not left running.
      expect(outcome).toEqual([0, null]);
      expect(stderr).not.toMatch(/CRITICAL|WARNING|ERROR/);
    } finally {
      child.kill("SIGKILL");
    }
  });

  it.each(["SIGINT", "SIGHUP"] as const)("ends on %s the same way", async (signal) => {
    const shell = await startWatchedShell(suite.driver);
    try {
      await openSignIn(shell.session);
      process.kill(await shell.pid(), signal);
      const { status, stderr } = await shell.ended();
      expect(status).toBe(0);
      expect(stderr).not.toMatch(/CRITICAL|WARNING|ERROR/);
    } finally {
      await shell.dispose();
    }
  });
});
