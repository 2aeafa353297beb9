import { execFile } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { OWNER, startFakeBackend } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { until } from "../support/until";
import { appStartPage, screenshot, sendSignIn, signInToShell, type Session } from "../support/webdriver";

// The shell's HTTP service against answers that go wrong, through the real bridge and the real
// transfer: a failure text with bytes that are no UTF-8, header lines that libcurl refuses, a
// backend that does not answer in time, and the connections a workspace load over HTTPS opens.

type Backend = Awaited<ReturnType<typeof startFakeBackend>>;

const run = promisify(execFile);

// Each part of the suite has a backend of its own (some with settings of their own).
const suite = desktopSuite("transport");

/** A shell session on the sign-in form with `backend` as its backend address. */
const signInForm = (backend: Backend, args?: string[]) => suite.open("sign-in form", { backend, args });

const formError = (session: Session) =>
  session.waitFor<string>(
    "the form's error",
    `const error = document.querySelector(".login-card .form-error");
     return error ? error.textContent : null;`,
  );

/**
 * A describe block's own backend and a shell on the sign-in form with it as its address, both there
 * before the block's first test and gone after its last.
 */
function formOnOwnBackend() {
  const part = {} as { backend: Backend; session: Session };
  beforeAll(async () => {
    part.backend = await startFakeBackend();
    part.session = await signInForm(part.backend);
  });
  afterAll(async () => {
    await part.session?.close();
    await part.backend?.close();
  });
  return part;
}

describe("failures of the HTTP service in the shell", () => {
  const part = formOnOwnBackend();

  it("fails a redirect to an address with a Latin-1 byte with a readable text, never as a success", async () => {
    part.backend.reset();
    // The Location's bytes as the server sent them: "m", 0xFC, "ller".
    part.backend.setRawResponseHeaders([["Location", "mailto:m\u00fcller@example.test"]]);
    part.backend.answerNext({ status: 302, method: "GET", path: "/health" });
    const rid = await part.session.invoke<number>("plugin:http|fetch", {
      method: "GET",
      url: `${part.backend.url}/api/v1/health`,
      headers: [],
      body: null,
    });
    expect(rid.ok).toBe(true);
    // Over the message handler: the failure with its text made valid UTF-8 (before, the engine
    // dropped the text and the promise settled as a success with null).
    expect(await part.session.invoke("plugin:http|fetch_send", { rid: rid.ok ? rid.value : -1 })).toEqual({
      ok: false,
      error: "unreadable answer: redirect to an unusable url: mailto:m\uFFFDller@example.test",
    });

    // The same answer to the sign-in: the form tells what went wrong, and no workspace opens.
    part.backend.answerNext({ status: 302, method: "POST", path: "/auth/login" });
    await sendSignIn(part.session, OWNER);
    expect(await formError(part.session)).toBe("Die Antwort des Servers konnte nicht gelesen werden.");
    await screenshot(await artifactPath("desktop", "transport-unreadable-answer.png"));
    expect(part.backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
    expect(await part.session.execute(`return document.querySelector(".app-shell") === null;`)).toBe(true);
  });

  // Once a connection stood, every way an answer can go wrong reads as an unreadable answer, never
  // as a server out of reach; each answer is written byte for byte, as the server sends it.
  const contentType = "Content-Type: application/json\r\n";
  it.each([
    ["a status line of HTTP/7.7", `HTTP/7.7 200 OK\r\n${contentType}Content-Length: 2\r\n\r\n{}`, 0],
    ["the status 2x0", `HTTP/1.1 2x0 OK\r\n${contentType}Content-Length: 2\r\n\r\n{}`, 0],
    ["no HTTP at all", "Guten Tag\r\n\r\n{}", 0],
    [
      "a chunk size that is no number",
      `HTTP/1.1 200 OK\r\n${contentType}Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n`,
      0,
    ],
    [
      "a chunked body cut short",
      `HTTP/1.1 200 OK\r\n${contentType}Transfer-Encoding: chunked\r\n\r\n40\r\n{"data":`,
      0,
    ],
    [
      "a body shorter than its Content-Length",
      `HTTP/1.1 200 OK\r\n${contentType}Content-Length: 64\r\n\r\n{"data":`,
      0,
    ],
    [
      "a header line of 100 KB",
      `HTTP/1.1 200 OK\r\nX-Long: ${"a".repeat(100 * 1024)}\r\n${contentType}Content-Length: 2\r\n\r\n{}`,
      0,
    ],
    ["a body over 256 MiB", `HTTP/1.1 200 OK\r\n${contentType}Content-Length: 268435457\r\n\r\n`, 268435457],
    [
      "two different Content-Length values",
      `HTTP/1.1 200 OK\r\n${contentType}Content-Length: 11\r\nContent-Length: 5\r\n\r\n{"data":{}}`,
      0,
    ],
  ])("reports an answer with %s as unreadable", async (_case, raw, rawTrailingBytes) => {
    part.backend.reset();
    part.backend.answerNext({ method: "POST", path: "/auth/login", raw, rawTrailingBytes });
    await part.session.navigate(appStartPage);
    await part.session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
    await sendSignIn(part.session, OWNER);
    expect(await formError(part.session)).toBe("Die Antwort des Servers konnte nicht gelesen werden.");
    expect(part.backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
  });

  // libcurl refuses a header block with such a line before the shell's own header reader sees it
  // (Chromium skips the one and ignores the other); the README names the limit. The sign-in still
  // says what happened: the backend answered, unreadably, rather than "not reachable".
  it.each([
    ["a line without a colon", ["X-No-Colon-Here"]],
    ["a continuation line first in the block", [" folded onto nothing"]],
  ])("reports an answer whose header block holds %s as unreadable", async (_case, lines) => {
    part.backend.reset();
    part.backend.setRawResponseLines(lines);
    await part.session.navigate(appStartPage);
    await part.session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
    await sendSignIn(part.session, OWNER);
    expect(await formError(part.session)).toBe("Die Antwort des Servers konnte nicht gelesen werden.");
    expect(part.backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
  });
});

/** Starts `count` requests from the page through the HTTP service without waiting for them. */
async function startRequests(session: Session, urls: string[]) {
  await session.execute(
    `const bridge = window.__TESSALINE_BRIDGE__;
     window.__sends = arguments[0].map((url) =>
       bridge.invoke("plugin:http|fetch", { method: "GET", url, headers: [], body: null })
         .then((rid) => bridge.invoke("plugin:http|fetch_send", { rid })));`,
    [urls],
  );
}

/** One request from the page through the HTTP service, its answer's status (the body unread). */
function requestStatus(session: Session, url: string) {
  return session.executeAsync<number | string>(
    `const done = arguments[arguments.length - 1];
     const bridge = window.__TESSALINE_BRIDGE__;
     bridge.invoke("plugin:http|fetch", { method: "GET", url: arguments[0], headers: [], body: null })
       .then((rid) => bridge.invoke("plugin:http|fetch_send", { rid }))
       .then((sent) => done(sent.status), (error) => done(String(error)));`,
    [url],
  );
}

/** The resident memory of the process `pid` in MiB. */
async function residentMiB(pid: number): Promise<number> {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(/^VmRSS:\s+(\d+) kB/m.exec(status)?.[1]) / 1024;
}

describe("a page's requests when the window loads a new document", () => {
  const part = formOnOwnBackend();

  it("ends the old page's requests on a reload, so that the next page's first request goes at once", async () => {
    part.backend.reset();
    // Eight requests the backend holds: six take the origin's six turns, two wait for one.
    part.backend.slowNext(60_000, { method: "GET", path: "/held", times: 8 });
    await startRequests(
      part.session,
      Array.from({ length: 8 }, (_, i) => `${part.backend.url}/api/v1/held?n=${i}`),
    );
    await until(() => part.backend.requests({ path: "/held" }).length >= 6, "six held requests to arrive");
    expect(part.backend.requests({ path: "/held" })).toHaveLength(6);

    await part.session.navigate(appStartPage);
    // The new page's first request is answered although the old ones are still held back.
    expect(await requestStatus(part.session, `${part.backend.url}/api/v1/after-reload`)).toBe(404);
    const held = part.backend.requests({ path: "/held" });
    expect(held.map((request) => request.status)).toEqual(Array(6).fill(null));
    await until(
      () => part.backend.requests({ path: "/held" }).every((r) => r.cancelled),
      "the held requests to be given up",
    );
    // The backend saw each held request given up (its connection closed); the two that waited for a
    // turn never reached it.
    expect(part.backend.requests({ path: "/held" }).map((request) => request.query.n)).toEqual([
      "0",
      "1",
      "2",
      "3",
      "4",
      "5",
    ]);
    expect(part.backend.requests({ path: "/held" }).every((request) => request.cancelled)).toBe(true);
  });

  it("drops the old page's unread bodies on a reload: the shell's memory goes back to where it was", async () => {
    part.backend.reset();
    // The window's process: the newest the driver started (an earlier session's may still be going).
    const pid = (await suite.driver.started()).at(-1)!;
    const mib = 1024 * 1024;
    await part.session.navigate(appStartPage);
    expect(await requestStatus(part.session, `${part.backend.url}/api/v1/warm-up`)).toBe(404);
    const before = await residentMiB(pid);

    // Five answers of 20 MiB that the page never reads.
    part.backend.answerNext({
      method: "GET",
      path: "/large",
      times: 5,
      raw: `HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: ${20 * mib}\r\n\r\n`,
      rawTrailingBytes: 20 * mib,
    });
    for (let i = 0; i < 5; i++)
      expect(await requestStatus(part.session, `${part.backend.url}/api/v1/large`)).toBe(200);
    const holding = await residentMiB(pid);
    expect(holding - before).toBeGreaterThan(90);

    await part.session.navigate(appStartPage);
    await part.session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
    const after = await residentMiB(pid);
    expect(after - before).toBeLessThan(20);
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
