// What the benchmarks share to drive a window through WebKitWebDriver.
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
