// Start-up, memory and bridge round trip of the desktop shell beside a bare WebKitGTK window that
// loads the same embedded page, and the bridge's cost for a response body of 1 and 4 MiB. Both are started by WebKitWebDriver in automation mode, so both pay
// the same launch path. Run inside the headless session (see the README's "Benchmarks"):
//
//   tests/support/session.sh node bench/shell-bench.mjs [runs=5] [calls=2000] [idle-minutes=3]
//
// Start to load event: from the process's start (/proc/<pid>/stat) to the page's load event
// (performance.timeOrigin + the navigation entry's loadEventStart). Peak memory: VmHWM of the window
// process, and summed over it and its WebKit child processes, read after the load. Body cost: the
// time the page takes to read a body that the HTTP service already holds (every fetch_read_body
// until the end), from a loopback server, median of several reads. Then, over the same minutes,
// the idle CPU of the shell signed in on the dashboard beside the bare window, and the web
// process's CPU for one alert-poll tick in the shell beside Chromium's (bench/idle-cpu.mjs).

import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { resolve } from "node:path";
import { measureIdle } from "./idle-cpu.mjs";
import { children, tree } from "./processes.mjs";
import { freePort, webdriverCall } from "./webdriver.mjs";

const buildDir = process.env.BUILD_DIR ?? "build";
const variants = [
  { name: "shell", binary: resolve(buildDir, "shell/tessaline-control") },
  { name: "bare WebKitGTK", binary: resolve(buildDir, "bench/tessaline_bare_webview") },
];
const runs = Number(process.argv[2] ?? 5);
const calls = Number(process.argv[3] ?? 2000);
const idleMinutes = Number(process.argv[4] ?? 3);
const timeout = 60_000;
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

const call = (base, method, path, body) => webdriverCall(base, method, path, body, timeout);

function peakKiB(pid) {
  try {
    return Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

const ticks = 100; // USER_HZ on Linux
const bootMs = Number(/btime (\d+)/.exec(readFileSync("/proc/stat", "utf8"))[1]) * 1000;
function startEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return bootMs + (Number(fields[19]) / ticks) * 1000;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) =>
  [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];

async function measure(variant, driver) {
  const session = await call(driver.base, "POST", "/session", {
    capabilities: {
      alwaysMatch: { "webkitgtk:browserOptions": { binary: variant.binary, args: ["--automation"] } },
    },
  });
  const path = `/session/${session.sessionId}`;
  try {
    const loadEpoch = await call(driver.base, "POST", `${path}/execute/async`, {
      script: `const done = arguments[0];
        const report = () => { const n = performance.getEntriesByType("navigation")[0];
          done(performance.timeOrigin + n.loadEventStart); };
        if (document.readyState === "complete") setTimeout(report, 0);
        else addEventListener("load", () => setTimeout(report, 0));`,
      args: [],
    });
    const app = children(driver.child.pid)[0];
    const processes = tree(app);
    const result = {
      startToLoadMs: loadEpoch - startEpochMs(app),
      windowPeakMiB: peakKiB(app) / 1024,
      totalPeakMiB: processes.reduce((sum, p) => sum + peakKiB(p), 0) / 1024,
    };
    if (variant.name === "shell") {
      // The page's clock is coarsened to whole milliseconds: time groups of ten calls and take each
      // group's mean per call as one sample.
      result.roundTrips = await call(driver.base, "POST", `${path}/execute/async`, {
        script: `const done = arguments[1]; const samples = [];
          (async () => { for (let i = 0; i < arguments[0] / 10; i++) { const t = performance.now();
            for (let j = 0; j < 10; j++) await window.__TESSALINE_BRIDGE__.invoke("plugin:app|version");
            samples.push((performance.now() - t) / 10); }
            done(samples); })();`,
        args: [calls],
      });
      result.bodyReads = await call(driver.base, "POST", `${path}/execute/async`, {
        script: `const [base, sizes, reads] = arguments; const done = arguments[3];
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
            return out; })().then(done, (e) => done({ error: String(e) }));`,
        args: [bodyBase, bodySizes, bodyReads],
      });
    }
    return result;
  } finally {
    await call(driver.base, "DELETE", path).catch(() => undefined);
  }
}

async function startDriver() {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore" });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      if ((await call(base, "GET", "/status")).ready) return { base, child };
    } catch {
      // Not listening yet.
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  child.kill();
  throw new Error("WebKitWebDriver did not start");
}

const driver = await startDriver();
try {
  const table = [];
  let trips = [];
  const reads = new Map(bodySizes.map((size) => [size, []]));
  for (const variant of variants) {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await measure(variant, driver));
    trips = trips.concat(results.flatMap((r) => r.roundTrips ?? []));
    for (const r of results) {
      if (!r.bodyReads) continue;
      if (r.bodyReads.error) throw new Error(r.bodyReads.error);
      for (const size of bodySizes) reads.get(size).push(...r.bodyReads[size]);
    }
    table.push({
      variant: variant.name,
      "start→load median ms": median(results.map((r) => r.startToLoadMs)).toFixed(0),
      "window peak MiB": median(results.map((r) => r.windowPeakMiB)).toFixed(1),
      "all processes peak MiB": median(results.map((r) => r.totalPeakMiB)).toFixed(1),
    });
  }
  const [shell, bare] = table;
  table.push({
    variant: "ratio shell / bare",
    "start→load median ms": (shell["start→load median ms"] / bare["start→load median ms"]).toFixed(2),
    "window peak MiB": (shell["window peak MiB"] / bare["window peak MiB"]).toFixed(2),
    "all processes peak MiB": (shell["all processes peak MiB"] / bare["all processes peak MiB"]).toFixed(2),
  });
  console.log(`runs per variant: ${runs}`);
  console.table(table);
  console.log(
    `bridge round trip of plugin:app|version, ${trips.length} samples of 10 calls: median ${median(trips).toFixed(3)} ms, ` +
      `p95 ${percentile(trips, 95).toFixed(3)} ms`,
  );
  for (const size of bodySizes) {
    const ms = median(reads.get(size));
    const mib = size / (1024 * 1024);
    console.log(
      `bridge body cost, ${mib} MiB body (${reads.get(size).length} reads): median ${ms.toFixed(1)} ms, ` +
        `${(ms / mib).toFixed(1)} ms per MiB`,
    );
  }
} finally {
  driver.child.kill();
  bodyServer.close();
}

const idle = await measureIdle({
  shellBinary: variants[0].binary,
  bareBinary: variants[1].binary,
  webOut: resolve(process.env.TESSALINE_WEB_OUT ?? resolve(buildDir, "web-dist")),
  minutes: idleMinutes,
  timeout,
});
const cpuSeconds = (ms) => (ms / 1000).toFixed(3);
console.log(
  `idle, ${idle.minutes.toFixed(1)} minutes: CPU-seconds per minute, shell signed in on the dashboard ` +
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
