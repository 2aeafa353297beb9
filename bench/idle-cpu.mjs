// What the desktop shell costs while it only waits, for the shell benchmark. Over the same minutes,
// against one fake backend, four clients run side by side:
// - the shell, signed in on the dashboard;
// - the same built client in a bare WebKitGTK window, the browser deployment (the same engine and
//   page with the engine's own fetch and no bridge), signed in on the dashboard: the shell's
//   reference, so that the difference between the two is what the shell adds;
// - the same in Chromium, signed in on the dashboard, in a window on an X display of its own;
// - a bare WebKitGTK window on the sign-in page, which neither draws the dashboard nor polls.
// The browser deployment is served without its service worker (the file is not there, so its
// registration fails, as the client allows): the shell has none, and with one WebKit starts a second
// web process and every poll's request goes through the worker. So every signed-in client does the
// same page work.
// The minute right after the sign-in is measured but left out of every figure (the first render's
// work and the engines' caches settle in it); how much more it cost is printed, and so is the first
// counted minute beside the others, which shows whether one minute was settle enough.
// Idle: the CPU time per minute of each one's processes (the window's or browser's own, the web
// processes, the network process, the rest) and of its whole tree, minute by minute; a ratio is
// taken minute by minute, over the same minute, and given as the median with its range.
// Poll ticks: the CPU one tick of the alert poll (every 15 s) costs, in the web process and in the
// whole tree: the CPU time in the 3 s around the arrival of its request at the backend, less what
// the same processes spend in 3 s away from any tick (no process is ever quite still). A ratio of two
// clients is that of their medians; its range is the same ratio over blocks of 4 ticks in a row (a
// minute's ticks; the ticks of two clients paired in order), lowest–highest, as the idle ratio's is
// over the minutes.
// Memory: the proportional set size (Pss) of each whole tree, read right after the sign-in and at
// the end of every minute. Pss divides every page among all processes that map it, those of the other
// clients included, so the figures of clients read at the same time are comparable with each other.
// CPU times come from /proc in 10 ms steps, read every 100 ms; the trees are read again every second,
// so that a process started in between counts from its start.

import { setTimeout as sleep } from "node:timers/promises";
import { startFakeBackend } from "../tests/backend/server.mjs";
import { serveWebBuild, startChromium, startShell } from "./clients.mjs";
import { startDisplay } from "./display.mjs";
import { cpuMeter, cpuMs, processRole, roles, tree, treePssMiB } from "./processes.mjs";
import {
  median,
  medianInterval,
  pairedRatios,
  placeOf,
  printTable,
  ratioSpread,
  spread,
  writtenAt,
} from "./table.mjs";

const sampleMs = 100;
const treeEveryMs = 1000;
const tickBlock = 4; // a minute of ticks
const tickBeforeMs = 500;
const tickAfterMs = 2500;
const minuteMs = 60_000;
const cpuStepMs = 10; // /proc counts CPU time in steps of 10 ms

/** The CPU spent between two times, from a series of [time, cpu] samples in time order. */
export function spent(samples, from, to) {
  const at = (t) => (samples.find(([time]) => time >= t) ?? samples.at(-1))[1];
  return at(to) - at(from);
}

/** The CPU spent in each whole interval of `length` ms from the first sample on. */
export function perInterval(samples, length) {
  const first = samples[0][0];
  const last = samples.at(-1)[0];
  const values = [];
  for (let from = first; from + length <= last; from += length)
    values.push(spent(samples, from, from + length));
  return values;
}

/**
 * The cost of each tick at the times `ticks` from [time, cpu] samples: the CPU in the window around
 * the tick less the rate seen outside every tick's window. Ticks whose window does not lie within the
 * samples are left out.
 */
export function tickCosts(samples, ticks) {
  const first = samples[0][0];
  const last = samples.at(-1)[0];
  const inside = ticks.filter((t) => t - tickBeforeMs >= first && t + tickAfterMs <= last);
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
  return inside.map(
    (t) => spent(samples, t - tickBeforeMs, t + tickAfterMs) - rate * (tickBeforeMs + tickAfterMs),
  );
}

/**
 * The ratio of the medians of `a` and `b` (a[i] beside b[i]), and the same ratio for each of the
 * blocks of about `size` ticks in a row that the pairs split into (as many as there are whole `size`s).
 */
export function tickRatios(a, b, size) {
  const count = Math.min(a.length, b.length);
  const blockCount = Math.floor(count / size);
  const blocks = [];
  for (let i = 0; i < blockCount; i++) {
    const from = Math.round((i * count) / blockCount);
    const to = Math.round(((i + 1) * count) / blockCount);
    blocks.push(median(a.slice(from, to)) / median(b.slice(from, to)));
  }
  return {
    all: median(a.slice(0, count)) / median(b.slice(0, count)),
    blocks: blocks.filter(Number.isFinite),
    blockCount,
  };
}

/**
 * Splits [time, cpu] samples at `at`: the samples up to it (the first part) and from it on (the
 * rest), the sample at `at` or the first one after it in both, so that no CPU time falls between.
 */
export function splitAt(samples, at) {
  const index = samples.findIndex(([time]) => time >= at);
  if (index < 0) return [samples, []];
  return [samples.slice(0, index + 1), samples.slice(index)];
}

/** A client of the measurement: how it starts, where it signs in and which polls are its own. */
function clientsFor({ shellBinary, bareBinary, siteUrl, timeout, display }) {
  const window = (binary) => startShell(binary, { timeout, workspaceTimeout: timeout });
  return [
    {
      key: "shell",
      name: "shell, signed in on the dashboard",
      start: () => window(shellBinary),
      signIn: true,
      // Who polled, by the user agent: the shell's HTTP client names itself, Chromium says Chrome.
      polls: (agent) => agent === "TessalineControl",
    },
    {
      key: "bareSite",
      name: "bare WebKitGTK window, browser deployment without service worker, signed in on the dashboard",
      start: () => window(bareBinary),
      page: siteUrl,
      signIn: true,
      polls: (agent) => agent !== "TessalineControl" && !agent.includes("Chrome"),
    },
    {
      key: "chromium",
      name: "Chromium, browser deployment without service worker, signed in on the dashboard",
      start: () => startChromium(siteUrl, { workspaceTimeout: timeout, display }),
      signIn: true,
      polls: (agent) => agent.includes("Chrome"),
    },
    {
      key: "signInPage",
      name: "bare WebKitGTK window on the sign-in page (no dashboard, no poll)",
      start: () => window(bareBinary),
      signIn: false,
    },
  ];
}

/**
 * Runs the idle, tick and memory measurement for a settling minute and `minutes` more and answers
 * its figures: per client its name, the CPU milliseconds of every whole counted minute by role and
 * for the whole tree, those of the settling minute, the tick costs in milliseconds (of the counted
 * minutes) and the tree's Pss readings in MiB (after the sign-in, then at the end of every minute,
 * the settling one first). `timeout` bounds each WebDriver command and wait.
 */
export async function measureIdle({ shellBinary, bareBinary, webOut, minutes, timeout }) {
  const backend = await startFakeBackend();
  const site = await serveWebBuild(webOut, { withoutServiceWorker: true });
  const siteUrl = `http://127.0.0.1:${site.address().port}/`;
  const display = await startDisplay();
  const clients = clientsFor({ shellBinary, bareBinary, siteUrl, timeout, display: display.name });
  try {
    for (const client of clients) client.driven = await client.start();
    for (const client of clients) {
      await client.driven.open(backend.url, client.page);
      if (!client.signIn) continue;
      await client.driven.signIn();
      await client.driven.workspaceShown();
    }

    for (const client of clients) {
      client.root = client.driven.pid();
      client.meter = cpuMeter();
      client.series = [];
      client.pss = [treePssMiB(client.root)];
    }
    backend.clearRequests();
    const start = Date.now();
    const settled = start + minuteMs;
    let treesRead = -Infinity;
    let nextMinute = start + minuteMs;
    // Until the last sample is the settling minute and `minutes` after the first, so that every
    // minute is whole.
    for (let done = false; !done;) {
      const now = Date.now();
      done = now - start >= (minutes + 1) * minuteMs;
      const readTrees = now - treesRead >= treeEveryMs;
      if (readTrees) treesRead = now;
      for (const client of clients) {
        if (readTrees)
          client.members = tree(client.root).map((pid) => ({ pid, role: processRole(pid, client.root) }));
        const totals = client.meter.add(
          client.members.map(({ pid, role }) => ({ pid, role, cpuMs: cpuMs(pid) })),
        );
        client.series.push([now, totals]);
      }
      if (now >= nextMinute) {
        for (const client of clients) client.pss.push(treePssMiB(client.root));
        nextMinute += minuteMs;
      }
      if (!done) await sleep(sampleMs);
    }
    const polls = backend
      .requests({ method: "GET" })
      .filter((request) => request.path.endsWith("/alert-events"))
      .map((request) => ({ at: Date.parse(request.receivedAt), agent: request.headers["user-agent"] ?? "" }));
    const counted = clients[0].series.filter(([t]) => t >= settled);
    return {
      minutes: (counted.at(-1)[0] - counted[0][0]) / minuteMs,
      clients: clients.map((client) => {
        const byRole = (role) => client.series.map(([t, totals]) => [t, totals[role]]);
        const whole = client.series.map(([t, totals]) => [
          t,
          roles.reduce((sum, role) => sum + totals[role], 0),
        ]);
        const ticks = client.polls
          ? polls.filter((poll) => client.polls(poll.agent) && poll.at >= settled).map((poll) => poll.at)
          : [];
        // Every minute from the start: the first is the settling one, the others are counted.
        const everyMinute = (series) => perInterval(series, minuteMs);
        const byMinute = Object.fromEntries([
          ...roles.map((role) => [role, everyMinute(byRole(role))]),
          ["tree", everyMinute(whole)],
        ]);
        return {
          key: client.key,
          name: client.name,
          settling: Object.fromEntries(Object.entries(byMinute).map(([key, values]) => [key, values[0]])),
          minutes: Object.fromEntries(
            Object.entries(byMinute).map(([key, values]) => [key, values.slice(1)]),
          ),
          ticks: client.polls
            ? {
                web: tickCosts(splitAt(byRole("web"), settled)[1], ticks),
                tree: tickCosts(splitAt(whole, settled)[1], ticks),
              }
            : undefined,
          pss: client.pss,
        };
      }),
    };
  } finally {
    for (const client of clients) await client.driven?.close();
    display.close();
    site.close();
    await backend.close();
  }
}

// --- printing ------------------------------------------------------------------------------------

const cpuSecondsStep = cpuStepMs / 1000;
const seconds = (values) => values.map((ms) => ms / 1000);
const columns = [
  ["UI", "UI process"],
  ["web", "web processes"],
  ["network", "network process"],
  ["other", "others"],
  ["tree", "whole tree"],
];

/** The ratio of the medians of two clients' tick costs, with its range over blocks of ticks. */
function tickRatioText(a, b) {
  const { all, blocks, blockCount } = tickRatios(a, b, tickBlock);
  if (!Number.isFinite(all)) return "—";
  // What one tick's 10 ms steps and the blocks' spread let the ratio show.
  const step = Math.abs(all) * (cpuStepMs / Math.abs(median(a)) + cpuStepMs / Math.abs(median(b)));
  const [low, high] = blocks.length > 1 ? medianInterval(blocks) : [all, all];
  const place = placeOf(Number.isFinite(step) ? step : 0, (high - low) / 2, all);
  if (blocks.length < 2) return writtenAt(all, place);
  const kept = blocks.length < blockCount ? `; ${blocks.length} of ${blockCount} blocks` : "";
  return `${writtenAt(all, place)} (${writtenAt(Math.min(...blocks), place)}–${writtenAt(Math.max(...blocks), place)}${kept})`;
}

/** Prints the idle, tick and memory tables of `measureIdle`'s answer. */
export function printIdle(result) {
  const [shell, ...references] = result.clients;
  const byKey = Object.fromEntries(result.clients.map((client) => [client.key, client]));
  const whole = Math.round(result.minutes);

  console.log(
    `\nIdle, the same ${whole} minutes for all after a settling minute that is left out: CPU-seconds ` +
      `per minute, the median of the minutes (in brackets: lowest–highest minute):\n`,
  );
  const idleRows = result.clients.map((client) => ({
    client: client.name,
    ...Object.fromEntries(
      columns.map(([key, label]) => [label, spread(seconds(client.minutes[key]), cpuSecondsStep)]),
    ),
  }));
  const differences = (other) =>
    Object.fromEntries(
      columns.map(([key, label]) => [
        label,
        spread(seconds(shell.minutes[key].map((value, i) => value - other.minutes[key][i])), cpuSecondsStep, {
          between: " to ",
          sign: true,
        }),
      ]),
    );
  idleRows.push({
    client: "shell − bare WebKitGTK signed in, minute by minute",
    ...differences(byKey.bareSite),
  });
  for (const other of references) {
    idleRows.push({
      client: `shell ÷ ${shortName(other.key)}, minute by minute`,
      ...Object.fromEntries(
        columns.map(([key, label]) => [
          label,
          ratioSpread(pairedRatios(shell.minutes[key], other.minutes[key], cpuStepMs)),
        ]),
      ),
    });
  }
  printTable(idleRows);
  console.log(
    `\nThe settling minute and the first counted minute, each the whole tree's CPU ÷ the median of ` +
      `the counted minutes:\n`,
  );
  printTable(
    result.clients.map((client) => {
      const rest = median(client.minutes.tree);
      // One minute's 10 ms steps, relative to the median minute.
      const share = (ms) => writtenAt(ms / rest, placeOf(cpuStepMs / rest, 0, 1));
      return {
        client: client.name,
        "settling minute (left out)": share(client.settling.tree),
        "first counted minute": share(client.minutes.tree[0]),
        "lowest–highest counted minute": `${share(Math.min(...client.minutes.tree))}–${share(Math.max(...client.minutes.tree))}`,
      };
    }),
  );

  const polling = result.clients.filter((client) => client.ticks);
  console.log(
    `\nAlert-poll ticks, the same minutes: CPU milliseconds per tick (the 3 s around the poll's ` +
      `request, less what the same processes spend in 3 s between ticks; the CPU clock's steps are ` +
      `${cpuStepMs} ms), the median of the ticks (in brackets: lowest–highest tick); a ratio is that of ` +
      `the medians (in brackets: lowest–highest of the same ratio over blocks of about ${tickBlock} ticks ` +
      `in a row, a minute's):\n`,
  );
  const tickRows = polling.map((client) => ({
    client: client.name,
    ticks: client.ticks.tree.length,
    "web processes ms": spread(client.ticks.web, cpuStepMs),
    "whole tree ms": spread(client.ticks.tree, cpuStepMs),
  }));
  for (const other of polling.slice(1)) {
    tickRows.push({
      client: `shell ÷ ${shortName(other.key)}`,
      ticks: `${Math.min(shell.ticks.tree.length, other.ticks.tree.length)} in ${tickRatios(shell.ticks.tree, other.ticks.tree, tickBlock).blockCount}`,
      "web processes ms": tickRatioText(shell.ticks.web, other.ticks.web),
      "whole tree ms": tickRatioText(shell.ticks.tree, other.ticks.tree),
    });
  }
  printTable(tickRows);

  console.log(
    `\nMemory, the same minutes: proportional set size (Pss) of the whole tree in MiB, right after the ` +
      `sign-in, and the median of the readings at the end of every minute (in brackets: ` +
      `lowest–highest):\n`,
  );
  const kib = 1 / 1024;
  const memoryRows = result.clients.map((client) => ({
    client: client.name,
    "after the sign-in MiB": spread([client.pss[0]], 1),
    "tree Pss MiB": spread(client.pss.slice(1), kib),
  }));
  for (const other of references) {
    memoryRows.push({
      client: `shell ÷ ${shortName(other.key)}, reading by reading`,
      "after the sign-in MiB": ratioSpread(pairedRatios([shell.pss[0]], [other.pss[0]], kib)),
      "tree Pss MiB": ratioSpread(pairedRatios(shell.pss.slice(1), other.pss.slice(1), kib)),
    });
  }
  printTable(memoryRows);
}

function shortName(key) {
  return {
    bareSite: "bare WebKitGTK signed in",
    chromium: "Chromium signed in",
    signInPage: "bare WebKitGTK on the sign-in page",
  }[key];
}
