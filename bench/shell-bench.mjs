// Start-up, memory and the bridge's round trip of the desktop shell beside a bare WebKitGTK window
// that loads the same embedded page (the same sign-in form) and whose script message handler answers
// at once (the floor of a round trip), and the bridge's cost for a response body of 1 and 4 MiB.
// Both windows are started by WebKitWebDriver in automation mode, so both pay the same launch path,
// and they take turns start by start. Run inside the headless session (see the README's
// "Benchmarks"), after scripts/build.sh:
//
//   tests/support/session.sh node bench/shell-bench.mjs [runs=5] [calls=2000] [idle-minutes=3]
//
// The start stamp: the driver is given tessaline_exec_stamp as the binary, which writes the wall
// clock (nanoseconds) to a file and then execs the window's program in the same process. From it to
// the page's load event (performance.timeOrigin + the navigation entry's loadEventStart) and to the
// sign-in form painted (the page's first contentful paint: before the form the page's root is
// empty; the form is checked to be in the page then). The page's clocks count whole milliseconds.
// Peak memory: VmHWM of the window process, and summed over it and its WebKit child processes,
// read after the paint. Round trip: `calls` sequential calls per start, each stamped with the page's
// clock as it ends; as that clock counts whole milliseconds, a sample is the mean of 10 calls in a
// row, and the calls whose own time spans two clock steps or more (so more than 1 ms) are counted.
// Body cost: the time the page takes to read a body that the HTTP service already holds (every
// fetch_read_body until the end), from a loopback server, median of several reads. Then, over the
// same minutes, the idle CPU of the shell signed in on the dashboard beside the bare window, and the
// web process's CPU for one alert-poll tick in the shell beside Chromium's (bench/idle-cpu.mjs).

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { argumentsOrExit, positiveInteger } from "./arguments.mjs";
import { measureIdle } from "./idle-cpu.mjs";
import { children, tree } from "./processes.mjs";
import { median, printTable, ratio, spread } from "./table.mjs";
import { openSession, startWebDriver } from "./webdriver.mjs";

const {
  runs,
  calls,
  "idle-minutes": idleMinutes,
} = argumentsOrExit("bench/shell-bench.mjs", {
  runs: positiveInteger(5),
  calls: positiveInteger(2000),
  "idle-minutes": positiveInteger(3),
});
const buildDir = resolve(process.env.BUILD_DIR ?? "build");
const stampProgram = join(buildDir, "bench/tessaline_exec_stamp");
const variants = [
  {
    name: "shell",
    binary: join(buildDir, "shell/tessaline-control"),
    roundTrip: `() => window.__TESSALINE_BRIDGE__.invoke("plugin:app|version")`,
  },
  {
    name: "bare WebKitGTK window",
    binary: join(buildDir, "bench/tessaline_bare_webview"),
    // A message of the bridge's form, and the answer read as the bridge reads it.
    roundTrip: `(() => { const handler = window.webkit.messageHandlers.bench;
      const text = JSON.stringify({ key: "k".repeat(64), cmd: "plugin:app|version", args: {} });
      return async () => JSON.parse(await handler.postMessage(text)); })()`,
  },
];
const timeout = 60_000;
const groupSize = 10;
const warmUpCalls = 50;
const bodySizes = [1, 4].map((mib) => mib * 1024 * 1024);
const bodyReads = 15;

// The bodies, every byte value in them, from a loopback server.
const bodies = new Map(
  bodySizes.map((size) => [
    `/body/${size}`,
    Buffer.from(Array.from({ length: size }, (_, i) => (i * 7 + (i >> 9)) & 255)),
  ]),
);
const bodyServer = createHttpServer((req, res) => {
  const body = bodies.get(req.url ?? "");
  if (!body) return res.writeHead(404).end();
  res.writeHead(200, { "content-type": "application/octet-stream" }).end(body);
});
await new Promise((ok) => bodyServer.listen(0, "127.0.0.1", ok));
const bodyBase = `http://127.0.0.1:${bodyServer.address().port}`;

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

const bodyCost = `const [base, sizes, reads, done] = arguments;
  const bridge = window.__TESSALINE_BRIDGE__;
  (async () => { const out = {};
    for (const size of sizes) { out[size] = [];
      for (let r = -2; r < reads; r++) { // two reads to warm up, not counted
        const rid = await bridge.invoke("plugin:http|fetch", { method: "GET", url: base + "/body/" + size, headers: [], body: null });
        const sent = await bridge.invoke("plugin:http|fetch_send", { rid });
        const t = performance.now(); let length = 0;
        for (;;) { const piece = await bridge.invoke("plugin:http|fetch_read_body", { rid: sent.rid });
          length += piece.data.length; if (piece.done) break; }
        if (length !== size) throw new Error("read " + length + " of " + size + " bytes");
        if (r >= 0) out[size].push(performance.now() - t);
      } }
    return out; })().then(done, (e) => done({ error: String(e) }));`;

/** One start of `variant` through the stamp program, with its figures. */
async function measure(variant, driver, stampDir) {
  const stampFile = join(stampDir, "stamp");
  rmSync(stampFile, { force: true });
  const window = await openSession(driver, stampProgram, [stampFile, variant.binary, "--automation"]);
  try {
    const page = await window.executeAsync(pageTimes);
    if (!page.form) throw new Error(`${variant.name}: the first contentful paint was not the sign-in form`);
    // Nanoseconds since the epoch, as a text: too many digits for a double, so split before dividing.
    const stampText = readFileSync(stampFile, "utf8").trim();
    const stampMs = Number(stampText.slice(0, -6)) + Number(stampText.slice(-6)) / 1e6;
    const app = children(driver.pid)[0];
    const result = {
      toLoadMs: page.origin + page.load - stampMs,
      toFormMs: page.origin + page.paint - stampMs,
      paintedAfterLoad: page.paint > page.load,
      windowPeakMiB: peakKiB(app) / 1024,
      totalPeakMiB: tree(app).reduce((sum, p) => sum + peakKiB(p), 0) / 1024,
    };
    const stamps = await window.executeAsync(timedCalls(variant.roundTrip), [calls, warmUpCalls]);
    if (stamps.error) throw new Error(`${variant.name}: ${stamps.error}`);
    result.groups = [];
    for (let i = 0; i + groupSize <= calls; i += groupSize) {
      result.groups.push((stamps[i + groupSize] - stamps[i]) / groupSize);
    }
    result.callsOver1Ms = stamps.slice(1).filter((t, i) => t - stamps[i] >= 2).length;
    result.meanMs = (stamps.at(-1) - stamps[0]) / calls;
    if (variant.name === "shell") {
      result.bodyReads = await window.executeAsync(bodyCost, [bodyBase, bodySizes, bodyReads]);
      if (result.bodyReads.error) throw new Error(result.bodyReads.error);
    }
    return result;
  } finally {
    await window.close();
  }
}

const driver = await startWebDriver(timeout);
const stampDir = mkdtempSync(join(tmpdir(), "tessaline-shell-bench-"));
try {
  // The variants take turns, start by start, the first one changing every run.
  const results = variants.map(() => []);
  for (let i = 0; i < runs; i++) {
    for (let turn = 0; turn < variants.length; turn++) {
      const index = (turn + i) % variants.length;
      results[index].push(await measure(variants[index], driver, stampDir));
    }
  }
  const figure = (index, key) => results[index].map((r) => r[key]);
  const rows = variants.map((variant, index) => ({
    window: variant.name,
    "exec → load event ms": spread(figure(index, "toLoadMs"), 0),
    "exec → sign-in form painted ms": spread(figure(index, "toFormMs"), 0),
    "painted after the load event": `${figure(index, "paintedAfterLoad").filter(Boolean).length} of ${runs}`,
    "window peak MiB": spread(figure(index, "windowPeakMiB")),
    "all processes peak MiB": spread(figure(index, "totalPeakMiB")),
  }));
  const shellOverBare = (key) => ratio(median(figure(0, key)) / median(figure(1, key)));
  rows.push({
    window: "shell ÷ bare window",
    "exec → load event ms": shellOverBare("toLoadMs"),
    "exec → sign-in form painted ms": shellOverBare("toFormMs"),
    "painted after the load event": "—",
    "window peak MiB": shellOverBare("windowPeakMiB"),
    "all processes peak MiB": shellOverBare("totalPeakMiB"),
  });
  console.log(
    `Start-up, ${runs === 1 ? "one start" : `medians of ${runs} starts (in brackets: fastest–slowest)`} ` +
      `per window, the windows taking turns; from the exec of the window's program:\n`,
  );
  printTable(rows);

  const tripRows = variants.map((variant, index) => {
    const groups = results[index].flatMap((r) => r.groups);
    const over = results[index].reduce((sum, r) => sum + r.callsOver1Ms, 0);
    return {
      "round trip": index === 0 ? "shell: the bridge (app version)" : "floor: bare window's handler",
      calls: calls * runs,
      "mean ms": msText(median(figure(index, "meanMs"))),
      "median of 10-call means ms": msText(median(groups)),
      "p95 of 10-call means ms": msText(percentile(groups, 95)),
      "calls over 1 ms": `${over} (${((100 * over) / (calls * runs)).toFixed(2)} %)`,
    };
  });
  tripRows.push({
    "round trip": "shell ÷ floor",
    calls: "—",
    "mean ms": ratio(tripRows[0]["mean ms"] / tripRows[1]["mean ms"]),
    "median of 10-call means ms": ratio(
      tripRows[0]["median of 10-call means ms"] / tripRows[1]["median of 10-call means ms"],
    ),
    "p95 of 10-call means ms": ratio(
      tripRows[0]["p95 of 10-call means ms"] / tripRows[1]["p95 of 10-call means ms"],
    ),
    "calls over 1 ms": "—",
  });
  console.log(
    `\nRound trip (plugin:app|version in the shell), ${calls} sequential calls per start after ${warmUpCalls} to warm up; the page's clock ` +
      `counts whole milliseconds, so single calls are not timed: a sample is the mean of ${groupSize} ` +
      `calls in a row, and a call spanning two clock steps or more took more than 1 ms ` +
      `(mean: the median over the starts):\n`,
  );
  printTable(tripRows);

  const bodyRows = bodySizes.map((size) => {
    const reads = results[0].flatMap((r) => r.bodyReads[size]);
    const mib = size / (1024 * 1024);
    return {
      body: `${mib} MiB`,
      reads: reads.length,
      "median ms": median(reads).toFixed(1),
      "ms per MiB": (median(reads) / mib).toFixed(1),
    };
  });
  console.log(`\nThe bridge's cost of a response body the HTTP service already holds, in the shell:\n`);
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
const cpuSeconds = (ms) => (ms / 1000).toFixed(3);
console.log(
  `\nidle, ${idle.minutes.toFixed(1)} minutes: CPU-seconds per minute, shell signed in on the dashboard ` +
    `${cpuSeconds(idle.idle.shell)} (its web process ${cpuSeconds(idle.idle.web)}), bare window on its ` +
    `start page ${cpuSeconds(idle.idle.bare)}, ratio ${(idle.idle.shell / idle.idle.bare).toFixed(1)}`,
);
const tick = (figure) =>
  `median ${figure.median.toFixed(0)} ms (${figure.count} ticks; ` +
  `${cpuSeconds(figure.baselinePerMinute)} s per minute between ticks)`;
console.log(
  `alert-poll tick, same minutes: web process CPU per tick, shell ${tick(idle.ticks.shell)}, ` +
    `Chromium's renderer ${tick(idle.ticks.chromium)}, ratio ` +
    `${(idle.ticks.shell.median / idle.ticks.chromium.median).toFixed(2)}; a bare WebKitGTK window on ` +
    `the browser deployment (the engine's own fetch, no bridge) ${tick(idle.ticks.bareSite)}`,
);
