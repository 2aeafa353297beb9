// Workspace loading through the desktop shell beside the browser deployment in Chromium, in one run:
// the owner signs in through the real form against the fake backend, whose organisation holds a
// generated fleet and which answers every API request after a fixed delay (a stand-in for a
// network's round trip). The time counted is the fake backend's own: from the arrival of the
// workspace's first request to the answer of its last. Then the HTTP client's per-request cost over
// loopback HTTPS with the fake backend serving TLS under a throw-away authority (trusted by the
// benchmark's client only; the program trusts the system store alone). Numbers only: nothing here
// passes or fails. After scripts/build.sh:
//
//   tests/support/session.sh node bench/workspace-bench.mjs [runs=3] [counts=100,1000] [delay-ms=20]

import { execFile, execFileSync, spawn } from "node:child_process";
import { createReadStream, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { freePort, webdriverCall } from "./webdriver.mjs";
import { promisify } from "node:util";
import { chromium } from "playwright-core";
import { OWNER, startFakeBackend } from "../tests/backend/server.mjs";

const runs = Number(process.argv[2] ?? 3);
const counts = (process.argv[3] ?? "100,1000").split(",").map(Number);
const delayMs = Number(process.argv[4] ?? 20);
const buildDir = resolve(process.env.BUILD_DIR ?? "build");
const webOut = resolve(process.env.TESSALINE_WEB_OUT ?? join(buildDir, "web-dist"));
const shellBinary = join(buildDir, "shell/tessaline-control");
const httpBench = join(buildDir, "bench/tessaline_http_bench");
const artifacts = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts", "bench");
const timeout = 120_000;
// A thousand devices take tens of seconds to load, and minutes on a busy machine.
const workspaceTimeout = 600_000;
const run = promisify(execFile);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- the browser deployment: the built web client on a plain static server ----------------------

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
function serveWebBuild() {
  const server = createServer((req, res) => {
    let path = new URL(req.url ?? "/", "http://x").pathname;
    if (path === "/" || extname(path) === "") path = "/index.html";
    const file = join(webOut, path);
    if (!file.startsWith(webOut)) return res.writeHead(403).end();
    try {
      statSync(file);
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

// --- the desktop shell, driven by WebKitWebDriver -----------------------------------------------

const wd = (base, method, path, body) => webdriverCall(base, method, path, body, timeout);

async function startShell() {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await wd(base, "GET", "/status")).ready) break;
    } catch {}
    if (i > 100) throw new Error("WebKitWebDriver did not start");
    await sleep(100);
  }
  const session = await wd(base, "POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: shellBinary, args: ["--automation"] } },
    },
  });
  const path = `/session/${session.sessionId}`;
  const call = (method, rest, body) => wd(base, method, path + rest, body);
  const execute = (script, args = []) => call("POST", "/execute/sync", { script, args });
  const element = async (xpath) =>
    Object.values(await call("POST", "/element", { using: "xpath", value: xpath }))[0];
  return {
    async open(backendUrl) {
      await call("POST", "/url", { url: "tessaline://localhost/index.html" });
      await execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backendUrl]);
      await call("POST", "/url", { url: "tessaline://localhost/index.html" });
      for (let i = 0; !(await execute(`return document.querySelector(".login-card") !== null;`)); i++) {
        if (i > timeout / 50) throw new Error("the shell never showed the sign-in form");
        await sleep(50);
      }
    },
    async signIn() {
      for (const [label, text] of [
        ["E-Mail-Adresse", OWNER.email],
        ["Passwort", OWNER.password],
      ]) {
        const id = await element(`//label[normalize-space(text()[1])='${label}']//input`);
        await call("POST", `/element/${id}/clear`, {});
        await call("POST", `/element/${id}/value`, { text });
      }
      const button = await element(`//button[normalize-space(.)='Willkommen zurück']`);
      await call("POST", `/element/${button}/click`, {});
    },
    async workspaceShown() {
      for (const started = Date.now(); Date.now() - started < workspaceTimeout;) {
        if (await execute(`return document.querySelector(".app-shell .profile-card") !== null;`)) return;
        await sleep(50);
      }
      throw new Error("the shell never showed the workspace");
    },
    async screenshot(file) {
      await run("import", ["-window", "root", file]).catch(() => undefined);
    },
    async close() {
      await call("DELETE", "").catch(() => undefined);
      child.kill();
    },
  };
}

// --- Chromium with the browser deployment -------------------------------------------------------

async function startChromium(siteUrl) {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
    ],
  });
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  return {
    async open(backendUrl) {
      await page.goto(siteUrl);
      await page.evaluate((url) => localStorage.setItem("tessaline.backend-url", url), backendUrl);
      await page.reload();
    },
    async signIn() {
      await page.getByLabel("E-Mail-Adresse").fill(OWNER.email);
      await page.getByLabel("Passwort", { exact: true }).fill(OWNER.password);
      await page.getByRole("button", { name: "Willkommen zurück" }).click();
    },
    async workspaceShown() {
      await page.locator(".app-shell .profile-card").waitFor({ timeout: workspaceTimeout });
    },
    async screenshot(file) {
      await page.screenshot({ path: file });
    },
    close: () => browser.close(),
  };
}

/** Signs in and answers the workspace's load time as the backend saw it, and its request count. */
async function measure(client, backend) {
  backend.reset();
  await client.open(backend.url);
  await client.signIn();
  await client.workspaceShown();
  const expected =
    1 + 11 + 8 * backend.db.devices.filter((d) => d.organization_id === firstOrg(backend)).length;
  for (let i = 0; backend.timeline().length < expected && i < 200; i++) await sleep(50);
  const [, ...workspace] = [...backend.timeline()].sort((a, b) => a[0] - b[0]); // the first is the sign-in
  return {
    ms: Math.max(...workspace.map(([, answered]) => answered)) - workspace[0][0],
    requests: workspace.length,
  };
}

const firstOrg = (backend) => backend.db.organizations.keys().next().value;

// --- the run ------------------------------------------------------------------------------------

execFileSync("mkdir", ["-p", artifacts]);
const site = await serveWebBuild();
const siteUrl = `http://127.0.0.1:${site.address().port}/`;
const shell = await startShell();
const browser = await startChromium(siteUrl);
const table = [];
try {
  for (const count of counts) {
    const backend = await startFakeBackend({ deviceCount: count, requestDelayMs: delayMs, logLimit: 50_000 });
    const times = { shell: [], chromium: [] };
    let requests = 0;
    for (let i = 0; i < runs; i++) {
      for (const [name, client] of [
        ["shell", shell],
        ["chromium", browser],
      ]) {
        const result = await measure(client, backend);
        times[name].push(result.ms);
        requests = result.requests;
        if (i === runs - 1) await client.screenshot(join(artifacts, `workspace-${count}-${name}.png`));
      }
    }
    await backend.close();
    const shellMs = median(times.shell);
    const chromiumMs = median(times.chromium);
    table.push({
      devices: count,
      requests: requests,
      "shell ms (median)": shellMs.toFixed(0),
      "Chromium ms (median)": chromiumMs.toFixed(0),
      "shell / Chromium": (shellMs / chromiumMs).toFixed(2),
    });
  }
} finally {
  await shell.close();
  await browser.close();
  site.close();
}
console.log(
  `workspace load, ${runs} runs each, fake backend answering every API request after ${delayMs} ms:`,
);
console.table(table);

// Per-request cost over loopback HTTPS: the fake backend serves TLS with a certificate of a
// throw-away authority; the benchmark's client trusts the system store plus that authority.
const tls = mkdtempSync(join(tmpdir(), "tessaline-bench-tls-"));
try {
  execFileSync("bash", [resolve(import.meta.dirname, "../tests/support/make-test-ca.sh"), tls]);
  const trust = join(tls, "trust.pem");
  writeFileSync(
    trust,
    Buffer.concat([readFileSync("/etc/ssl/certs/ca-certificates.crt"), readFileSync(join(tls, "ca.pem"))]),
  );
  const backend = await startFakeBackend({
    tls: { cert: readFileSync(join(tls, "server.pem")), key: readFileSync(join(tls, "server.key")) },
  });
  try {
    const { stdout } = await run(httpBench, [`${backend.url}/__control/health`, trust, "300"]);
    const r = JSON.parse(stdout);
    console.log(
      `HTTPS per request over loopback (fake backend with TLS), ${r.requests} sequential requests: ` +
        `kept connection median ${r.reusedMedianMs.toFixed(2)} ms (p95 ${r.reusedP95Ms.toFixed(2)} ms); ` +
        `new connection, handshake and CA store each time median ${r.freshMedianMs.toFixed(2)} ms ` +
        `(p95 ${r.freshP95Ms.toFixed(2)} ms, ${r.freshRequests} requests)`,
    );
  } finally {
    await backend.close();
  }
} finally {
  rmSync(tls, { recursive: true, force: true });
}
