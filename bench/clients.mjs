// The clients the benchmarks sign in with: the desktop shell (or another window) driven by
// WebKitWebDriver, and Chromium on the browser deployment, served from the web build by a plain
// static server.

import { execFile, spawn } from "node:child_process";
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join } from "node:path";
import { promisify } from "node:util";
import { chromium } from "playwright-core";
import { OWNER } from "../tests/backend/server.mjs";
import { children, commandLine, tree } from "./processes.mjs";
import { freePort, webdriverCall } from "./webdriver.mjs";

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- the browser deployment: the built web client on a plain static server ----------------------

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
export function serveWebBuild(webOut) {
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

/**
 * A window started by WebKitWebDriver in automation mode (the shell, or another program such as the
 * bare window), with the steps of a sign-in through its form. `timeout` bounds every WebDriver
 * command, `workspaceTimeout` the wait for the workspace.
 */
export async function startShell(binary, { timeout, workspaceTimeout }) {
  const wd = (base, method, path, body) => webdriverCall(base, method, path, body, timeout);
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await wd(base, "GET", "/status")).ready) break;
    } catch {
      // Not listening yet: ask again.
    }
    if (i > 100) throw new Error("WebKitWebDriver did not start");
    await sleep(100);
  }
  const session = await wd(base, "POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
    },
  });
  const path = `/session/${session.sessionId}`;
  const call = (method, rest, body) => wd(base, method, path + rest, body);
  const execute = (script, args = []) => call("POST", "/execute/sync", { script, args });
  const element = async (xpath) =>
    Object.values(await call("POST", "/element", { using: "xpath", value: xpath }))[0];
  return {
    /** Opens `startPage` (the shell's own by default) with `backendUrl` as the backend address. */
    async open(backendUrl, startPage = "tessaline://localhost/index.html") {
      await call("POST", "/url", { url: startPage });
      await execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backendUrl]);
      await call("POST", "/url", { url: startPage });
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
    /** The program's own process (the driver's child). */
    pid: () => children(child.pid)[0],
    async close() {
      await call("DELETE", "").catch(() => undefined);
      child.kill();
    },
  };
}

// --- Chromium with the browser deployment -------------------------------------------------------

/** Chromium on the browser deployment at `siteUrl`, with the same steps. */
export async function startChromium(siteUrl, { workspaceTimeout }) {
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
    /** Chromium's renderer processes (children of this process's browser). */
    renderers: () => tree(process.pid).filter((pid) => commandLine(pid).includes("--type=renderer")),
    close: () => browser.close(),
  };
}
