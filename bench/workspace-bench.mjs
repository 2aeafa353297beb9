// Workspace loading through the desktop shell beside the browser deployment in Chromium, in one run:
// the owner signs in through the real form against the fake backend, whose organisation holds a
// generated fleet and which answers every API request after a fixed delay (a stand-in for a
// network's round trip). The time counted is the fake backend's own: from the arrival of the
// workspace's first request to the answer of its last. Beside both stands the floor that the delay
// sets: requests × delay ÷ the six connections that each client opens to one origin. Chromium runs
// twice: as a browser does (a fresh profile, so a CORS preflight before each API request, answered
// at once) and with web security off, so without preflights; the table counts them.
//
// Then one loopback HTTPS request's cost (the fake backend serving TLS under a throw-away authority)
// from the page of the desktop shell through the bridge and the shell's HTTP service, beside
// WebKitGTK's own fetch() in a bare window, and the shell's HTTP client called from C++ (no page, no
// bridge). The program trusts the system's certificate store alone, so both windows run in a
// private mount namespace in which the system store also holds the throw-away authority (this needs
// root or user namespaces). Numbers only: nothing here passes or fails. After scripts/build.sh:
//
//   tests/support/session.sh node bench/workspace-bench.mjs [runs=3] [counts=100,1000] [delay-ms=20]

import { setTimeout as sleep } from "node:timers/promises";
import { execFile, execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { startFakeBackend } from "../tests/backend/server.mjs";
import { argumentsOrExit, positiveInteger, positiveIntegers, wholeNumber } from "./arguments.mjs";
import { callTimes, lastGroupMeans } from "./call-marks.mjs";
import { serveWebBuild, startChromium, startShell, withTrust } from "./clients.mjs";
import { recordLoad } from "./machine.mjs";
import {
  median,
  pairedRatios,
  percentile,
  printTable,
  ratioOfMedians,
  ratioSpread,
  spread,
} from "./table.mjs";
import { openSession, startWebDriver } from "../tests/support/webdriverClient.mjs";

const {
  runs,
  counts,
  "delay-ms": delayMs,
} = argumentsOrExit("bench/workspace-bench.mjs", {
  runs: positiveInteger(3),
  counts: positiveIntegers([100, 1000]),
  "delay-ms": wholeNumber(20),
});
const buildDir = resolve(process.env.BUILD_DIR ?? "build");
const webOut = resolve(process.env.TESSALINE_WEB_OUT ?? join(buildDir, "web-dist"));
const shellBinary = join(buildDir, "shell/tessaline-control");
const bareWindow = join(buildDir, "bench/tessaline_bare_webview");
const httpBench = join(buildDir, "bench/tessaline_http_bench");
const artifacts = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts", "bench");
const timeout = 120_000;
// A thousand devices take tens of seconds to load, and minutes on a busy machine.
const workspaceTimeout = 600_000;
// Both clients keep at most six requests to one origin in flight (HTTP/1.1, one connection each).
const connections = 6;
// From the page: groups of this many sequential requests, each group's mean per request one sample
// (the engines' page clocks are coarse: WebKitGTK's counts whole milliseconds).
const groupSize = 10;
const groupsPerRun = 20;
const run = promisify(execFile);
const backendClockMs = 1; // the fake backend stamps with Date.now()
const pageClockMs = 1; // WebKitGTK's page clock counts whole milliseconds
const nativeClockMs = 0.001; // tessaline_http_bench writes microseconds
// Every sample of the run, written to test-artifacts/bench/workspace.json at the end.
const everySample = { workspace: [], requests: {} };
// The shell marks its bridge calls (TESSALINE_CALL_MARKS, shell/framework/start_marks.hpp) in this
// file, whose folder exists only while the request through the bridge is measured: the shell opens
// the file at its first call, so the shells of the workspace loads, started before, mark nothing.
const callMarksFolder = join(tmpdir(), `tessaline-call-marks-${process.pid}`);
const callMarksFile = join(callMarksFolder, "calls");
// The calls of one request through the bridge in their order, and the floors' calls after them, as
// the command and outcome that the shell marks them with.
const requestCalls = ["plugin:http|fetch ok", "plugin:http|fetch_send ok", "plugin:http|fetch_read_body ok"];
const floorCalls = ["plugin:app|version ok", "plugin:http|fetch_read_body failed"];

/**
 * Signs in and answers the workspace's load time as the backend saw it, its request count and the
 * CORS preflights sent with it.
 */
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
    preflights: backend.requests({ method: "OPTIONS" }).length,
  };
}

const firstOrg = (backend) => backend.db.organizations.keys().next().value;

// --- one request over loopback HTTPS, from the page ---------------------------------------------

// The page's side: `groupsPerRun` samples, each the mean of `groupSize` sequential requests for
// `url`, after ten requests that open the connection and warm up. `once` is one request; where it
// answers the times of its parts (an array of milliseconds), each sample also holds their means in
// `parts` (sums of whole-millisecond differences: their mean is right, though no single one is).
// `floors` are calls timed the same way after the requests, each call's samples in `floors`.
const timedRequests = (once, floors = []) => `const [url, groups, size, done] = arguments;
  const once = ${once};
  const floorCalls = [${floors.join(", ")}];
  (async () => {
    for (let i = 0; i < 10; i++) await once(url);
    const samples = [], parts = [], floors = [];
    for (let g = 0; g < groups; g++) {
      const t = performance.now();
      let sums = null;
      for (let i = 0; i < size; i++) {
        const times = await once(url);
        if (times) { sums ??= times.map(() => 0); times.forEach((ms, j) => (sums[j] += ms)); }
      }
      samples.push((performance.now() - t) / size);
      if (sums) parts.push(sums.map((ms) => ms / size));
    }
    for (const floor of floorCalls) {
      const floorSamples = [];
      for (let g = 0; g < groups; g++) {
        const t = performance.now();
        for (let i = 0; i < size; i++) await floor();
        floorSamples.push((performance.now() - t) / size);
      }
      floors.push(floorSamples);
    }
    return { samples, parts, floors };
  })().then(done, (e) => done({ error: String(e) }));`;

// As the client's shell wrapper sends a request: start, send, read the body to its end; the time of
// each call. The floors: the bridge's round trip for a command that does nothing (the app's
// version), and the same over the byte channel, the way fetch_read_body answers (a read of a handle
// that is not there, answered at once with its refusal).
const throughBridge = timedRequests(
  `async (url) => {
    const bridge = window.__TESSALINE_BRIDGE__;
    const t0 = performance.now();
    const rid = await bridge.invoke("plugin:http|fetch",
      { method: "GET", url, headers: [["accept", "application/json"]], body: null });
    const t1 = performance.now();
    const sent = await bridge.invoke("plugin:http|fetch_send", { rid });
    const t2 = performance.now();
    if (sent.status !== 200) throw new Error("status " + sent.status);
    let reads = 0;
    for (;;) { reads++; if ((await bridge.invoke("plugin:http|fetch_read_body", { rid: sent.rid })).done) break; }
    const t3 = performance.now();
    if (reads !== 1) throw new Error(reads + " reads of a small body");
    return [t1 - t0, t2 - t1, t3 - t2];
  }`,
  [
    `() => window.__TESSALINE_BRIDGE__.invoke("plugin:app|version")`,
    `() => window.__TESSALINE_BRIDGE__.invoke("plugin:http|fetch_read_body", { rid: 4294967295 })
      .then(() => { throw new Error("a read of no body answered"); }, () => {})`,
  ],
);

// The engine's own fetch, from a page of the same origin (no CORS).
const ownFetch = timedRequests(`async (url) => {
    const response = await fetch(url, { headers: { accept: "application/json" } });
    if (response.status !== 200) throw new Error("status " + response.status);
    await response.arrayBuffer();
  }`);

/**
 * The page figures of one window: its samples in milliseconds per request, with the means of the
 * request's parts and the floor's samples where the window's script has them; for the shell also
 * each call's time in the shell, sample by sample (`inShell`: the request's calls, then the floors').
 */
async function pageRequests(driver, variant, url, trust) {
  const { binary, args } = withTrust(variant.binary, trust);
  rmSync(callMarksFile, { force: true });
  const window = await openSession(driver, binary, args);
  try {
    if (variant.page) await window.call("POST", "/url", { url: variant.page });
    const samples = await window.executeAsync(variant.script, [url, groupsPerRun, groupSize]);
    if (samples.error) throw new Error(`${variant.name}: ${samples.error}`);
    if (variant.marksCalls) {
      let marks = {};
      try {
        marks = callTimes(readFileSync(callMarksFile, "utf8"));
      } catch {
        // No marks (a shell that does not write them): the account leaves the shell's side out.
      }
      samples.inShell = [...requestCalls, ...floorCalls].map((call) =>
        lastGroupMeans(marks[call], groupsPerRun, groupSize),
      );
    }
    return samples;
  } finally {
    await window.close();
  }
}

// --- the run ------------------------------------------------------------------------------------

/** The workspace load of every client and device count, beside the floor. */
async function workspaceLoads(driver) {
  const site = await serveWebBuild(webOut);
  const siteUrl = `http://127.0.0.1:${site.address().port}/`;
  const clients = [];
  const rows = [];
  try {
    clients.push({
      name: "shell",
      client: await startShell(shellBinary, { timeout, workspaceTimeout, driver }),
    });
    clients.push({ name: "Chromium", client: await startChromium(siteUrl, { workspaceTimeout }) });
    clients.push({
      name: "Chromium without CORS preflights",
      file: "chromium-without-preflights",
      client: await startChromium(siteUrl, { workspaceTimeout, withoutCors: true }),
    });
    for (const count of counts) {
      const backend = await startFakeBackend({
        deviceCount: count,
        requestDelayMs: delayMs,
        logLimit: 50_000,
      });
      const results = clients.map(() => []);
      try {
        // The clients take turns run by run, so that a drift of the machine touches all alike.
        for (let i = 0; i < runs; i++) {
          for (let turn = 0; turn < clients.length; turn++) {
            const index = (turn + i) % clients.length;
            const { name, file, client } = clients[index];
            results[index].push(await measure(client, backend));
            if (i === runs - 1) {
              await client.screenshot(
                join(artifacts, `workspace-${count}-${file ?? name.toLowerCase()}.png`),
              );
            }
            await client.leave();
          }
        }
      } finally {
        await backend.close();
      }
      everySample.workspace.push({
        devices: count,
        clients: clients.map(({ name }, index) => ({ client: name, runs: results[index] })),
      });
      const requests = median(results[0].map((r) => r.requests));
      const floor = (requests * delayMs) / connections;
      const shellTimes = results[0].map((r) => r.ms);
      const overFloor = (times) =>
        pairedRatios(
          times,
          times.map(() => floor),
          backendClockMs,
          0,
        );
      rows.push({
        devices: count,
        requests,
        client: `floor: requests × ${delayMs} ms ÷ ${connections} connections`,
        preflights: "—",
        ms: spread([floor], 1),
        "÷ floor": "1",
        "shell ÷ this": ratioSpread(overFloor(shellTimes)),
      });
      clients.forEach(({ name }, index) => {
        const times = results[index].map((r) => r.ms);
        rows.push({
          devices: count,
          requests: median(results[index].map((r) => r.requests)),
          client: name,
          preflights: median(results[index].map((r) => r.preflights)),
          ms: spread(times, backendClockMs),
          "÷ floor": ratioSpread(overFloor(times)),
          "shell ÷ this": index === 0 ? "1" : ratioSpread(pairedRatios(shellTimes, times, backendClockMs)),
        });
      });
    }
  } finally {
    for (const { client } of clients) await client.close();
    site.close();
  }
  console.log(
    `\nWorkspace load, ${runs === 1 ? "one run" : `medians of ${runs} runs (in brackets: fastest–slowest)`}, ` +
      `ms from the first request to the last answer as the fake backend saw them, ` +
      `every API request answered after ${delayMs} ms:\n`,
  );
  printTable(rows);
}

/**
 * One loopback HTTPS request from each page and from C++: the fake backend serves TLS with a
 * certificate of a throw-away authority, which the trust file adds to the system store.
 */
async function requestCosts(driver) {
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
    const url = `${backend.url}/__control/health`;
    const requestRows = [];
    try {
      const variants = [
        {
          name: "shell page → bridge → HTTP service",
          binary: shellBinary,
          script: throughBridge,
          marksCalls: true,
        },
        {
          name: "WebKitGTK's own fetch(), bare window",
          binary: bareWindow,
          page: url,
          script: ownFetch,
        },
      ];
      const samples = variants.map(() => []);
      const parts = variants.map(() => []);
      const floors = variants.map(() => []);
      const inShell = variants.map(() => []);
      const perRun = variants.map(() => []); // each run's median, so that the ratio pairs run with run
      let pageFailure;
      try {
        for (let i = 0; i < runs; i++) {
          for (let turn = 0; turn < variants.length; turn++) {
            const index = (turn + i) % variants.length;
            const run = await pageRequests(driver, variants[index], url, trust);
            samples[index].push(...run.samples);
            parts[index].push(...run.parts);
            run.floors.forEach((values, floor) => (floors[index][floor] ??= []).push(...values));
            run.inShell?.forEach((values, call) => (inShell[index][call] ??= []).push(...values));
            perRun[index].push(median(run.samples));
          }
        }
      } catch (error) {
        pageFailure = error instanceof Error ? error.message : String(error);
      }
      const groupStepMs = pageClockMs / groupSize;
      if (pageFailure) {
        console.log(`\nFrom the page: not measured (${pageFailure}).`);
      } else {
        variants.forEach((variant, index) => {
          everySample.requests[variant.name] = {
            samples: samples[index],
            parts: parts[index],
            floors: floors[index],
            ...(index === 0 ? { inShell: inShell[index] } : {}),
          };
          requestRows.push({
            client: variant.name,
            sample: `mean of ${groupSize}`,
            samples: samples[index].length,
            "median ms (fastest–slowest)": spread(samples[index], groupStepMs),
            "p95 ms": "—",
          });
        });
      }
      const { stdout } = await run(httpBench, [url, trust, "300"]);
      const native = JSON.parse(stdout);
      for (const [key, name] of [
        ["reused", "native HTTP client from C++, connection kept"],
        ["mainLoop", "the same, each answer handed to a main loop, as the HTTP service gets it"],
        ["fresh", "native HTTP client from C++, new connection each time"],
      ]) {
        everySample.requests[name] = native[key];
        requestRows.push({
          client: name,
          sample: "one request",
          samples: native[key].length,
          "median ms (fastest–slowest)": spread(native[key], nativeClockMs),
          "p95 ms": spread([percentile(native[key], 95)], nativeClockMs),
        });
      }
      console.log(
        `\nOne GET over loopback HTTPS (the fake backend with TLS), sequential: from the page (${runs} ` +
          `${runs === 1 ? "run" : "runs"} of ${groupsPerRun} samples per window, windows taking turns), ` +
          `and from C++ with no page and no bridge (connection, TLS session and CA store kept, or all new ` +
          `for every request):\n`,
      );
      printTable(requestRows);
      if (!pageFailure) {
        console.log(
          `\nbridge ÷ WebKitGTK's own fetch(): ${ratioOfMedians(samples[0], samples[1], groupStepMs)} ` +
            `(the ratio of the medians, in brackets its bounds from both medians' 95 % intervals); run by ` +
            `run ${ratioSpread(pairedRatios(perRun[0], perRun[1], groupStepMs))}`,
        );
        printCallAccount(samples[0], parts[0], floors[0], inShell[0], native);
      }
    } finally {
      await backend.close();
    }
  } finally {
    rmSync(tls, { recursive: true, force: true });
  }
}

/**
 * One request through the bridge call by call, from the page's samples (each a mean over
 * `groupSize` requests): each call as the page timed it, the part of it spent in the shell (from the
 * bridge's receiving the call to its answer, as the shell marks it) and the rest, between the page
 * and the shell (the message's way there, the answer's way back), sample by sample; beside them the
 * bridge's round trip with nothing to do, plain and over the byte channel (`floors`), and the HTTP
 * client's request from C++, its answer handed to a waiting thread or to a main loop as the HTTP
 * service gets it. `inShell` holds the shell's samples of the request's calls, then the floors'.
 */
function printCallAccount(whole, parts, floors, inShell, native) {
  const part = (index) => parts.map((sample) => sample[index]);
  const between = whole.map((ms, i) => ms - parts[i].reduce((sum, value) => sum + value, 0));
  const groupStepMs = pageClockMs / groupSize;
  const markStepMs = 0.001 / groupSize; // the shell marks to the nanosecond; a mean to better than 1 µs
  const shellOf = (index) => inShell[index] ?? [];
  const wholeInShell = whole.map((_, i) =>
    [0, 1, 2].reduce((sum, call) => sum + (shellOf(call)[i] ?? NaN), 0),
  );
  // Page minus shell, sample by sample: where the shell has no marks, nothing.
  const outside = (page, shell) =>
    shell.length === page.length ? page.map((ms, i) => ms - shell[i]).filter(Number.isFinite) : [];
  const row = (label, page, shell) => ({
    part: label,
    "from the page ms": spread(page, groupStepMs),
    "in the shell ms": shell ? spread(shell.filter(Number.isFinite), markStepMs) : "—",
    "between page and shell ms": shell ? spread(outside(page, shell), groupStepMs) : "—",
  });
  const rows = [
    row(
      "plugin:http|fetch: the request to the shell, handed to the HTTP thread, its handle back",
      part(0),
      shellOf(0),
    ),
    row(
      "plugin:http|fetch_send: to the shell, the wait for the transfer's end and its hand-off, the answer back",
      part(1),
      shellOf(1),
    ),
    row(
      "plugin:http|fetch_read_body, one read (the whole body): to the shell and the piece back over the byte channel",
      part(2),
      shellOf(2),
    ),
    row("the page's own steps between the calls", between, null),
    row("the whole request", whole, wholeInShell),
    row(
      "for comparison, in the same windows: the bridge's round trip with nothing to do (plugin:app|version)",
      floors[0] ?? [],
      shellOf(3),
    ),
    row(
      "for comparison: the byte channel's round trip with nothing to do (fetch_read_body of no handle, refused)",
      floors[1] ?? [],
      shellOf(4),
    ),
    {
      part: "for comparison: the HTTP client from C++, the answer handed to a waiting thread",
      "from the page ms": "—",
      "in the shell ms": spread(native.reused, nativeClockMs),
      "between page and shell ms": "—",
    },
    {
      part: "for comparison: the same, the answer handed to a main loop as the HTTP service gets it",
      "from the page ms": "—",
      "in the shell ms": spread(native.mainLoop, nativeClockMs),
      "between page and shell ms": "—",
    },
  ];
  console.log(
    `\nThe request through the bridge call by call: the mean of each call over the ${groupSize} requests of a ` +
      `sample, as the page timed it (its clock counts whole milliseconds; a mean of many differences is ` +
      `right where no single one is), the part of it in the shell (the bridge's receiving the call to ` +
      `its answer, as the shell marks it) and the rest, between the page and the shell (the message's ` +
      `way to the shell and the answer's way back through WebKit), sample by sample; the median of the ` +
      `samples (in brackets: lowest–highest):\n`,
  );
  printTable(rows);
}

execFileSync("mkdir", ["-p", artifacts]);
const load = recordLoad("workspace benchmark");
// The driver passes its environment on to the windows it starts.
process.env.TESSALINE_CALL_MARKS = callMarksFile;
const driver = await startWebDriver({ timeoutMs: timeout });
try {
  await workspaceLoads(driver);
  mkdirSync(callMarksFolder, { recursive: true });
  await requestCosts(driver);
} finally {
  driver.close();
  rmSync(callMarksFolder, { recursive: true, force: true });
}
writeFileSync(join(artifacts, "workspace.json"), JSON.stringify(everySample, null, 1));
console.log(`\nEvery run and sample: ${join(artifacts, "workspace.json")}`);
load.end();
