// Workspace loading through the desktop shell beside the browser deployment in Chromium, in one run:
// the owner signs in through the real form against the fake backend, whose organisation holds a
// generated fleet and which answers every API request after a fixed delay (a stand-in for a
// network's round trip). The time counted is the fake backend's own: from the arrival of the
// workspace's first request to the answer of its last. Then the HTTP client's per-request cost over
// loopback HTTPS with the fake backend serving TLS under a throw-away authority (trusted by the
// benchmark's client only; the program trusts the system store alone). Numbers only: nothing here
// passes or fails. After scripts/build.sh:
//
//   tests/support/session.sh node bench/workspace-bench.mjs [runs=3] [counts=100,1000] [delay-ms=20]

import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { startFakeBackend } from "../tests/backend/server.mjs";
import { serveWebBuild, startChromium, startShell } from "./clients.mjs";

const runs = Number(process.argv[2] ?? 3);
const counts = (process.argv[3] ?? "100,1000").split(",").map(Number);
const delayMs = Number(process.argv[4] ?? 20);
const buildDir = resolve(process.env.BUILD_DIR ?? "build");
const webOut = resolve(process.env.TESSALINE_WEB_OUT ?? join(buildDir, "web-dist"));
const shellBinary = join(buildDir, "shell/tessaline-control");
const httpBench = join(buildDir, "bench/tessaline_http_bench");
const artifacts = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts", "bench");
const timeout = 120_000;
// A thousand devices take tens of seconds to load, and minutes on a busy machine.
const workspaceTimeout = 600_000;
const run = promisify(execFile);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Signs in and answers the workspace's load time as the backend saw it, and its request count. */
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
  };
}

const firstOrg = (backend) => backend.db.organizations.keys().next().value;

// --- the run ------------------------------------------------------------------------------------

execFileSync("mkdir", ["-p", artifacts]);
const site = await serveWebBuild(webOut);
const siteUrl = `http://127.0.0.1:${site.address().port}/`;
const shell = await startShell(shellBinary, { timeout, workspaceTimeout });
const browser = await startChromium(siteUrl, { workspaceTimeout });
const table = [];
try {
  for (const count of counts) {
    const backend = await startFakeBackend({ deviceCount: count, requestDelayMs: delayMs, logLimit: 50_000 });
    const times = { shell: [], chromium: [] };
    let requests = 0;
    for (let i = 0; i < runs; i++) {
      for (const [name, client] of [
        ["shell", shell],
        ["chromium", browser],
      ]) {
        const result = await measure(client, backend);
        times[name].push(result.ms);
        requests = result.requests;
        if (i === runs - 1) await client.screenshot(join(artifacts, `workspace-${count}-${name}.png`));
      }
    }
    await backend.close();
    const shellMs = median(times.shell);
    const chromiumMs = median(times.chromium);
    table.push({
      devices: count,
      requests: requests,
      "shell ms (median)": shellMs.toFixed(0),
      "Chromium ms (median)": chromiumMs.toFixed(0),
      "shell / Chromium": (shellMs / chromiumMs).toFixed(2),
    });
  }
} finally {
  await shell.close();
  await browser.close();
  site.close();
}
console.log(
  `workspace load, ${runs} runs each, fake backend answering every API request after ${delayMs} ms:`,
);
console.table(table);

// Per-request cost over loopback HTTPS: the fake backend serves TLS with a certificate of a
// throw-away authority; the benchmark's client trusts the system store plus that authority.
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
  try {
    const { stdout } = await run(httpBench, [`${backend.url}/__control/health`, trust, "300"]);
    const r = JSON.parse(stdout);
    console.log(
      `HTTPS per request over loopback (fake backend with TLS), ${r.requests} sequential requests: ` +
        `kept connection median ${r.reusedMedianMs.toFixed(2)} ms (p95 ${r.reusedP95Ms.toFixed(2)} ms); ` +
        `new connection, handshake and CA store each time median ${r.freshMedianMs.toFixed(2)} ms ` +
        `(p95 ${r.freshP95Ms.toFixed(2)} ms, ${r.freshRequests} requests)`,
    );
  } finally {
    await backend.close();
  }
} finally {
  rmSync(tls, { recursive: true, force: true });
}
