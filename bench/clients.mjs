// The clients the benchmarks sign in with: the desktop shell (or another window) driven by
// WebKitWebDriver, and Chromium on the browser deployment, served from the web build by a plain
// static server; and a window that trusts a throw-away certificate authority, through a private
// mount namespace.

import { execFile, execFileSync } from "node:child_process";
import { createReadStream, statSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join } from "node:path";
import { randomUUID } from "node:crypto";
import { promisify } from "node:util";
import { setTimeout as sleep } from "node:timers/promises";
import { chromium } from "playwright-core";
import { OWNER } from "../tests/backend/server.mjs";
import { chromiumFlags } from "../tests/support/chromiumFlags.mjs";
import { children, commandLine, hasProcessType, tree } from "./processes.mjs";
import { openSession, startWebDriver } from "../tests/support/webdriverClient.mjs";

const run = promisify(execFile);

// --- the browser deployment: the built web client on a plain static server ----------------------

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
const serviceWorkerPath = "/service-worker.js";

/**
 * The web build in `webOut` on a loopback server. `withoutServiceWorker` leaves the service worker's
 * file out (404): its registration fails, as the client allows, and the page runs as in the shell,
 * without a service worker's process and without a worker that every request goes through.
 */
export function serveWebBuild(webOut, { withoutServiceWorker = false } = {}) {
  const server = createServer((req, res) => {
    let path = new URL(req.url ?? "/", "http://x").pathname;
    if (path === "/" || extname(path) === "") path = "/index.html";
    if (withoutServiceWorker && path === serviceWorkerPath) return res.writeHead(404).end();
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

const startPage = "tessaline://localhost/index.html";

/**
 * A window started by WebKitWebDriver in automation mode (the shell, or another program such as the
 * bare window), with the steps of a sign-in through its form. It runs in a session of `driver`
 * where one is given (closing the window leaves the driver running), else of a driver of its own.
 * `args` are the program's arguments and must turn on its automation mode. `timeout` bounds every
 * WebDriver command, `workspaceTimeout` the wait for the workspace.
 */
export async function startShell(binary, { timeout, workspaceTimeout, driver, args = ["--automation"] }) {
  const own = driver ? undefined : await startWebDriver({ timeoutMs: timeout });
  const window = await openSession(driver ?? own, binary, args).catch((error) => {
    own?.close();
    throw error;
  });
  const { call, execute } = window;
  const element = async (xpath) =>
    Object.values(await call("POST", "/element", { using: "xpath", value: xpath }))[0];
  return {
    /** Opens `page` (the shell's own start page by default) with `backendUrl` as the backend address. */
    async open(backendUrl, page = startPage) {
      await call("POST", "/url", { url: page });
      await execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backendUrl]);
      await call("POST", "/url", { url: page });
      for (let i = 0; !(await execute(`return document.querySelector(".login-card") !== null;`)); i++) {
        if (i > timeout / 50) throw new Error("the window never showed the sign-in form");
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
      throw new Error("the window never showed the workspace");
    },
    async screenshot(file) {
      await run("import", ["-window", "root", file]).catch(() => undefined);
    },
    // Back to the sign-in form, where no alert poll runs while the other clients are measured.
    leave: () => call("POST", "/url", { url: startPage }),
    /** The program's own process: the driver's child (with a shared driver, its only window). */
    pid: () => children((driver ?? own).pid)[0],
    async close() {
      await window.close();
      own?.close();
    },
  };
}

/**
 * The program and arguments that start `binary` in automation mode in a private mount namespace
 * whose system certificate store (the file that libcurl and GnuTLS read here) is `trust`, e.g. the
 * system's authorities and a throw-away one; as root, or else as the namespace's root. Nothing
 * outside that process tree sees the change. Throws the reason where no such namespace can be made.
 */
export function withTrust(binary, trust) {
  const unshare = execFileSync("sh", ["-c", "command -v unshare"], { encoding: "utf8" }).trim();
  const namespace = [
    "--mount",
    ...(process.getuid?.() === 0 ? [] : ["--map-root-user"]),
    "--",
    "/bin/sh",
    "-c",
  ];
  const bind = 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt';
  // Tried on its own first: a window whose start fails would only let its session time out.
  try {
    execFileSync(unshare, [...namespace, bind, trust], { stdio: ["ignore", "ignore", "pipe"] });
  } catch (error) {
    const reason =
      String(error.stderr ?? "")
        .trim()
        .split("\n")[0] || error.message;
    throw new Error(`no private mount namespace with the throw-away authority: ${reason}`, { cause: error });
  }
  return { binary: unshare, args: [...namespace, `${bind} && exec "$1" --automation`, trust, binary] };
}

// --- Chromium with the browser deployment -------------------------------------------------------

const viewport = { width: 1440, height: 900 };

/**
 * Chromium on the browser deployment at `siteUrl`, with the same steps. Every sign-in gets a fresh
 * profile (a new context), as a browser's first sign-in: nothing cached, so each API request waits
 * for its CORS preflight. `withoutCors` turns web security off, and with it the preflights. With a
 * `display` (an X display's name, such as one of startDisplay's) it draws a window there, as the
 * WebKitGTK windows do on theirs; else it runs headless.
 */
export async function startChromium(siteUrl, { workspaceTimeout, withoutCors = false, display }) {
  // A switch Chromium ignores, so that this browser's own process can be told from another's.
  const marker = `--tessaline-bench-client=${randomUUID()}`;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: display === undefined,
    ...(display === undefined ? {} : { env: { ...process.env, DISPLAY: display } }),
    args: [
      ...chromiumFlags,
      ...(withoutCors ? ["--disable-web-security"] : []),
      ...(display === undefined
        ? []
        : ["--window-position=0,0", `--window-size=${viewport.width},${viewport.height + 100}`]),
      marker,
    ],
  });
  let context;
  let page;
  const leave = async () => {
    await context?.close();
    context = undefined;
  };
  return {
    async open(backendUrl) {
      await leave();
      context = await browser.newContext({ viewport });
      page = await context.newPage();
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
    // The profile goes, and with it the page's alert poll, while the other clients are measured.
    leave,
    /** The browser's own process (its renderers, zygotes and services are below it). */
    pid: () =>
      tree(process.pid).find((pid) => {
        const line = commandLine(pid);
        return line.includes(marker) && !hasProcessType(line);
      }),
    close: () => browser.close(),
  };
}
