// Render benchmark: the dashboard, the devices page, the alerts page, the remote-actions page and the
// reports page with generated workspaces of 100, 1,000 and 5,000 devices, in Debian's Chromium and in
// a bare WebKitGTK window (the engine of the desktop shell, driven by WebKitWebDriver). For each page
// it prints the median milliseconds, with the range over the runs, of the first render (React's
// commit plus the engine's style and layout) and of one interaction: a search keystroke on the
// devices page, a filter change on the alerts and remote-actions pages. A last row shows the alerts
// page with 20,000 alerts, as from a backend that ignores the list limit. It prints numbers only;
// nothing here passes or fails.
//
//   tests/support/session.sh node bench/render-bench.mjs [runs=7] [counts=100,1000,5000]
//       [engines=chromium,webkitgtk] [pages=overview,devices,alerts,actions,reports] [baseline=<revision>]
//
// With baseline=<revision> the same benchmark page is also built from the client of that revision
// and both are measured side by side in one run, runs interleaved; a page (or an interaction) that
// the revision does not have yet is measured for today's client only, and the output says which
// were left out. WebKitGTK needs the built bare window (scripts/build.sh) and a display (the
// session script provides one).

import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { resolve } from "node:path";
import { argumentsOrExit, choices, positiveInteger, positiveIntegers, text } from "./arguments.mjs";
import { median, printTable, ratio, spread } from "./table.mjs";
import { openSession, startWebDriver } from "./webdriver.mjs";
import { chromium } from "playwright-core";
import { build, preview } from "vite";

const repository = resolve(import.meta.dirname, "..");
const pageNames = {
  overview: "dashboard",
  devices: "devices page",
  alerts: "alerts page",
  actions: "remote-actions page",
  reports: "reports page",
};

/** The revision's short commit hash; refused when the repository has no such commit. */
function commitOf(revision) {
  try {
    return execFileSync(
      "git",
      ["-C", repository, "rev-parse", "--verify", "--quiet", "--short", `${revision}^{commit}`],
      {
        encoding: "utf8",
        stdio: ["ignore", "pipe", "ignore"],
      },
    ).trim();
  } catch {
    throw "a revision of this repository";
  }
}

const { runs, counts, engines, pages, baseline } = argumentsOrExit("bench/render-bench.mjs", {
  runs: positiveInteger(7),
  counts: positiveIntegers([100, 1000, 5000]),
  engines: choices(["chromium", "webkitgtk"]),
  pages: choices(Object.keys(pageNames)),
  baseline: text("<revision>", commitOf),
});
const floodAlerts = 20_000;
const warmUpRounds = 3;

const buildDir = resolve(repository, process.env.BUILD_DIR ?? "build");
const workDir = resolve(buildDir, "bench-render");
const bareWindow = resolve(buildDir, "bench/tessaline_bare_webview");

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
      await waitForBench(() => tab.evaluate(() => "renderBench" in globalThis));
    },
    call: (name, ...args) =>
      tab.evaluate(([fn, values]) => globalThis.renderBench[fn](...values), [name, args]),
    close: () => browser.close(),
  };
}

async function openWebKitGtk() {
  if (!existsSync(bareWindow)) throw new Error(`${bareWindow} is missing: run scripts/build.sh first`);
  if (!process.env.DISPLAY) throw new Error("no display: run inside tests/support/session.sh");
  const driver = await startWebDriver(120_000);
  let window;
  try {
    window = await openSession(driver, bareWindow);
    await window.call("POST", "/window/rect", { width: 1440, height: 900 });
  } catch (error) {
    driver.close();
    throw error;
  }
  const version = execFileSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();
  return {
    label: `WebKitGTK ${version}, bare window under Xvfb, 1440 × 900`,
    load: async (url) => {
      await window.call("POST", "/url", { url });
      await waitForBench(() => window.execute(`return "renderBench" in window;`));
    },
    call: (name, ...args) =>
      window.execute(`return window.renderBench[arguments[0]](...arguments[1]);`, [name, args]),
    close: async () => {
      await window.close();
      driver.close();
    },
  };
}

/** Mounts a page and measures its first render, after the previous page had gone and the engine had a moment to itself. */
async function firstRender(engine, page, devices, alerts) {
  await engine.call("clear");
  await new Promise((done) => setTimeout(done, 50));
  return engine.call("firstRender", page, devices, alerts);
}

/** One run of every figure of a workspace in the page loaded, on the pages in `pages`. */
async function measureOnce(engine, scenario, pages) {
  const { devices, alerts } = scenario;
  const figures = {};
  const measured = (name, ms) => {
    if (ms !== null) figures[name] = ms;
  };
  if (pages.includes("overview")) {
    measured("dashboard: first render", await firstRender(engine, "overview", devices, alerts));
  }
  if (pages.includes("devices")) {
    measured("devices: first render", await firstRender(engine, "devices", devices, alerts));
    // "1" matches a part of the generated names, so the list shrinks but does not empty.
    measured("devices: search keystroke", (await engine.call("keystroke", "1"))?.ms ?? null);
  }
  if (pages.includes("alerts")) {
    measured("alerts: first render", await firstRender(engine, "alerts", devices, alerts));
    measured("alerts: filter change", (await engine.call("filter", "Alle"))?.ms ?? null);
  }
  if (pages.includes("actions")) {
    measured("remote actions: first render", await firstRender(engine, "actions", devices, alerts));
    measured("remote actions: filter change", (await engine.call("filter", "Aktiv"))?.ms ?? null);
  }
  if (pages.includes("reports")) {
    measured("reports: first render", await firstRender(engine, "reports", devices, alerts));
  }
  return figures;
}

/**
 * Opens build `index`, learns which of the scenario's pages it has, warms those up on a small
 * workspace (the engine compiles the same code whatever the size) and generates the scenario's
 * workspace. Answers the pages to measure.
 */
async function switchTo(engine, builds, index, scenario) {
  await engine.load(builds[index].url);
  builds[index].pages ??= await engine.call("pages");
  const present = scenario.pages.filter((page) => builds[index].pages.includes(page));
  const small = { devices: 100, alerts: 100 };
  await engine.call("prepare", small.devices, small.alerts);
  for (let round = 0; round < warmUpRounds; round += 1) await measureOnce(engine, small, present);
  await engine.call("prepare", scenario.devices, scenario.alerts);
  return present;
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
    const present = [];
    for (let run = 0; run < runs; run += 1) {
      for (let turn = 0; turn < builds.length; turn += 1) {
        const index = (turn + run) % builds.length;
        if (builds.length > 1 || run === 0) present[index] = await switchTo(engine, builds, index, scenario);
        const figures = await measureOnce(engine, scenario, present[index]);
        for (const [name, ms] of Object.entries(figures)) {
          ((samples[name] ??= builds.map(() => []))[index] ??= []).push(ms);
        }
      }
    }
    for (const [name, perBuild] of Object.entries(samples)) {
      const row = { devices: scenario.devices, alerts: scenario.alerts, figure: name };
      builds.forEach((variant, index) => (row[variant.name] = spread(perBuild[index])));
      if (builds.length === 2) {
        row["current / baseline"] =
          perBuild[0].length && perBuild[1].length ? ratio(median(perBuild[0]) / median(perBuild[1])) : "—";
      }
      rows.push(row);
    }
    if (Object.keys(samples).length === 0) throw new Error("no figure was measured");
  }
  return rows;
}

/** The page a figure belongs to, from its name ("devices: search keystroke" → devices). */
const figurePage = (figure) =>
  ({
    dashboard: "overview",
    devices: "devices",
    alerts: "alerts",
    "remote actions": "actions",
    reports: "reports",
  })[figure.split(":")[0]];

/** What a build left out: the requested pages it does not have, and figures its pages could not give. */
function leftOut(variant, rows) {
  const missingPages = pages.filter((page) => !variant.pages.includes(page));
  const missingFigures = new Set(
    rows
      .filter((row) => row[variant.name] === "—" && variant.pages.includes(figurePage(row.figure)))
      .map((row) => row.figure),
  );
  const notes = [];
  if (missingPages.length) {
    notes.push(`${variant.name} has no ${missingPages.map((page) => pageNames[page]).join(", ")}: left out`);
  }
  if (missingFigures.size) {
    notes.push(`${variant.name} lacks the control for ${[...missingFigures].join(", ")}: left out`);
  }
  return notes;
}

rmSync(workDir, { recursive: true, force: true });
const builds = [await buildPage("current", repository)];
if (baseline) builds.push(await buildPage(`baseline ${baseline}`, baselineSource(baseline)));

try {
  for (const name of engines) {
    const engine = name === "webkitgtk" ? await openWebKitGtk() : await openChromium();
    try {
      const rows = await measure(engine, builds);
      const over = runs === 1 ? "One run" : `Medians over ${runs} runs (in brackets: fastest–slowest run)`;
      console.log(`\n${over}, milliseconds, ${engine.label}:\n`);
      printTable(rows);
      for (const variant of builds) for (const note of leftOut(variant, rows)) console.log(note);
    } finally {
      await engine.close();
    }
  }
} finally {
  for (const { server } of builds) await new Promise((done) => server.httpServer.close(done));
}
