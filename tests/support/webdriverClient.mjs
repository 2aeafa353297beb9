// The WebDriver client of the desktop suites and the benchmarks: WebKitWebDriver starts a window's
// program in WebKit's automation mode, and this talks to it over HTTP. Every request has a time
// limit, so a program that never offers a session fails its caller instead of hanging it.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { until } from "./until.mjs";

/**
 * A loopback port that was free a moment ago, for a driver or a server to listen on.
 *
 * @returns {Promise<number>}
 */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolvePort(port));
    });
  });
}

/** A command the driver refused, with WebDriver's error code and message. */
export class WebDriverError extends Error {
  /**
   * @param {string} error
   * @param {string} message
   */
  constructor(error, message) {
    super(`${error}: ${message}`);
    this.name = "WebDriverError";
    /** @readonly */
    this.error = error;
  }
}

/**
 * One WebDriver command: its answer's `value`, or a WebDriverError.
 *
 * @param {string} base the driver's address
 * @param {string} method
 * @param {string} path
 * @param {unknown} body sent as JSON unless undefined
 * @param {number} timeoutMs
 * @returns {Promise<any>}
 */
export async function webdriverCall(base, method, path, body, timeoutMs) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body === undefined ? undefined : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  const parsed = text ? JSON.parse(text) : { value: null };
  if (!response.ok) {
    const value = parsed.value;
    throw new WebDriverError(value?.error ?? String(response.status), value?.message ?? text);
  }
  return parsed.value;
}

/**
 * @typedef {object} WebDriver
 * @property {string} base the driver's address
 * @property {number | undefined} pid the driver's process (the windows it starts are its children)
 * @property {(method: string, path: string, body?: unknown) => Promise<any>} call one command
 * @property {() => Promise<void>} stop ends the driver and waits for its end
 * @property {() => void} close ends the driver without waiting
 */

/**
 * Starts WebKitWebDriver on a free loopback port and waits until it answers that it is ready.
 * `timeoutMs` limits every command; the programs it starts inherit `cwd` and `env`.
 *
 * @param {{ timeoutMs?: number, cwd?: string, env?: NodeJS.ProcessEnv }} [options]
 * @returns {Promise<WebDriver>}
 */
export async function startWebDriver({ timeoutMs = 30_000, cwd, env } = {}) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const child = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "ignore", "pipe"],
    cwd,
    env,
  });
  let output = "";
  child.stderr.on("data", (chunk) => (output += String(chunk)));
  const exited = new Promise((resolveExit) => child.once("exit", () => resolveExit(undefined)));
  /** @type {(method: string, path: string, body?: unknown) => Promise<any>} */
  const call = (method, path, body) => webdriverCall(base, method, path, body, timeoutMs);

  const ready = async () => {
    if (child.exitCode !== null) return true;
    try {
      return Boolean((await call("GET", "/status")).ready);
    } catch {
      return false; // not listening yet
    }
  };
  const failed = await until(ready, "WebKitWebDriver to start", 10_000).then(
    () => child.exitCode !== null,
    () => true,
  );
  if (failed) {
    child.kill();
    throw new Error(`WebKitWebDriver did not start: ${output}`);
  }
  return {
    base,
    pid: child.pid,
    call,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await exited;
      }
    },
    close() {
      child.kill("SIGTERM");
    },
  };
}

/**
 * @typedef {object} WebDriverSession
 * @property {string} id
 * @property {{ browserName: string, browserVersion: string }} capabilities what the driver reports
 *   of the program behind the session
 * @property {(method: string, rest: string, body?: unknown) => Promise<any>} call one command of
 *   the session (`rest` after `/session/ID`)
 * @property {(script: string, values?: unknown[]) => Promise<any>} execute runs a script (a
 *   function body) in the page and answers its result
 * @property {(script: string, values?: unknown[]) => Promise<any>} executeAsync runs one that calls
 *   its last argument with the result
 * @property {() => Promise<void>} close ends the session (and its window); a failure is ignored
 */

/**
 * Opens a window of `binary`, started with `args` (which must turn on its automation mode), in a
 * session of `driver`.
 *
 * @param {WebDriver} driver
 * @param {string} binary
 * @param {string[]} [args]
 * @returns {Promise<WebDriverSession>}
 */
export async function openSession(driver, binary, args = ["--automation"]) {
  const value = await driver.call("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
  });
  const path = `/session/${value.sessionId}`;
  /** @type {(method: string, rest: string, body?: unknown) => Promise<any>} */
  const call = (method, rest, body) => driver.call(method, path + rest, body);
  return {
    id: value.sessionId,
    capabilities: value.capabilities,
    call,
    execute: (script, values = []) => call("POST", "/execute/sync", { script, args: values }),
    executeAsync: (script, values = []) => call("POST", "/execute/async", { script, args: values }),
    close: () =>
      call("DELETE", "").then(
        () => undefined,
        () => undefined,
      ),
  };
}
