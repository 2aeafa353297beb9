// What the benchmarks share to drive a window through WebKitWebDriver.
import { spawn } from "node:child_process";
import { createServer } from "node:net";

/** A loopback port that was free a moment ago, for a driver to listen on. */
export function freePort() {
  return new Promise((done) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/** One WebDriver command: its answer's `value`, or an error naming the path and the driver's answer. */
export async function webdriverCall(base, method, path, body, timeoutMs) {
  const response = await fetch(base + path, {
    method,
    headers: body ? { "content-type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Starts WebKitWebDriver on a free loopback port and waits until it answers. `call` sends one
 * command with the given time limit; `pid` is the driver's process (the windows it starts are its
 * children); `close` ends the driver.
 */
export async function startWebDriver(timeoutMs) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  const call = (method, path, body) => webdriverCall(base, method, path, body, timeoutMs);
  for (let attempt = 0; ; attempt += 1) {
    try {
      if ((await call("GET", "/status")).ready) break;
    } catch {
      // Not listening yet.
    }
    if (attempt > 100) {
      child.kill();
      throw new Error("WebKitWebDriver did not start");
    }
    await sleep(100);
  }
  return { call, pid: child.pid, close: () => child.kill() };
}

/**
 * Opens a window of `binary` (started with `args`, which must turn on its automation mode) in a
 * session of `driver`. `execute` runs a script in the page and answers its result; `executeAsync`
 * runs one that calls its last argument with the result.
 */
export async function openSession(driver, binary, args = ["--automation"]) {
  const session = await driver.call("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } },
  });
  const path = `/session/${session.sessionId}`;
  const call = (method, rest, body) => driver.call(method, path + rest, body);
  return {
    call,
    execute: (script, values = []) => call("POST", "/execute/sync", { script, args: values }),
    executeAsync: (script, values = []) => call("POST", "/execute/async", { script, args: values }),
    close: () => call("DELETE", "").catch(() => undefined),
  };
}
