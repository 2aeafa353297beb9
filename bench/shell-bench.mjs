// Start-up, memory, the bridge's round trip and a response body's cost in the desktop shell, each
// beside a bare WebKitGTK window that loads the same embedded page (the same sign-in form), whose
// script message handler answers at once (the floor of a round trip) and which reads the same bodies
// with the engine's own fetch(); then the idle CPU, the alert poll's ticks and the memory of the shell
// signed in beside the same built client signed in in a bare WebKitGTK window and in Chromium
// (bench/idle-cpu.mjs). Both windows are started by WebKitWebDriver in automation mode, so both pay
// the same launch path. Run inside the headless session (see the README's "Benchmarks"), after
// scripts/build.sh:
//
//   tests/support/session.sh node bench/shell-bench.mjs [runs=20] [calls=500] [idle-minutes=10]
//
// Starts: one start of each window first, not counted (the session's first start is the cold one),
// then `runs` pairs of starts, one of each window, the first of a pair changing from pair to pair.
// Every figure of a start is set beside the other window's in the same pair; the ratios are given
// as the median of the pairs with their range.
// The start stamp: the driver is given tessaline_exec_stamp as the binary, which writes the wall
// clock (nanoseconds) to a file and then execs the window's program in the same process. From it to
// the page's load event (performance.timeOrigin + the navigation entry's loadEventStart) and to the
// sign-in form painted (the page's first contentful paint: before the form the page's root is
// empty; the form is checked to be in the page then). The page's clocks count whole milliseconds.
// Memory, read once the form is painted: the peak (VmHWM) of the window process, and the
// proportional set size (Pss) of the window process and all its WebKit child processes. Round
// trip: `calls` sequential calls per start, each stamped with the page's clock as it ends; as that
// clock counts whole milliseconds, a sample is the mean of 10 calls in a row, and the calls whose own
// time spans two clock steps or more (so more than 1 ms) are counted. Bodies of 1 and 4 MiB from a
// loopback server: in the shell through the bridge and the HTTP service (`plugin:http|fetch`,
// `fetch_send`, every `fetch_read_body` until the end), in the bare window with fetch() and
// arrayBuffer() from a page of the server's own origin; timed from the request to the last byte
// and from the response's headers to the last byte.

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { argumentsOrExit, positiveInteger } from "./arguments.mjs";
import { measureIdle, printIdle } from "./idle-cpu.mjs";
import { recordLoad } from "./machine.mjs";
import { children, treePssMiB } from "./processes.mjs";
import { median, pairedRatios, printTable, ratioSpread, spread } from "./table.mjs";
import { openSession, startWebDriver } from "../tests/support/webdriverClient.mjs";

const {
  runs,
  calls,
  "idle-minutes": idleMinutes,
} = argumentsOrExit("bench/shell-bench.mjs", {
  runs: positiveInteger(20),
  calls: positiveInteger(500),
  "idle-minutes": positiveInteger(10),
});
const buildDir = resolve(process.env.BUILD_DIR ?? "build");
const stampProgram = join(buildDir, "bench/tessaline_exec_stamp");
const timeout = 60_000;
const groupSize = 10;
const warmUpCalls = 50;
const bodySizes = [1, 4].map((mib) => mib * 1024 * 1024);
const bodyReads = 5;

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
  res.writeHead(200, { "content-type": "application/octet-stream", "cache-control": "no-store" }).end(body);
});
await new Promise((ok) => bodyServer.listen(0, "127.0.0.1", ok));
const bodyBase = `http://127.0.0.1:${bodyServer.address().port}`;

// Both read every body twice to warm up, then `reads` times, and answer per size the times from
// the request to the last byte (`whole`) and from the response's headers to the last byte (`body`).
const readBodies = (readOnce) => `const [base, sizes, reads, done] = arguments;
  const readOnce = ${readOnce};
  (async () => { const out = {};
    for (const size of sizes) { out[size] = { whole: [], body: [] };
      for (let r = -2; r < reads; r++) {
        const t0 = performance.now();
        const { headers, length } = await readOnce(base + "/body/" + size);
        const t2 = performance.now();
        if (length !== size) throw new Error("read " + length + " of " + size + " bytes");
        if (r >= 0) { out[size].whole.push(t2 - t0); out[size].body.push(t2 - headers); }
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
      const headers = performance.now(); let length = 0;
      for (;;) { const piece = await bridge.invoke("plugin:http|fetch_read_body", { rid: sent.rid });
        length += piece.data.length; if (piece.done) break; }
      return { headers, length }; }`),
  },
  {
    name: "bare WebKitGTK window",
    binary: join(buildDir, "bench/tessaline_bare_webview"),
    // A message of the bridge's form, and the answer read as the bridge reads it.
    roundTrip: `(() => { const handler = window.webkit.messageHandlers.bench;
      const text = JSON.stringify({ key: "k".repeat(64), cmd: "plugin:app|version", args: {} });
      return async () => JSON.parse(await handler.postMessage(text)); })()`,
    bodyPage: `${bodyBase}/`,
    bodies: readBodies(`async (url) => {
      const response = await fetch(url, { cache: "no-store" });
      const headers = performance.now();
      return { headers, length: (await response.arrayBuffer()).byteLength }; }`),
  },
];

function peakKiB(pid) {
  try {
    return Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

const percentile = (xs, p) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
// Milliseconds with three decimals; "—" where there is no figure (fewer calls than one group).
const msText = (value) => (Number.isFinite(value) ? value.toFixed(3) : "—");

// The page's times, once the load event has run and the first contentful paint is there.
const pageTimes = `const done = arguments[0];
  const report = () => {
    const navigation = performance.getEntriesByType("navigation")[0];
    const paint = performance.getEntriesByName("first-contentful-paint")[0];
    if (!navigation || navigation.loadEventStart === 0 || !paint) return false;
    done({ origin: performance.timeOrigin, load: navigation.loadEventStart, paint: paint.startTime,
      form: document.querySelector(".login-card") !== null });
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

/** One start of `variant` through the stamp program, with its figures. */
async function measure(variant, driver, stampDir) {
  const stampFile = join(stampDir, "stamp");
  rmSync(stampFile, { force: true });
  const window = await openSession(driver, stampProgram, [stampFile, variant.binary, "--automation"]);
  try {
    const page = await window.executeAsync(pageTimes);
    if (!page.form) throw new Error(`${variant.name}: the first contentful paint was not the sign-in form`);
    const app = children(driver.pid)[0];
    const windowPeakMiB = peakKiB(app) / 1024;
    const treePss = treePssMiB(app);
    // Nanoseconds since the epoch, as a text: too many digits for a double, so split before dividing.
    const stampText = readFileSync(stampFile, "utf8").trim();
    const stampMs = Number(stampText.slice(0, -6)) + Number(stampText.slice(-6)) / 1e6;
    const result = {
      toLoadMs: page.origin + page.load - stampMs,
      toFormMs: page.origin + page.paint - stampMs,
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
    if (variant.bodyPage) await window.call("POST", "/url", { url: variant.bodyPage });
    result.bodyReads = await window.executeAsync(variant.bodies, [bodyBase, bodySizes, bodyReads]);
    if (result.bodyReads.error) throw new Error(`${variant.name}: ${result.bodyReads.error}`);
    return result;
  } finally {
    await window.close();
  }
}

const load = recordLoad("shell benchmark");
const driver = await startWebDriver({ timeoutMs: timeout });
const stampDir = mkdtempSync(join(tmpdir(), "tessaline-shell-bench-"));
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
  const figure = (index, key) => results[index].map((r) => r[key]);
  const startColumns = [
    ["toLoadMs", "exec → load event ms", 0],
    ["toFormMs", "exec → sign-in form painted ms", 0],
    ["windowPeakMiB", "window process peak MiB", 1],
    ["treePssMiB", "all processes Pss MiB", 1],
  ];
  const rows = variants.map((variant, index) => ({
    window: variant.name,
    ...Object.fromEntries(
      startColumns.map(([key, label, digits]) => [label, spread(figure(index, key), digits)]),
    ),
    "form painted after the load event": `${figure(index, "paintedAfterLoad").filter(Boolean).length} of ${runs}`,
  }));
  rows.push({
    window: "shell ÷ bare window, pair by pair",
    ...Object.fromEntries(
      startColumns.map(([key, label]) => [label, ratioSpread(pairedRatios(figure(0, key), figure(1, key)))]),
    ),
    "form painted after the load event": "—",
  });
  console.log(
    `\nStart-up, ${runs} ${runs === 1 ? "start" : "starts"} per window after one not counted, the windows ` +
      `taking turns; from the exec of the window's program; memory read once the form is painted. ` +
      `Medians (in brackets: lowest–highest start); the ratios pair each start with the other ` +
      `window's in the same pair:\n`,
  );
  printTable(rows);

  const tripRows = variants.map((variant, index) => {
    const groups = results[index].flatMap((r) => r.groups);
    const over = results[index].reduce((sum, r) => sum + r.callsOver1Ms, 0);
    return {
      "round trip": index === 0 ? "shell: the bridge (app version)" : "floor: bare window's handler",
      calls: calls * runs,
      "mean per call ms": spread(figure(index, "meanMs"), 3),
      "median of 10-call means ms": msText(median(groups)),
      "p95 of 10-call means ms": msText(percentile(groups, 95)),
      "calls over 1 ms": `${over} (${((100 * over) / (calls * runs)).toFixed(2)} %)`,
    };
  });
  tripRows.push({
    "round trip": "shell ÷ floor, pair by pair",
    calls: "—",
    "mean per call ms": ratioSpread(pairedRatios(figure(0, "meanMs"), figure(1, "meanMs"))),
    "median of 10-call means ms": "—",
    "p95 of 10-call means ms": "—",
    "calls over 1 ms": "—",
  });
  console.log(
    `\nRound trip (plugin:app|version in the shell), ${calls} sequential calls per start after ` +
      `${warmUpCalls} to warm up; the page's clock counts whole milliseconds, so single calls are not ` +
      `timed: a sample is the mean of ${groupSize} calls in a row, and a call spanning two clock steps ` +
      `or more took more than 1 ms (mean per call: the median over the starts, in brackets ` +
      `lowest–highest start):\n`,
  );
  printTable(tripRows);

  const bodyRows = [];
  for (const size of bodySizes) {
    const reads = (index, part) => results[index].flatMap((r) => r.bodyReads[size][part]);
    const perStart = (index, part) => results[index].map((r) => median(r.bodyReads[size][part]));
    const mib = `${size / (1024 * 1024)} MiB`;
    variants.forEach((variant, index) =>
      bodyRows.push({
        body: mib,
        window: index === 0 ? "shell: bridge and HTTP service" : "bare window: fetch() and arrayBuffer()",
        reads: reads(index, "whole").length,
        "request → last byte ms": spread(reads(index, "whole"), 0),
        "headers → last byte ms": spread(reads(index, "body"), 0),
      }),
    );
    bodyRows.push({
      body: mib,
      window: "shell ÷ bare window, start by start (medians of its reads)",
      reads: "—",
      "request → last byte ms": ratioSpread(pairedRatios(perStart(0, "whole"), perStart(1, "whole"))),
      "headers → last byte ms": ratioSpread(pairedRatios(perStart(0, "body"), perStart(1, "body"))),
    });
  }
  console.log(
    `\nA response body from a loopback server, ${bodyReads} reads per size and start after two to warm ` +
      `up, in the same starts; the page's clock counts whole milliseconds. Medians (in brackets: ` +
      `fastest–slowest read):\n`,
  );
  printTable(bodyRows);
} finally {
  driver.close();
  bodyServer.close();
  rmSync(stampDir, { recursive: true, force: true });
}

const idle = await measureIdle({
  shellBinary: variants[0].binary,
  bareBinary: variants[1].binary,
  webOut: resolve(process.env.TESSALINE_WEB_OUT ?? join(buildDir, "web-dist")),
  minutes: idleMinutes,
  timeout,
});
printIdle(idle);
// Every minute's CPU, every tick's cost and every Pss reading, for a closer look than the tables.
const artifacts = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts", "bench");
mkdirSync(artifacts, { recursive: true });
writeFileSync(join(artifacts, "shell-idle.json"), JSON.stringify(idle, null, 1));
console.log(`\nEvery minute, tick and reading of the idle part: ${join(artifacts, "shell-idle.json")}`);
load.end();
