// The machine's state beside every benchmark's figures: the load average at the start and at the
// end of a run, its range in between, the cores the run may use (fewer than the machine has under
// `taskset`) and how long the run took. A shared machine's other work moves every figure; these lines say how busy it was.
import { readFileSync } from "node:fs";
import { availableParallelism, cpus } from "node:os";

/** The 1-, 5- and 15-minute load averages, from /proc/loadavg. */
export function loadAverage() {
  const [one, five, fifteen] = readFileSync("/proc/loadavg", "utf8").trim().split(/\s+/).map(Number);
  return { one, five, fifteen };
}

const loadText = ({ one, five, fifteen }) => [one, five, fifteen].map((value) => value.toFixed(2)).join(", ");

/**
 * Prints the load average and the cores at the start of `name` and samples the 1-minute load every
 * `everyMs` until `end()`, which prints the load at the end with the range seen in between.
 */
export function recordLoad(name, everyMs = 10_000) {
  const cores = cpus().length;
  const usable = availableParallelism();
  const first = loadAverage();
  const started = Date.now();
  const seen = [first.one];
  console.log(
    `${name}: load average (1, 5, 15 minutes) at the start ${loadText(first)}; ` +
      (usable < cores ? `${usable} of the ${cores} cores for this run` : `${cores} cores`),
  );
  const timer = setInterval(() => seen.push(loadAverage().one), everyMs);
  timer.unref();
  return {
    end() {
      clearInterval(timer);
      const last = loadAverage();
      seen.push(last.one);
      console.log(
        `\n${name}: load average (1, 5, 15 minutes) at the end ${loadText(last)}; ` +
          `the 1-minute load during the run ${Math.min(...seen).toFixed(2)}–${Math.max(...seen).toFixed(2)}; ` +
          `the run took ${((Date.now() - started) / 60_000).toFixed(1)} minutes`,
      );
    },
  };
}
