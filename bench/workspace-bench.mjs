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
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { startFakeBackend } from "../tests/backend/server.mjs";
import { argumentsOrExit, positiveInteger, positiveIntegers, wholeNumber } from "./arguments.mjs";
import { serveWebBuild, startChromium, startShell, withTrust } from "./clients.mjs";
import { recordLoad } from "./machine.mjs";
import { median, pairedRatios, printTable, ratio, ratioSpread, spread } from "./table.mjs";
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
const ms = (value) => value.toFixed(0);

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
// `url`, after ten requests that open the connection and warm up. `once` is one request.
const timedRequests = (once) => `const [url, groups, size, done] = arguments;
  const once = ${once};
  (async () => {
    for (let i = 0; i < 10; i++) await once(url);
    const samples = [];
    for (let g = 0; g < groups; g++) {
      const t = performance.now();
      for (let i = 0; i < size; i++) await once(url);
      samples.push((performance.now() - t) / size);
    }
    return samples;
  })().then(done, (e) => done({ error: String(e) }));`;

// As the client's shell wrapper sends a request: start, send, read the body to its end.
const throughBridge = timedRequests(`async (url) => {
    const bridge = window.__TESSALINE_BRIDGE__;
    const rid = await bridge.invoke("plugin:http|fetch",
      { method: "GET", url, headers: [["accept", "application/json"]], body: null });
    const sent = await bridge.invoke("plugin:http|fetch_send", { rid });
    if (sent.status !== 200) throw new Error("status " + sent.status);
    for (;;) if ((await bridge.invoke("plugin:http|fetch_read_body", { rid: sent.rid })).done) break;
  }`);

// The engine's own fetch, from a page of the same origin (no CORS).
const ownFetch = timedRequests(`async (url) => {
    const response = await fetch(url, { headers: { accept: "application/json" } });
    if (response.status !== 200) throw new Error("status " + response.status);
    await response.arrayBuffer();
  }`);

/** The page figures of one window: its samples in milliseconds per request. */
async function pageRequests(driver, variant, url, trust) {
  const { binary, args } = withTrust(variant.binary, trust);
  const window = await openSession(driver, binary, args);
  try {
    if (variant.page) await window.call("POST", "/url", { url: variant.page });
    const samples = await window.executeAsync(variant.script, [url, groupsPerRun, groupSize]);
    if (samples.error) throw new Error(`${variant.name}: ${samples.error}`);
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
      const requests = median(results[0].map((r) => r.requests));
      const floor = (requests * delayMs) / connections;
      const shellTimes = results[0].map((r) => r.ms);
      rows.push({
        devices: count,
        requests,
        client: `floor: requests × ${delayMs} ms ÷ ${connections} connections`,
        preflights: "—",
        ms: ms(floor),
        "÷ floor": "1.00",
        "shell ÷ this": ratioSpread(shellTimes.map((t) => t / floor)),
      });
      clients.forEach(({ name }, index) => {
        const times = results[index].map((r) => r.ms);
        rows.push({
          devices: count,
          requests: median(results[index].map((r) => r.requests)),
          client: name,
          preflights: median(results[index].map((r) => r.preflights)),
          ms: spread(times, 0),
          "÷ floor": ratioSpread(times.map((t) => t / floor)),
          "shell ÷ this": index === 0 ? "1.00" : ratioSpread(pairedRatios(shellTimes, times)),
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
        },
        {
          name: "WebKitGTK's own fetch(), bare window",
          binary: bareWindow,
          page: url,
          script: ownFetch,
        },
      ];
      const samples = variants.map(() => []);
      const perRun = variants.map(() => []); // each run's median, so that the ratio pairs run with run
      let pageFailure;
      try {
        for (let i = 0; i < runs; i++) {
          for (let turn = 0; turn < variants.length; turn++) {
            const index = (turn + i) % variants.length;
            const run = await pageRequests(driver, variants[index], url, trust);
            samples[index].push(...run);
            perRun[index].push(median(run));
          }
        }
      } catch (error) {
        pageFailure = error instanceof Error ? error.message : String(error);
      }
      if (pageFailure) {
        console.log(`\nFrom the page: not measured (${pageFailure}).`);
      } else {
        variants.forEach((variant, index) =>
          requestRows.push({
            client: variant.name,
            sample: `mean of ${groupSize}`,
            samples: samples[index].length,
            "median ms": median(samples[index]).toFixed(2),
            "p95 ms": "—",
            "fastest–slowest ms": `${Math.min(...samples[index]).toFixed(2)}–${Math.max(...samples[index]).toFixed(2)}`,
          }),
        );
      }
      const { stdout } = await run(httpBench, [url, trust, "300"]);
      const r = JSON.parse(stdout);
      requestRows.push(
        {
          client: "native HTTP client from C++, connection kept",
          sample: "one request",
          samples: r.requests,
          "median ms": r.reusedMedianMs.toFixed(2),
          "p95 ms": r.reusedP95Ms.toFixed(2),
          "fastest–slowest ms": `${r.reusedMinMs.toFixed(2)}–${r.reusedMaxMs.toFixed(2)}`,
        },
        {
          client: "native HTTP client from C++, new connection each time",
          sample: "one request",
          samples: r.freshRequests,
          "median ms": r.freshMedianMs.toFixed(2),
          "p95 ms": r.freshP95Ms.toFixed(2),
          "fastest–slowest ms": `${r.freshMinMs.toFixed(2)}–${r.freshMaxMs.toFixed(2)}`,
        },
      );
      console.log(
        `\nOne GET over loopback HTTPS (the fake backend with TLS), sequential: from the page (${runs} ` +
          `${runs === 1 ? "run" : "runs"} of ${groupsPerRun} samples per window, windows taking turns), ` +
          `and from C++ with no page and no bridge (connection, TLS session and CA store kept, or all new ` +
          `for every request):\n`,
      );
      printTable(requestRows);
      if (!pageFailure) {
        console.log(
          `\nbridge ÷ WebKitGTK's own fetch(): ${ratio(median(samples[0]) / median(samples[1]))} (medians; ` +
            `run by run ${ratioSpread(pairedRatios(perRun[0], perRun[1]))})`,
        );
      }
    } finally {
      await backend.close();
    }
  } finally {
    rmSync(tls, { recursive: true, force: true });
  }
}

execFileSync("mkdir", ["-p", artifacts]);
const load = recordLoad("workspace benchmark");
const driver = await startWebDriver({ timeoutMs: timeout });
try {
  await workspaceLoads(driver);
  await requestCosts(driver);
} finally {
  driver.close();
}
load.end();
