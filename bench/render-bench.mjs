// Render benchmark: the dashboard, the devices page, the alerts page, the remote-actions page and the
// reports page with generated workspaces of 100, 1,000 and 5,000 devices, in Debian's Chromium and in
// a bare WebKitGTK window (the engine of the desktop shell, driven by WebKitWebDriver). For each page
// it prints the median milliseconds of the first render (React's commit plus the engine's style and
// layout) and of one interaction: a search keystroke on the devices page, a filter change on the
// alerts and remote-actions pages. A last row shows the alerts page with 20,000 alerts, as from a
// backend that ignores the list limit. It prints numbers only; nothing here passes or fails.
//
//   tests/support/session.sh node bench/render-bench.mjs [runs=7] [counts=100,1000,5000]
//       [--engines=chromium,webkitgtk] [--pages=overview,devices,alerts,actions,reports] [--baseline=<git revision>]
//
// With --baseline the same benchmark page is also built from the client of that revision and both
// are measured side by side in one run, runs interleaved. WebKitGTK needs the built bare window
// (scripts/build.sh) and a display (the session script provides one).

import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { resolve } from "node:path";
import { freePort, webdriverCall } from "./webdriver.mjs";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

const positional = process.argv.slice(2).filter((argument) => !argument.startsWith("--"));
const flags = Object.fromEntries(
  process.argv
    .slice(2)
    .filter((argument) => argument.startsWith("--"))
    .map((argument) => {
      const [name, value = ""] = argument.slice(2).split("=");
      return [name, value];
    }),
);
const runs = Number(positional[0] ?? 7);
const counts = (positional[1] ?? "100,1000,5000").split(",").map(Number);
const engines = (flags.engines ?? "chromium,webkitgtk").split(",");
const pages = (flags.pages ?? "overview,devices,alerts,actions,reports").split(",");
const floodAlerts = 20_000;
const warmUpRounds = 3;

const repository = resolve(import.meta.dirname, "..");
const buildDir = resolve(repository, process.env.BUILD_DIR ?? "build");
const workDir = resolve(buildDir, "bench-render");
const bareWindow = resolve(buildDir, "bench/tessaline_bare_webview");

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/** Builds the benchmark page over the client found in `sourceRoot` (a tree with web/ and bench/render/). */
async function buildPage(name, sourceRoot) {
  const outDir = resolve(workDir, name);
  await build({
    configFile: false,
    root: resolve(sourceRoot, "bench/render"),
    base: "./",
    // lucide-react's "use client" directives only matter to server rendering; keep the output quiet.
    logLevel: "error",
    define: { __TESSALINE_DEFAULT_BACKEND_URL__: JSON.stringify("https://api.tessaline.de") },
    build: { outDir, emptyOutDir: true },
  });
  const server = await preview({
    configFile: false,
    root: resolve(sourceRoot, "bench/render"),
    logLevel: "warn",
    build: { outDir },
    preview: { host: "127.0.0.1", port: 0 },
  });
  return { name, url: server.resolvedUrls.local[0], server };
}

/** The client of an older revision with today's benchmark page, so both are measured alike. */
function baselineSource(revision) {
  const root = resolve(workDir, "baseline-src");
  rmSync(root, { recursive: true, force: true });
  mkdirSync(root, { recursive: true });
  // Through a file: the client's tree is larger than a child process's output buffer.
  const archive = resolve(workDir, "baseline.tar");
  execFileSync("git", ["-C", repository, "archive", `--output=${archive}`, revision, "web"]);
  execFileSync("tar", ["-x", "-f", archive, "-C", root]);
  cpSync(resolve(repository, "bench/render"), resolve(root, "bench/render"), { recursive: true });
  return root;
}

const webdriver = (base, method, path, body) => webdriverCall(base, method, path, body, 120_000);

// Each engine has one window (a second one would lie behind the first, and engines slow down pages
// that cannot be seen): `load` opens a build's page in it, `call` runs a `renderBench` function there.

async function waitForBench(isReady) {
  for (let attempt = 0; !(await isReady()); attempt += 1) {
    if (attempt > 300) throw new Error("the benchmark page did not load");
    await new Promise((done) => setTimeout(done, 100));
  }
}

async function openChromium() {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const tab = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  return {
    label: `Chromium ${browser.version()}, headless, 1440 × 900`,
    load: async (url) => {
      await tab.goto(url);
      await waitForBench(() => tab.evaluate(() => "renderBench" in window));
    },
    call: (name, ...args) => tab.evaluate(([fn, values]) => window.renderBench[fn](...values), [name, args]),
    close: () => browser.close(),
  };
}

async function openWebKitGtk() {
  if (!existsSync(bareWindow)) throw new Error(`${bareWindow} is missing: run scripts/build.sh first`);
  if (!process.env.DISPLAY) throw new Error("no display: run inside tests/support/session.sh");
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  let session;
  try {
    await waitForBench(() =>
      webdriver(base, "GET", "/status").then(
        (status) => status.ready,
        () => false,
      ),
    );
    ({ sessionId: session } = await webdriver(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary: bareWindow, args: ["--automation"] } },
      },
    }));
    await webdriver(base, "POST", `/session/${session}/window/rect`, { width: 1440, height: 900 });
  } catch (error) {
    driver.kill();
    throw error;
  }
  const execute = (script, args = []) =>
    webdriver(base, "POST", `/session/${session}/execute/sync`, { script, args });
  const version = execFileSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();
  return {
    label: `WebKitGTK ${version}, bare window under Xvfb, 1440 × 900`,
    load: async (url) => {
      await webdriver(base, "POST", `/session/${session}/url`, { url });
      await waitForBench(() => execute(`return "renderBench" in window;`));
    },
    call: (name, ...args) =>
      execute(`return window.renderBench[arguments[0]](...arguments[1]);`, [name, args]),
    close: async () => {
      await webdriver(base, "DELETE", `/session/${session}`).catch(() => undefined);
      driver.kill();
    },
  };
}

/** Mounts a page and measures its first render, after the previous page had gone and the engine had a moment to itself. */
async function firstRender(engine, page, devices, alerts) {
  await engine.call("clear");
  await new Promise((done) => setTimeout(done, 50));
  return engine.call("firstRender", page, devices, alerts);
}

/** One run of every figure of a workspace in the page loaded. */
async function measureOnce(engine, scenario) {
  const { devices, alerts, pages } = scenario;
  const figures = {};
  if (pages.includes("overview")) {
    figures["dashboard: first render"] = await firstRender(engine, "overview", devices, alerts);
  }
  if (pages.includes("devices")) {
    figures["devices: first render"] = await firstRender(engine, "devices", devices, alerts);
    // "1" matches a part of the generated names, so the list shrinks but does not empty.
    figures["devices: search keystroke"] = (await engine.call("keystroke", "1")).ms;
  }
  if (pages.includes("alerts")) {
    figures["alerts: first render"] = await firstRender(engine, "alerts", devices, alerts);
    figures["alerts: filter change"] = (await engine.call("filter", "Alle")).ms;
  }
  if (pages.includes("actions")) {
    figures["remote actions: first render"] = await firstRender(engine, "actions", devices, alerts);
    figures["remote actions: filter change"] = (await engine.call("filter", "Aktiv")).ms;
  }
  if (pages.includes("reports")) {
    figures["reports: first render"] = await firstRender(engine, "reports", devices, alerts);
  }
  return figures;
}

/**
 * Opens build `index`, warms every page up on a small workspace (the engine compiles the same code
 * whatever the size) and generates the scenario's workspace.
 */
async function switchTo(engine, builds, index, scenario) {
  await engine.load(builds[index].url);
  const small = { devices: 100, alerts: 100, pages: scenario.pages };
  await engine.call("prepare", small.devices, small.alerts);
  for (let round = 0; round < warmUpRounds; round += 1) await measureOnce(engine, small);
  await engine.call("prepare", scenario.devices, scenario.alerts);
}

async function measure(engine, builds) {
  const scenarios = counts.map((devices) => ({
    devices,
    alerts: Math.min(200, devices),
    pages,
  }));
  if (pages.includes("alerts")) {
    scenarios.push({ devices: Math.max(...counts), alerts: floodAlerts, pages: ["alerts"] });
  }
  const rows = [];
  for (const scenario of scenarios) {
    /** figure name → build index → values */
    const samples = {};
    // The builds take turns run by run (each freshly loaded and warmed up, so that no figure
    // includes compiling the page's code), and drift of the machine touches both alike.
    for (let run = 0; run < runs; run += 1) {
      for (let turn = 0; turn < builds.length; turn += 1) {
        const index = (turn + run) % builds.length;
        if (builds.length > 1 || run === 0) await switchTo(engine, builds, index, scenario);
        const figures = await measureOnce(engine, scenario);
        for (const [name, ms] of Object.entries(figures)) {
          ((samples[name] ??= builds.map(() => []))[index] ??= []).push(ms);
        }
      }
    }
    for (const [name, perBuild] of Object.entries(samples)) {
      const row = { devices: scenario.devices, alerts: scenario.alerts, figure: name };
      const medians = perBuild.map(median);
      builds.forEach((variant, index) => (row[`${variant.name} ms`] = medians[index].toFixed(1)));
      if (builds.length === 2) row["current / baseline"] = (medians[0] / medians[1]).toFixed(2);
      rows.push(row);
    }
  }
  return rows;
}

rmSync(workDir, { recursive: true, force: true });
const builds = [await buildPage("current", repository)];
if (flags.baseline) {
  const revision = execFileSync("git", ["-C", repository, "rev-parse", "--short", flags.baseline], {
    encoding: "utf8",
  }).trim();
  builds.push(await buildPage(`baseline ${revision}`, baselineSource(flags.baseline)));
}

try {
  for (const name of engines) {
    const engine = name === "webkitgtk" ? await openWebKitGtk() : await openChromium();
    try {
      const rows = await measure(engine, builds);
      console.log(`\nMedians over ${runs} runs, ${engine.label}:`);
      console.table(rows);
    } finally {
      await engine.close();
    }
  }
} finally {
  for (const { server } of builds) await new Promise((done) => server.httpServer.close(done));
}
