// What the desktop shell costs while it only waits, for the shell benchmark. Over the same minutes,
// against one fake backend:
// - idle: the shell signed in on the dashboard beside the bare WebKitGTK window on its start page:
//   the CPU time of each one's whole process tree (window, web and network processes) per minute;
// - poll ticks: the web process's CPU time for one tick of the alert poll (every 15 s) in the shell
//   beside Chromium's renderer in the browser deployment, and beside a bare WebKitGTK window on the
//   browser deployment (the same engine with its own fetch and no bridge: what is left of the
//   shell's figure without the shell's share), all signed in on the dashboard. A tick's cost is the
//   CPU time in the 3 s around the arrival of its request at the backend, less what the process
//   spends in 3 s away from any tick (no web process is ever quite still).
// CPU times come from /proc in 10 ms steps, read every 100 ms.

import { startFakeBackend } from "../tests/backend/server.mjs";
import { serveWebBuild, startChromium, startShell } from "./clients.mjs";
import { cpuMs, processName, tree } from "./processes.mjs";

const sampleMs = 100;
const tickBeforeMs = 500;
const tickAfterMs = 2500;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sum = (pids) => pids.reduce((total, pid) => total + cpuMs(pid), 0);
const webProcesses = (pid) => tree(pid).filter((p) => processName(p).startsWith("WebKitWebProces"));

/** The CPU spent between two times, from a series of [time, cpu] samples. */
function spent(samples, from, to) {
  const at = (t) => (samples.find(([time]) => time >= t) ?? samples.at(-1))[1];
  return at(to) - at(from);
}

/** The cost of each tick at the times `ticks`, from [time, cpu] samples, with the baseline. */
function tickCosts(samples, ticks) {
  const first = samples[0][0];
  const last = samples.at(-1)[0];
  const inside = ticks.filter((t) => t - tickBeforeMs >= first && t + tickAfterMs <= last);
  // The rest: the time and CPU outside every tick's window.
  let restMs = 0;
  let restCpu = 0;
  for (let i = 1; i < samples.length; i++) {
    const [t0, c0] = samples[i - 1];
    const [t1, c1] = samples[i];
    if (ticks.some((t) => t1 > t - tickBeforeMs && t0 < t + tickAfterMs)) continue;
    restMs += t1 - t0;
    restCpu += c1 - c0;
  }
  const rate = restMs > 0 ? restCpu / restMs : 0;
  const costs = inside.map(
    (t) => spent(samples, t - tickBeforeMs, t + tickAfterMs) - rate * (tickBeforeMs + tickAfterMs),
  );
  return { median: median(costs), count: costs.length, costs, baselinePerMinute: rate * 60_000 };
}

/**
 * Runs the idle and tick measurement for `minutes` and answers its figures (milliseconds of CPU).
 * `timeout` bounds each WebDriver command and each wait.
 */
export async function measureIdle({ shellBinary, bareBinary, webOut, minutes, timeout }) {
  const backend = await startFakeBackend();
  const site = await serveWebBuild(webOut);
  const siteUrl = `http://127.0.0.1:${site.address().port}/`;
  const clients = [];
  const started = async (client) => {
    clients.push(await client);
    return clients.at(-1);
  };
  try {
    const shell = await started(startShell(shellBinary, { timeout, workspaceTimeout: timeout }));
    const bare = await started(startShell(bareBinary, { timeout, workspaceTimeout: timeout }));
    const bareSite = await started(startShell(bareBinary, { timeout, workspaceTimeout: timeout }));
    const browser = await started(startChromium(siteUrl, { workspaceTimeout: timeout }));
    for (const [client, startPage] of [
      [shell, undefined],
      [bareSite, siteUrl],
      [browser, undefined],
    ]) {
      await client.open(backend.url, startPage);
      await client.signIn();
      await client.workspaceShown();
    }
    // The bare window shows the start page (its sign-in form): it has no bridge to sign in with.
    await bare.open(backend.url);
    await sleep(5000); // the first render's work settles

    const processes = {
      shell: tree(shell.pid()),
      bare: tree(bare.pid()),
      web: webProcesses(shell.pid()),
      bareSite: webProcesses(bareSite.pid()),
      chromium: browser.renderers(),
    };
    const series = Object.fromEntries(Object.keys(processes).map((name) => [name, []]));
    backend.clearRequests();
    const start = Date.now();
    while (Date.now() - start < minutes * 60_000) {
      const now = Date.now();
      for (const [name, pids] of Object.entries(processes)) series[name].push([now, sum(pids)]);
      await sleep(sampleMs);
    }
    const elapsedMinutes = (series.shell.at(-1)[0] - series.shell[0][0]) / 60_000;
    const perMinute = (samples) => (samples.at(-1)[1] - samples[0][1]) / elapsedMinutes;
    const polls = backend
      .requests({ method: "GET" })
      .filter((request) => request.path.endsWith("/alert-events"))
      .map((request) => ({ at: Date.parse(request.receivedAt), agent: request.headers["user-agent"] ?? "" }));
    // Who polled, by the user agent: the shell's HTTP client names itself, Chromium says Chrome.
    const ticksOf = (samples, by) =>
      tickCosts(
        samples,
        polls.filter((poll) => by(poll.agent)).map((poll) => poll.at),
      );
    return {
      minutes: elapsedMinutes,
      idle: { shell: perMinute(series.shell), bare: perMinute(series.bare), web: perMinute(series.web) },
      ticks: {
        shell: ticksOf(series.web, (agent) => agent === "TessalineControl"),
        bareSite: ticksOf(
          series.bareSite,
          (agent) => agent !== "TessalineControl" && !agent.includes("Chrome"),
        ),
        chromium: ticksOf(series.chromium, (agent) => agent.includes("Chrome")),
      },
    };
  } finally {
    for (const client of clients) await client.close();
    site.close();
    await backend.close();
  }
}
