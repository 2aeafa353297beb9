// Start-up, memory, the bridge's round trip and a response body's cost in the desktop shell, each
// beside a bare WebKitGTK window that loads the same embedded page (the same sign-in form), whose
// script message handler answers at once (the floor of a round trip) and which reads the same bodies
// with the engine's own fetch(); then the idle CPU, the alert poll's ticks and the memory of the shell
// signed in beside the same built client signed in in a bare WebKitGTK window and in Chromium
// (bench/idle-cpu.mjs). Both windows are started by WebKitWebDriver in automation mode, so both pay
// the same launch path. Run inside the headless session (see bench/README.md), after
// scripts/build.sh:
//
//   tests/support/session.sh node bench/shell-bench.mjs [runs=20] [calls=500] [idle-minutes=10]
//
// idle-minutes=0 leaves the idle part out.
//
// Starts: one start of each window first, not counted (the session's first start is the cold one),
// then `runs` pairs of starts, one of each window, the first of a pair changing from pair to pair.
// Every figure of a start is set beside the other window's in the same pair; the ratios are given
// as the median of the pairs with their range.
// The start stamp: the driver is given tessaline_exec_stamp as the binary, which writes the wall
// clock (nanoseconds) to a file and then execs the window's program in the same process (the
// shell's program is its launcher, which execs the shell in turn: that second exec is in every
// shell figure). From it to the page's load event (performance.timeOrigin + the navigation entry's
// loadEventStart) and to the sign-in form painted (the page's first contentful paint: before the
// form the page's root is empty; the form is checked to be in the page then). The page's clocks
// count whole milliseconds.
// Memory, read once the form is painted and again after the bodies: the proportional set size (Pss)
// of the window process and all its WebKit child processes (the headline: every shared page is
// divided among the processes that map it), and the peak (VmHWM) of the window process alone,
// which counts the shared WebKit library pages in full in both windows. Round trip: `calls`
// sequential calls per start, each stamped with the page's clock as it ends; as that clock counts
// whole milliseconds, a sample is the mean of 10 calls in a row, and the calls whose own time spans
// two clock steps or more (so more than 1 ms) are counted. Bodies of 1 and 4 MiB from a loopback
// server, read on the same page (the sign-in form): in the shell through the bridge and the HTTP
// service (`plugin:http|fetch`, `fetch_send`, every `fetch_read_body` until the end), in the bare
// window with fetch() and arrayBuffer() (its page's policy admits loopback HTTP, the server answers
// CORS); timed from the request to the last byte. The parts are named for what they are: the
// shell's `fetch_send` answers once the whole transfer has ended, so its part after it is the
// hand-over of a body already in the shell, while the bare window's part after the headers is the
// rest of the transfer.
// Every sample of every start goes to test-artifacts/bench/shell-starts.json, those of the idle
// part to test-artifacts/bench/shell-idle.json.

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { argumentsOrExit, positiveInteger, wholeNumber } from "./arguments.mjs";
import { measureIdle, printIdle } from "./idle-cpu.mjs";
import { recordLoad } from "./machine.mjs";
import { children, treePssMiB } from "./processes.mjs";
import {
  median,
  pairedRatios,
  percentile,
  placeOf,
  printTable,
  ratioSpread,
  spread,
  writtenAt,
} from "./table.mjs";
import { openSession, startWebDriver } from "../tests/support/webdriverClient.mjs";

const {
  runs,
  calls,
  "idle-minutes": idleMinutes,
} = argumentsOrExit("bench/shell-bench.mjs", {
  runs: positiveInteger(20),
  calls: positiveInteger(500),
  "idle-minutes": wholeNumber(10),
});
const buildDir = resolve(process.env.BUILD_DIR ?? "build");
const stampProgram = join(buildDir, "bench/tessaline_exec_stamp");
const timeout = 60_000;
const groupSize = 10;
const warmUpCalls = 50;
const bodySizes = [1, 4].map((mib) => mib * 1024 * 1024);
const bodyReads = 5;
const pageClockMs = 1; // WebKitGTK's page clock counts whole milliseconds
// Where the window's programs write their start marks (TESSALINE_START_MARKS, read by
// shell/framework/start_marks.cpp), in the benchmark's folder of the moment.
const marksFile = (stampDir) => join(stampDir, "start-marks");
// The phases of a start in their order, from the marks of the programs and the page's own times;
// each is named for what has happened when it is reached. A window that has no such phase leaves it
// empty.
const phases = [
  [
    "main",
    "main() entered: the program and the libraries it links loaded (the shell: after its launcher's exec)",
  ],
  ["services-registered", "the builder (invoke key, worker threads) and the four services made"],
  ["configuration", "the configuration built on its own thread"],
  ["display", "GTK started: the display connection"],
  ["theme", "the theme's dark variant chosen (GTK loads the theme, then its dark variant)"],
  ["web-context", "the web context: its persistent data directories, the asset scheme, the page extension"],
  ["window", "the window and its webview (the shell: icons, size hints, the start-up script)"],
  ["services-started", "the services started (the notification service's session bus connection)"],
  ["load-requested", "the start page requested and the window shown"],
  ["page-scripts-rebuilt", "the page scripts rebuilt with the notification server's answer"],
  ["time-origin", "the web process begins the navigation (the page's time origin)"],
  ["first-asset-answered", "the first asset answered (the start page)"],
  ["page-received", "the start page's last byte in the page"],
  ["content-loaded", "the page's script run (DOMContentLoaded ended)"],
  ["load-event", "the load event"],
  ["form-painted", "the sign-in form painted"],
];
const artifacts = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts", "bench");

// The bodies, every byte value in them, from a loopback server; its root is an empty page, so that
// the bare window can fetch them from the server's own origin.
const bodies = new Map(
  bodySizes.map((size) => [
    `/body/${size}`,
    Buffer.from(Array.from({ length: size }, (_, i) => (i * 7 + (i >> 9)) & 255)),
  ]),
);
const bodyServer = createHttpServer((req, res) => {
  if (req.url === "/")
    return res.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><title>bodies</title>");
  const body = bodies.get(req.url ?? "");
  if (!body) return res.writeHead(404).end();
  res
    .writeHead(200, {
      "content-type": "application/octet-stream",
      "cache-control": "no-store",
      "access-control-allow-origin": "*",
    })
    .end(body);
});
await new Promise((ok) => bodyServer.listen(0, "127.0.0.1", ok));
const bodyBase = `http://127.0.0.1:${bodyServer.address().port}`;

// Both read every body twice to warm up, then `reads` times, and answer per size the times from
// the request to the last byte (`whole`) and from the request to the moment `readOnce` names
// (`first`: the shell's fetch_send answered, the bare window's headers), so that `whole − first` is
// the part after it.
const readBodies = (readOnce) => `const [base, sizes, reads, done] = arguments;
  const readOnce = ${readOnce};
  (async () => { const out = {};
    for (const size of sizes) { out[size] = { whole: [], first: [] };
      for (let r = -2; r < reads; r++) {
        const t0 = performance.now();
        const { first, length } = await readOnce(base + "/body/" + size);
        const t2 = performance.now();
        if (length !== size) throw new Error("read " + length + " of " + size + " bytes");
        if (r >= 0) { out[size].whole.push(t2 - t0); out[size].first.push(first - t0); }
      } }
    return out; })().then(done, (e) => done({ error: String(e) }));`;

const variants = [
  {
    name: "shell",
    binary: join(buildDir, "shell/tessaline-control"),
    roundTrip: `() => window.__TESSALINE_BRIDGE__.invoke("plugin:app|version")`,
    bodies: readBodies(`async (url) => {
      const bridge = window.__TESSALINE_BRIDGE__;
      const rid = await bridge.invoke("plugin:http|fetch", { method: "GET", url, headers: [], body: null });
      const sent = await bridge.invoke("plugin:http|fetch_send", { rid });
      const first = performance.now(); let length = 0;
      for (;;) { const piece = await bridge.invoke("plugin:http|fetch_read_body", { rid: sent.rid });
        length += piece.data.length; if (piece.done) break; }
      return { first, length }; }`),
    parts: [
      "request → fetch_send answered: the request and the whole transfer",
      "fetch_send answered → last piece in the page: the hand-over of a body already in the shell",
    ],
  },
  {
    name: "bare WebKitGTK window",
    binary: join(buildDir, "bench/tessaline_bare_webview"),
    // A message of the bridge's form, and the answer read as the bridge reads it.
    roundTrip: `(() => { const handler = window.webkit.messageHandlers.bench;
      const text = JSON.stringify({ key: "k".repeat(64), cmd: "plugin:app|version", args: {} });
      return async () => JSON.parse(await handler.postMessage(text)); })()`,
    bodies: readBodies(`async (url) => {
      const response = await fetch(url, { cache: "no-store" });
      const first = performance.now();
      return { first, length: (await response.arrayBuffer()).byteLength }; }`),
    parts: [
      "request → response headers",
      "response headers → last byte: the rest of the transfer and arrayBuffer()",
    ],
  },
];

function peakKiB(pid) {
  try {
    return Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

// The page's times, once the load event has run and the first contentful paint is there: from its
// time origin (the navigation's start in the web process) to the start page's last byte, the end of
// DOMContentLoaded (the page's script has run), the load event and the paint.
const pageTimes = `const done = arguments[0];
  const report = () => {
    const navigation = performance.getEntriesByType("navigation")[0];
    const paint = performance.getEntriesByName("first-contentful-paint")[0];
    if (!navigation || navigation.loadEventStart === 0 || !paint) return false;
    done({ origin: performance.timeOrigin, response: navigation.responseEnd,
      contentLoaded: navigation.domContentLoadedEventEnd, load: navigation.loadEventStart,
      paint: paint.startTime, form: document.querySelector(".login-card") !== null });
    return true;
  };
  if (!report()) {
    new PerformanceObserver((list, observer) => { if (report()) observer.disconnect(); })
      .observe({ type: "paint", buffered: true });
    addEventListener("load", () => setTimeout(report, 0));
  }`;

// `calls` sequential calls of `once` after a warm-up, and the page's clock after each: the first
// value is the clock before the first call.
const timedCalls = (once) => `const [calls, warmUp, done] = arguments;
  const once = ${once};
  (async () => {
    for (let i = 0; i < warmUp; i++) await once();
    const stamps = [performance.now()];
    for (let i = 0; i < calls; i++) { await once(); stamps.push(performance.now()); }
    return stamps;
  })().then(done, (e) => done({ error: String(e) }));`;

/** Wall-clock milliseconds from a text of nanoseconds since the epoch (too many digits for a double). */
const nanosecondsText = (text) => Number(text.slice(0, -6)) + Number(text.slice(-6)) / 1e6;

/**
 * The start marks the window's program wrote (one "phase nanoseconds" line each, see
 * shell/framework/start_marks.hpp) as milliseconds after `stampMs`, by phase; the first of a phase
 * marked twice.
 */
function startMarks(file, stampMs) {
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch {
    return {};
  }
  const marks = {};
  for (const line of text.split("\n")) {
    const [phase, at] = line.trim().split(" ");
    if (phase && /^\d+$/.test(at ?? "") && !(phase in marks)) marks[phase] = nanosecondsText(at) - stampMs;
  }
  return marks;
}

/** One start of `variant` through the stamp program, with its figures. */
async function measure(variant, driver, stampDir) {
  const stampFile = join(stampDir, "stamp");
  rmSync(stampFile, { force: true });
  rmSync(marksFile(stampDir), { force: true });
  const window = await openSession(driver, stampProgram, [stampFile, variant.binary, "--automation"]);
  try {
    const page = await window.executeAsync(pageTimes);
    if (!page.form) throw new Error(`${variant.name}: the first contentful paint was not the sign-in form`);
    const app = children(driver.pid)[0];
    const windowPeakMiB = peakKiB(app) / 1024;
    const treePss = treePssMiB(app);
    const stampMs = nanosecondsText(readFileSync(stampFile, "utf8").trim());
    const fromExec = (pageTime) => page.origin + pageTime - stampMs;
    const result = {
      toLoadMs: fromExec(page.load),
      toFormMs: fromExec(page.paint),
      phases: {
        ...startMarks(marksFile(stampDir), stampMs),
        "time-origin": fromExec(0),
        "page-received": fromExec(page.response),
        "content-loaded": fromExec(page.contentLoaded),
        "load-event": fromExec(page.load),
        "form-painted": fromExec(page.paint),
      },
      paintedAfterLoad: page.paint > page.load,
      windowPeakMiB,
      treePssMiB: treePss,
    };
    const stamps = await window.executeAsync(timedCalls(variant.roundTrip), [calls, warmUpCalls]);
    if (stamps.error) throw new Error(`${variant.name}: ${stamps.error}`);
    result.groups = [];
    for (let i = 0; i + groupSize <= calls; i += groupSize) {
      result.groups.push((stamps[i + groupSize] - stamps[i]) / groupSize);
    }
    result.callsOver1Ms = stamps.slice(1).filter((t, i) => t - stamps[i] >= 2).length;
    result.meanMs = (stamps.at(-1) - stamps[0]) / calls;
    result.bodyReads = await window.executeAsync(variant.bodies, [bodyBase, bodySizes, bodyReads]);
    if (result.bodyReads.error) throw new Error(`${variant.name}: ${result.bodyReads.error}`);
    result.windowPeakAfterBodiesMiB = peakKiB(app) / 1024;
    result.treePssAfterBodiesMiB = treePssMiB(app);
    return result;
  } finally {
    await window.close();
  }
}

// --- printing ------------------------------------------------------------------------------------

const figure = (results, index, key) => results[index].map((r) => r[key]);
const mib = (size) => `${size / (1024 * 1024)} MiB`;

function printStarts(results) {
  const columns = [
    ["toLoadMs", "exec → load event ms"],
    ["toFormMs", "exec → sign-in form painted ms"],
  ];
  const rows = variants.map((variant, index) => ({
    window: variant.name,
    ...Object.fromEntries(
      columns.map(([key, label]) => [label, spread(figure(results, index, key), pageClockMs)]),
    ),
    "form painted after the load event": `${figure(results, index, "paintedAfterLoad").filter(Boolean).length} of ${runs}`,
  }));
  rows.push({
    window: "shell ÷ bare window, pair by pair",
    ...Object.fromEntries(
      columns.map(([key, label]) => [
        label,
        ratioSpread(pairedRatios(figure(results, 0, key), figure(results, 1, key), pageClockMs)),
      ]),
    ),
    "form painted after the load event": "—",
  });
  console.log(
    `\nStart-up, ${runs} ${runs === 1 ? "start" : "starts"} per window after one not counted, the windows ` +
      `taking turns; from the exec of the window's program. Medians (in brackets: lowest–highest ` +
      `start); the ratios pair each start with the other window's in the same pair:\n`,
  );
  printTable(rows);
}

function printPhases(results) {
  const at = (index, phase) => results[index].map((r) => r.phases[phase]);
  const rows = [];
  for (const [phase, label] of phases) {
    const [shell, bare] = [at(0, phase), at(1, phase)];
    const has = (values) => values.some(Number.isFinite);
    if (!has(shell) && !has(bare)) continue;
    const differences = shell.map((value, i) => value - bare[i]).filter(Number.isFinite);
    rows.push({
      phase: label,
      "shell ms": has(shell) ? spread(shell.filter(Number.isFinite), pageClockMs) : "—",
      "bare window ms": has(bare) ? spread(bare.filter(Number.isFinite), pageClockMs) : "—",
      "shell − bare window ms": differences.length
        ? spread(differences, pageClockMs, { sign: true, between: " to " })
        : "—",
    });
  }
  console.log(
    `\nThe same starts phase by phase: milliseconds from the exec of the window's program to each ` +
      `phase's end, the median of the starts (in brackets: lowest–highest), and the shell's lead or ` +
      `lag pair by pair; the programs mark their own phases (to the microsecond), the page its times ` +
      `(to the millisecond). Where a window has no such phase its column is empty:\n`,
  );
  printTable(rows);
}

function printMemory(results) {
  const kib = 1 / 1024;
  const columns = [
    ["treePssMiB", "all processes Pss at the form MiB"],
    ["treePssAfterBodiesMiB", "all processes Pss after the bodies MiB"],
    ["windowPeakMiB", "window process peak at the form MiB"],
    ["windowPeakAfterBodiesMiB", "window process peak after the bodies MiB"],
  ];
  const rows = variants.map((variant, index) => ({
    window: variant.name,
    ...Object.fromEntries(columns.map(([key, label]) => [label, spread(figure(results, index, key), kib)])),
  }));
  rows.push({
    window: "shell − bare window, pair by pair",
    ...Object.fromEntries(
      columns.map(([key, label]) => [
        label,
        spread(
          figure(results, 0, key).map((value, i) => value - figure(results, 1, key)[i]),
          kib,
          { sign: true, between: " to " },
        ),
      ]),
    ),
  });
  rows.push({
    window: "shell ÷ bare window, pair by pair",
    ...Object.fromEntries(
      columns.map(([key, label]) => [
        label,
        ratioSpread(pairedRatios(figure(results, 0, key), figure(results, 1, key), kib)),
      ]),
    ),
  });
  console.log(
    `\nMemory in the same starts, once the form is painted and again after the bodies below: the ` +
      `proportional set size (Pss) of the window's process and all its WebKit processes, and the peak ` +
      `(VmHWM) of the window's process alone, which counts every shared library page in full. ` +
      `Medians (in brackets: lowest–highest start):\n`,
  );
  printTable(rows);
}

function printRoundTrips(results) {
  const groupStepMs = pageClockMs / groupSize;
  const tripRows = variants.map((variant, index) => {
    const groups = results[index].flatMap((r) => r.groups);
    const over = results[index].reduce((sum, r) => sum + r.callsOver1Ms, 0);
    const tenths = (value) => (Number.isFinite(value) ? writtenAt(value, placeOf(groupStepMs)) : "—");
    return {
      "round trip": index === 0 ? "shell: the bridge (app version)" : "floor: bare window's handler",
      calls: calls * runs,
      "mean per call ms": spread(figure(results, index, "meanMs"), pageClockMs / calls),
      "median of 10-call means ms": tenths(median(groups)),
      "p95 of 10-call means ms": tenths(percentile(groups, 95)),
      "calls over 1 ms": `${over} (${writtenAt((100 * over) / (calls * runs), placeOf(100 / (calls * runs)))} %)`,
    };
  });
  tripRows.push({
    "round trip": "shell ÷ floor, pair by pair",
    calls: "—",
    "mean per call ms": ratioSpread(
      pairedRatios(figure(results, 0, "meanMs"), figure(results, 1, "meanMs"), pageClockMs / calls),
    ),
    "median of 10-call means ms": "—",
    "p95 of 10-call means ms": "—",
    "calls over 1 ms": "—",
  });
  console.log(
    `\nRound trip (plugin:app|version in the shell), ${calls} sequential calls per start after ` +
      `${warmUpCalls} to warm up; the page's clock counts whole milliseconds, so single calls are not ` +
      `timed: the mean per call is that of a start's ${calls} calls (to ${pageClockMs / calls} ms), a sample ` +
      `the mean of ${groupSize} calls in a row (to ${groupStepMs} ms), and a call spanning two clock steps ` +
      `or more took more than 1 ms (mean per call: the median over the starts, in brackets ` +
      `lowest–highest start):\n`,
  );
  printTable(tripRows);
}

function printBodies(results) {
  const bodyRows = [];
  const partRows = [];
  for (const size of bodySizes) {
    const reads = (index, key) => results[index].flatMap((r) => r.bodyReads[size][key]);
    const after = (index) =>
      results[index].flatMap((r) =>
        r.bodyReads[size].whole.map((whole, i) => whole - r.bodyReads[size].first[i]),
      );
    const perStart = (index) => results[index].map((r) => median(r.bodyReads[size].whole));
    variants.forEach((variant, index) => {
      bodyRows.push({
        body: mib(size),
        window: index === 0 ? "shell: bridge and HTTP service" : "bare window: fetch() and arrayBuffer()",
        reads: reads(index, "whole").length,
        "request → last byte ms": spread(reads(index, "whole"), pageClockMs),
      });
      const [before, rest] = variant.parts;
      partRows.push(
        {
          body: mib(size),
          window: variant.name,
          part: before,
          ms: spread(reads(index, "first"), pageClockMs),
        },
        { body: mib(size), window: variant.name, part: rest, ms: spread(after(index), pageClockMs) },
      );
    });
    bodyRows.push({
      body: mib(size),
      window: "shell ÷ bare window, start by start (medians of its reads)",
      reads: "—",
      "request → last byte ms": ratioSpread(pairedRatios(perStart(0), perStart(1), pageClockMs)),
    });
  }
  console.log(
    `\nA response body from a loopback server, ${bodyReads} reads per size and start after two to warm ` +
      `up, in the same starts and on the same page; the page's clock counts whole milliseconds. Medians ` +
      `(in brackets: fastest–slowest read):\n`,
  );
  printTable(bodyRows);
  console.log(`\nThe same reads in two parts, each named for what it holds:\n`);
  printTable(partRows);
}

const load = recordLoad("shell benchmark");
const stampDir = mkdtempSync(join(tmpdir(), "tessaline-shell-bench-"));
// The driver passes its environment on to the windows it starts.
process.env.TESSALINE_START_MARKS = marksFile(stampDir);
const driver = await startWebDriver({ timeoutMs: timeout });
try {
  // One start of each, not counted; then pairs of starts, the first of a pair changing every pair.
  for (const variant of variants) await measure(variant, driver, stampDir);
  const results = variants.map(() => []);
  for (let i = 0; i < runs; i++) {
    for (let turn = 0; turn < variants.length; turn++) {
      const index = (turn + i) % variants.length;
      results[index].push(await measure(variants[index], driver, stampDir));
    }
  }
  printStarts(results);
  printPhases(results);
  printMemory(results);
  printRoundTrips(results);
  printBodies(results);
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(
    join(artifacts, "shell-starts.json"),
    JSON.stringify(
      variants.map((variant, index) => ({ window: variant.name, starts: results[index] })),
      null,
      1,
    ),
  );
  console.log(`\nEvery figure of every start: ${join(artifacts, "shell-starts.json")}`);
} finally {
  driver.close();
  bodyServer.close();
  rmSync(stampDir, { recursive: true, force: true });
}

delete process.env.TESSALINE_START_MARKS;
if (idleMinutes > 0) {
  const idle = await measureIdle({
    shellBinary: variants[0].binary,
    bareBinary: variants[1].binary,
    webOut: resolve(process.env.TESSALINE_WEB_OUT ?? join(buildDir, "web-dist")),
    minutes: idleMinutes,
    timeout,
  });
  printIdle(idle);
  // Every minute's CPU, every tick's cost and every Pss reading, for a closer look than the tables.
  writeFileSync(join(artifacts, "shell-idle.json"), JSON.stringify(idle, null, 1));
  console.log(`\nEvery minute, tick and reading of the idle part: ${join(artifacts, "shell-idle.json")}`);
}
load.end();
