import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { OWNER, startFakeBackend } from "../backend/server.mjs";
import { startWatchedShell } from "../support/watchedShell";
import { appStartPage, sendSignIn, startDriver, type Driver, type Session } from "../support/webdriver";

// Ending the shell by a signal, as a session's end, a terminal's Ctrl+C or its closing sends one:
// the window closes as by its close button, the same stop runs (the HTTP requests in flight end,
// the queued commands and file jobs finish, their threads are joined) and the process ends with 0.

type Backend = Awaited<ReturnType<typeof startFakeBackend>>;

let driver: Driver;
let backend: Backend;

beforeAll(async () => {
  backend = await startFakeBackend();
  driver = await startDriver();
});

afterAll(async () => {
  await driver?.stop();
  await backend?.close();
});

async function openSignIn(session: Session) {
  await session.navigate(appStartPage);
  await session.execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backend.url]);
  await session.navigate(appStartPage);
  await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
}

/** Waits (bounded) until `check` holds. */
async function until(check: () => boolean, what: string) {
  for (let i = 0; i < 300; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`gave up waiting for ${what}`);
}

describe("stopping the shell by a signal", () => {
  it("ends a sign-in in flight on SIGTERM with the window's stop and status 0", async () => {
    backend.reset();
    const shell = await startWatchedShell(driver);
    try {
      await openSignIn(shell.session);
      // Signed in; the workspace's list of organisations is held back, so the sign-in is still
      // under way (with a request in flight) when the signal comes.
      backend.holdNext(60_000, { method: "GET", path: "/organizations" });
      await sendSignIn(shell.session, OWNER);
      await until(
        () => backend.requests({ method: "GET", path: "/organizations" }).length === 1,
        "the held request",
      );
      expect(backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);

      process.kill(await shell.pid(), "SIGTERM");
      const { status, stderr } = await shell.ended();
      // Not 143 (ended by the signal itself): the loop ended, the stop ran, the process exited.
      expect(status).toBe(0);
      expect(stderr).not.toMatch(/CRITICAL|WARNING|ERROR/);
    } finally {
      await shell.dispose();
    }
  });

  it.each(["SIGINT", "SIGHUP"] as const)("ends on %s the same way", async (signal) => {
    const shell = await startWatchedShell(driver);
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
