// Render benchmark: the dashboard, the devices page, the alerts page, the remote-actions page and the
// reports page with generated workspaces of 100, 1,000 and 5,000 devices, in Debian's Chromium and in
// a bare WebKitGTK window (the engine of the desktop shell, driven by WebKitWebDriver). For each page
// it prints the median milliseconds, with the range over the runs, of the first render and of one
// interaction (a search keystroke on the devices page, a filter change on the alerts and
// remote-actions pages), each timed twice: to layout (React's commit plus the engine's style and
// layout, by the page's clock) and to the next painted frame (the first drawing of the X server after
// the change began, as tessaline_paint_watch sees it: no animation-frame callback in the page
// reliably comes after the frame reached the screen). Both engines draw real windows, each on an X
// display of its own so that neither covers the other (Chromium on a second Xvfb the benchmark
// starts), and take turns run by run; WebKitGTK ÷ Chromium pairs run with run. A last row shows the
// alerts page with 20,000 alerts, as from a backend that ignores the list limit. It prints numbers
// only; nothing here passes or fails.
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
import { cpSync, existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { argumentsOrExit, choices, positiveInteger, positiveIntegers, text } from "./arguments.mjs";
import { startDisplay, startPaintWatch } from "./display.mjs";
import { recordLoad } from "./machine.mjs";
import { pairedRatios, printTable, ratioSpread, spread } from "./table.mjs";
import { openSession, startWebDriver } from "../tests/support/webdriverClient.mjs";
import { chromiumFlags } from "../tests/support/chromiumFlags.mjs";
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
const paintWatch = resolve(buildDir, "bench/tessaline_paint_watch");
const viewport = { width: 1440, height: 900 };
const artifacts = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts", "bench");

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
// that cannot be seen) on a display of its own with a paint watch: `load` opens a build's page in
// it, `call` runs a `renderBench` function there.

async function waitForBench(isReady) {
  for (let attempt = 0; !(await isReady()); attempt += 1) {
    if (attempt > 300) throw new Error("the benchmark page did not load");
    await sleep(100);
  }
}

async function openChromium() {
  const display = await startDisplay();
  const closing = [display.close];
  try {
    const browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
      headless: false,
      env: { ...process.env, DISPLAY: display.name },
      args: [
        ...chromiumFlags,
        "--window-position=0,0",
        `--window-size=${viewport.width},${viewport.height + 100}`,
      ],
    });
    closing.unshift(() => browser.close());
    const tab = await browser.newPage({ viewport });
    const watch = await startPaintWatch(paintWatch, display.name);
    closing.unshift(watch.close);
    return {
      name: "Chromium",
      label: `Chromium ${browser.version()}, a window under Xvfb, page ${viewport.width} × ${viewport.height}`,
      watch,
      load: async (url) => {
        await tab.goto(url);
        await waitForBench(() => tab.evaluate(() => "renderBench" in globalThis));
      },
      call: (name, ...args) =>
        tab.evaluate(([fn, values]) => globalThis.renderBench[fn](...values), [name, args]),
      close: async () => {
        for (const close of closing) await Promise.resolve(close());
      },
    };
  } catch (error) {
    for (const close of closing) await Promise.resolve(close());
    throw error;
  }
}

async function openWebKitGtk() {
  if (!existsSync(bareWindow)) throw new Error(`${bareWindow} is missing: run scripts/build.sh first`);
  if (!process.env.DISPLAY) throw new Error("no display: run inside tests/support/session.sh");
  const driver = await startWebDriver({ timeoutMs: 120_000 });
  let window;
  let watch;
  try {
    window = await openSession(driver, bareWindow);
    await window.call("POST", "/window/rect", viewport);
    watch = await startPaintWatch(paintWatch, process.env.DISPLAY);
  } catch (error) {
    await window?.close();
    driver.close();
    throw error;
  }
  const version = execFileSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();
  return {
    name: "WebKitGTK",
    label: `WebKitGTK ${version}, bare window under Xvfb, ${viewport.width} × ${viewport.height}`,
    watch,
    load: async (url) => {
      await window.call("POST", "/url", { url });
      await waitForBench(() => window.execute(`return "renderBench" in window;`));
    },
    call: (name, ...args) =>
      window.execute(`return window.renderBench[arguments[0]](...arguments[1]);`, [name, args]),
    close: async () => {
      watch.close();
      await window.close();
      driver.close();
    },
  };
}

/**
 * The step of the page's clock in milliseconds (1 for a clock of whole milliseconds), after checking
 * that the page's wall clock is the system's, which the paint stamps are given in.
 */
async function clockStep(engine) {
  const before = Date.now();
  const page = await engine.call("wallClock");
  const after = Date.now();
  if (page < before - 2 || page > after + 2) {
    throw new Error(
      `${engine.name}: the page's wall clock is ${(page - before).toFixed(1)} ms off the system's`,
    );
  }
  const step = await engine.call("clockStep");
  // The step as a power of ten, as the clocks give it (whole milliseconds, steps of 0.1 ms).
  return 10 ** Math.round(Math.log10(step));
}

/**
 * One timed change: waits until the display is still, runs `renderBench[name]` and then waits for
 * the next frame drawn once the change was laid out (no frame drawn before can show it: on a busy
 * machine an earlier frame may reach the screen late). Answers null when the page has no such control.
 */
async function timedChange(engine, name, ...args) {
  if (!(await engine.watch.quiet())) engine.restless += 1;
  const change = await engine.call(name, ...args);
  if (change === null) return null;
  const drawn = await engine.watch.firstAfter(change.start + change.layout);
  if (drawn === undefined) engine.unpainted += 1;
  return { layout: change.layout, painted: drawn === undefined ? null : drawn - change.start };
}

/**
 * Mounts a page and measures its first render, after the previous page had gone from the screen
 * (where there was one) and the display was still.
 */
async function firstRender(engine, page, devices, alerts) {
  const cleared = await engine.call("clear");
  await engine.watch.firstAfter(cleared.start + cleared.layout, 1000);
  return timedChange(engine, "firstRender", page, devices, alerts);
}

/** One run of every figure of a workspace in the page loaded, on the pages in `pages`. */
async function measureOnce(engine, scenario, pages) {
  const { devices, alerts } = scenario;
  const figures = {};
  const measured = (name, figure) => {
    if (figure !== null) figures[name] = figure;
  };
  if (pages.includes("overview")) {
    measured("dashboard: first render", await firstRender(engine, "overview", devices, alerts));
  }
  if (pages.includes("devices")) {
    measured("devices: first render", await firstRender(engine, "devices", devices, alerts));
    // "1" matches a part of the generated names, so the list shrinks but does not empty.
    measured("devices: search keystroke", await timedChange(engine, "keystroke", "1"));
  }
  if (pages.includes("alerts")) {
    measured("alerts: first render", await firstRender(engine, "alerts", devices, alerts));
    measured("alerts: filter change", await timedChange(engine, "filter", "Alle"));
  }
  if (pages.includes("actions")) {
    measured("remote actions: first render", await firstRender(engine, "actions", devices, alerts));
    measured("remote actions: filter change", await timedChange(engine, "filter", "Aktiv"));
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
  const known = (engine.pages ??= {});
  known[index] ??= await engine.call("pages");
  builds[index].pages ??= known[index];
  const present = scenario.pages.filter((page) => known[index].includes(page));
  const small = { devices: 100, alerts: 100 };
  await engine.call("prepare", small.devices, small.alerts);
  for (let round = 0; round < warmUpRounds; round += 1) await measureOnce(engine, small, present);
  await engine.call("prepare", scenario.devices, scenario.alerts);
  return present;
}

/** The column of an engine's figures for one build (named only where there are two). */
const columnOf = (engine, variant) =>
  variant.name === "current" && !baseline ? `${engine.name} ms` : `${engine.name} ${variant.name} ms`;

const measures = [
  ["layout", "layout"],
  ["painted", "painted frame"],
];
/** The clock step of a figure: the page's clock to layout, the X server's whole milliseconds to the frame. */
const stepOf = (engine, key) => (key === "layout" ? engine.clockStep : 1);

/**
 * Every scenario in every engine and build: the engines take turns run by run (the first changing
 * every run), and within an engine the builds do. Answers the table's rows.
 */
async function measure(engines, builds) {
  const scenarios = counts.map((devices) => ({
    devices,
    alerts: Math.min(200, devices),
    pages,
  }));
  if (pages.includes("alerts")) {
    scenarios.push({ devices: Math.max(...counts), alerts: floodAlerts, pages: ["alerts"] });
  }
  const rows = [];
  const everySample = [];
  for (const scenario of scenarios) {
    /** figure name → engine index → build index → run → { layout, painted } */
    const samples = {};
    const present = engines.map(() => []);
    for (let run = 0; run < runs; run += 1) {
      for (let engineTurn = 0; engineTurn < engines.length; engineTurn += 1) {
        const e = (engineTurn + run) % engines.length;
        const engine = engines[e];
        // The builds take turns run by run (each freshly loaded and warmed up, so that no figure
        // includes compiling the page's code), and drift of the machine touches both alike.
        for (let turn = 0; turn < builds.length; turn += 1) {
          const b = (turn + run) % builds.length;
          if (builds.length > 1 || run === 0) present[e][b] = await switchTo(engine, builds, b, scenario);
          const figures = await measureOnce(engine, scenario, present[e][b]);
          for (const [name, figure] of Object.entries(figures)) {
            const byEngine = (samples[name] ??= engines.map(() => builds.map(() => [])));
            byEngine[e][b][run] = figure;
          }
        }
      }
    }
    if (Object.keys(samples).length === 0) throw new Error("no figure was measured");
    for (const [name, byEngine] of Object.entries(samples)) {
      for (const [key, until] of measures) {
        // Values by run (a missing run stays a hole, so that pairs stay runs), and the values alone.
        const byRun = (e, b) => Array.from({ length: runs }, (_, run) => byEngine[e][b][run]?.[key] ?? NaN);
        const values = (e, b) => byRun(e, b).filter(Number.isFinite);
        const row = { devices: scenario.devices, alerts: scenario.alerts, figure: name, until };
        engines.forEach((engine, e) =>
          builds.forEach((variant, b) => {
            row[columnOf(engine, variant)] = spread(values(e, b), stepOf(engine, key));
          }),
        );
        if (engines.length === 2) {
          row[`${engines[1].name} ÷ ${engines[0].name}`] = ratioSpread(
            pairedRatios(byRun(1, 0), byRun(0, 0), stepOf(engines[1], key), stepOf(engines[0], key)),
          );
        }
        if (builds.length === 2) {
          engines.forEach((engine, e) => {
            row[`${engine.name} current ÷ baseline`] = ratioSpread(
              pairedRatios(byRun(e, 0), byRun(e, 1), stepOf(engine, key)),
            );
          });
        }
        rows.push(row);
      }
      everySample.push({
        devices: scenario.devices,
        alerts: scenario.alerts,
        figure: name,
        // engine → build → run → { layout, painted } (null where a run gave no figure)
        runs: Object.fromEntries(
          engines.map((engine, e) => [
            engine.name,
            Object.fromEntries(
              builds.map((variant, b) => [
                variant.name,
                Array.from({ length: runs }, (_, run) => byEngine[e][b][run] ?? null),
              ]),
            ),
          ]),
        ),
      });
    }
  }
  return { rows, everySample };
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
function leftOut(variant, rows, engines) {
  const missingPages = pages.filter((page) => !variant.pages.includes(page));
  const missingFigures = new Set(
    rows
      .filter(
        (row) =>
          engines.every((engine) => row[columnOf(engine, variant)] === "—") &&
          variant.pages.includes(figurePage(row.figure)),
      )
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

const load = recordLoad("render benchmark");
rmSync(workDir, { recursive: true, force: true });
const builds = [await buildPage("current", repository)];
if (baseline) builds.push(await buildPage(`baseline ${baseline}`, baselineSource(baseline)));

const opened = [];
try {
  // Chromium first where both run, so that the ratio reads WebKitGTK ÷ Chromium.
  for (const name of ["chromium", "webkitgtk"].filter((engine) => engines.includes(engine))) {
    const engine = name === "webkitgtk" ? await openWebKitGtk() : await openChromium();
    opened.push(engine);
    await engine.load(builds[0].url);
    engine.clockStep = await clockStep(engine);
    engine.restless = 0;
    engine.unpainted = 0;
  }
  const { rows, everySample } = await measure(opened, builds);
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, "render.json"), JSON.stringify(everySample, null, 1));
  const over = runs === 1 ? "One run" : `Medians over ${runs} runs (in brackets: fastest–slowest run)`;
  console.log(
    `\n${over}, milliseconds, the engines taking turns run by run; to layout by the page's clock, to ` +
      `the painted frame by the X server's (whole milliseconds); ratios pair run with run:`,
  );
  for (const engine of opened) {
    const clock = engine.clockStep === 1 ? "whole milliseconds" : `steps of ${engine.clockStep} ms`;
    console.log(`- ${engine.label}; its page's clock counts ${clock}`);
  }
  console.log("");
  printTable(rows);
  for (const variant of builds) for (const note of leftOut(variant, rows, opened)) console.log(note);
  console.log(`\nEvery run of every figure: ${join(artifacts, "render.json")}`);
  for (const engine of opened) {
    if (engine.restless)
      console.log(`${engine.name}: ${engine.restless} changes began while its display was still drawing`);
    if (engine.unpainted)
      console.log(`${engine.name}: after ${engine.unpainted} changes no frame was drawn within 5 s`);
  }
} finally {
  for (const engine of opened) await engine.close();
  for (const { server } of builds) await new Promise((done) => server.httpServer.close(done));
}
load.end();
