import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { OWNER, startFakeBackend } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import {
  appStartPage,
  screenshot,
  sendSignIn,
  signInToShell,
  startDriver,
  type Driver,
  type Session,
} from "../support/webdriver";

// The shell's HTTP service against answers that go wrong, through the real bridge and the real
// transfer: a failure text with bytes that are no UTF-8, header lines that libcurl refuses, a
// backend that does not answer in time, and the connections a workspace load over HTTPS opens.

type Backend = Awaited<ReturnType<typeof startFakeBackend>>;

const run = promisify(execFile);

let driver: Driver;

beforeAll(async () => {
  driver = await startDriver();
});

afterAll(async () => {
  await driver?.stop();
});

/** A shell session on the sign-in form with `backend` as its backend address. */
async function signInForm(backend: Backend, args?: string[]): Promise<Session> {
  const session = await driver.session(args ? { args } : {});
  await session.navigate(appStartPage);
  await session.execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backend.url]);
  await session.navigate(appStartPage);
  await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
  return session;
}

const formError = (session: Session) =>
  session.waitFor<string>(
    "the form's error",
    `const error = document.querySelector(".login-card .form-error");
     return error ? error.textContent : null;`,
  );

describe("failures of the HTTP service in the shell", () => {
  let backend: Backend;
  let session: Session;

  beforeAll(async () => {
    backend = await startFakeBackend();
    session = await signInForm(backend);
  });

  afterAll(async () => {
    await session?.close();
    await backend?.close();
  });

  it("fails a redirect to an address with a Latin-1 byte with a readable text, never as a success", async (test) => {
    test.onTestFailed(async () => screenshot(await artifactPath("desktop", "transport-redirect-failed.png")));
    backend.reset();
    // The Location's bytes as the server sent them: "m", 0xFC, "ller".
    backend.setRawResponseHeaders([["Location", "mailto:m\u00fcller@example.test"]]);
    backend.answerNext({ status: 302, method: "GET", path: "/health" });
    const rid = await session.invoke<number>("plugin:http|fetch", {
      method: "GET",
      url: `${backend.url}/api/v1/health`,
      headers: [],
      body: null,
    });
    expect(rid.ok).toBe(true);
    // Over the message handler: the failure with its text made valid UTF-8 (before, the engine
    // dropped the text and the promise settled as a success with null).
    expect(await session.invoke("plugin:http|fetch_send", { rid: rid.ok ? rid.value : -1 })).toEqual({
      ok: false,
      error: "unreadable answer: redirect to an unusable url: mailto:m\uFFFDller@example.test",
    });

    // The same answer to the sign-in: the form tells what went wrong, and no workspace opens.
    backend.answerNext({ status: 302, method: "POST", path: "/auth/login" });
    await sendSignIn(session, OWNER);
    expect(await formError(session)).toBe("Die Antwort des Servers konnte nicht gelesen werden.");
    await screenshot(await artifactPath("desktop", "transport-unreadable-answer.png"));
    expect(backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
    expect(await session.execute(`return document.querySelector(".app-shell") === null;`)).toBe(true);
  });

  // libcurl refuses a header block with such a line before the shell's own header reader sees it
  // (Chromium skips the one and ignores the other); the README names the limit. The sign-in still
  // says what happened: the backend answered, unreadably, rather than "not reachable".
  it.each([
    ["a line without a colon", ["X-No-Colon-Here"]],
    ["a continuation line first in the block", [" folded onto nothing"]],
  ])("reports an answer whose header block holds %s as unreadable", async (_case, lines) => {
    backend.reset();
    backend.setRawResponseLines(lines);
    await session.navigate(appStartPage);
    await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
    await sendSignIn(session, OWNER);
    expect(await formError(session)).toBe("Die Antwort des Servers konnte nicht gelesen werden.");
    expect(backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
  });
});

describe("the time limit in the shell", () => {
  it("fails a request the backend does not answer in time with the browser deployment's text", async () => {
    const backend = await startFakeBackend();
    // A shorter limit than the program's 60 s, a setting of the automation mode for tests only.
    const session = await signInForm(backend, ["--automation", "--test-time-limit-ms=2000"]);
    try {
      backend.holdNext(10_000, { method: "POST", path: "/auth/login" });
      await sendSignIn(session, OWNER);
      expect(await formError(session)).toBe("Der Server hat nicht innerhalb von 2 Sekunden geantwortet.");
      await screenshot(await artifactPath("desktop", "transport-time-limit.png"));
    } finally {
      await session.close();
      await backend.close();
    }
  });
});

describe("kept connections over HTTPS", () => {
  it("loads a workspace of 100 devices over no more connections than requests run at once", async () => {
    // A throw-away authority that only this shell (by a test setting) trusts.
    const dir = await mkdtemp(join(tmpdir(), "tessaline-tls-"));
    await run("bash", [resolve("tests/support/make-test-ca.sh"), dir]);
    const backend = await startFakeBackend({
      deviceCount: 100,
      tls: { cert: await readFile(join(dir, "server.pem")), key: await readFile(join(dir, "server.key")) },
    });
    const session = await signInForm(backend, ["--automation", `--test-ca-file=${join(dir, "ca.pem")}`]);
    try {
      await signInToShell(session, OWNER);
      expect(backend.requests().length).toBeGreaterThan(800);
      // Six requests to one origin run at once; every later one found a kept connection.
      expect(backend.connections()).toBeLessThanOrEqual(6);
    } finally {
      await session.close();
      await backend.close();
      await rm(dir, { recursive: true, force: true });
    }
  });
});
