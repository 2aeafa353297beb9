// X displays for the render benchmark: a display of its own for a window (so that no other window
// covers it), and a watch of what the X server draws on a display (tessaline_paint_watch), from
// which the benchmark takes the moment a page's next frame reached the screen.
import { setTimeout as sleep } from "node:timers/promises";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

/**
 * Starts Xvfb on a free display with one screen of `size`; answers the display's name (":N") and
 * `close`. Access is the same as for the session's own display: local connections only.
 */
export async function startDisplay(size = "1600x1000x24") {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let errors = "";
  server.stderr.on("data", (chunk) => (errors += chunk));
  const number = await new Promise((done, fail) => {
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) done(text.trim());
    });
    server.on("error", fail);
    server.on("exit", (code) =>
      fail(new Error(`Xvfb ended with ${code} before it was ready: ${errors.trim()}`)),
    );
  });
  return { name: `:${number}`, close: () => server.kill() };
}

/**
 * The first of `stamps` (wall-clock milliseconds, in the order drawn) at or after `from`, or
 * undefined. A stamp counts whole milliseconds and may lie up to one before the drawing it stands
 * for, so one a millisecond early still counts.
 */
export function firstAtOrAfter(stamps, from) {
  return stamps.find((stamp) => stamp >= from - 1);
}

/**
 * Watches what the X server draws on `display` with `program` (tessaline_paint_watch). `firstAfter`
 * waits up to `timeoutMs` for the first drawing at or after a wall-clock time and answers its time
 * (undefined when nothing was drawn); `quiet` waits until nothing has been drawn for `stillMs` (from
 * the call on), at most `limitMs`, and answers whether it got there.
 */
export async function startPaintWatch(program, display) {
  const watch = spawn(program, [], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  watch.stderr.on("data", (chunk) => (errors += chunk));
  const stamps = [];
  let waiting = [];
  const lines = createInterface({ input: watch.stdout });
  await new Promise((done, fail) => {
    lines.on("line", (line) => {
      if (line === "ready") return done();
      stamps.push(Number(line.split(" ")[0]));
      // Only the recent past is ever asked about.
      if (stamps.length > 10_000) stamps.splice(0, 5_000);
      for (const wake of waiting) wake();
    });
    watch.on("exit", (code) => fail(new Error(`the paint watch ended with ${code}: ${errors.trim()}`)));
  });
  return {
    async firstAfter(from, timeoutMs = 5000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const found = firstAtOrAfter(stamps, from);
        if (found !== undefined || Date.now() >= deadline) return found;
        await new Promise((wake) => {
          const timer = setTimeout(wake, deadline - Date.now());
          waiting.push(() => {
            clearTimeout(timer);
            wake();
          });
        });
        waiting = [];
      }
    },
    async quiet(stillMs = 150, limitMs = 3000) {
      const started = Date.now();
      for (;;) {
        const last = stamps.at(-1) ?? -Infinity;
        const still = Date.now() - Math.max(last, started);
        if (still >= stillMs) return true;
        if (Date.now() - started >= limitMs) return false;
        await sleep(stillMs - still);
      }
    },
    close: () => watch.kill(),
  };
}
