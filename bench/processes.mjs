// What /proc tells the benchmarks about the programs they start: process trees, names, CPU time.
import { readFileSync, readdirSync } from "node:fs";

/** The processes `pid` has started (over all its threads). */
export function children(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((t) =>
      readFileSync(`/proc/${pid}/task/${t}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number),
    );
  } catch {
    return [];
  }
}

/** `pid` and every process below it. */
export function tree(pid) {
  return [pid, ...children(pid).flatMap(tree)];
}

/** The process's name (at most 15 characters, as the kernel keeps it); empty once it is gone. */
export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

/** The process's command line, its arguments separated by NUL; empty once it is gone. */
export function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, "utf8");
  } catch {
    return "";
  }
}

const msPerTick = 10; // USER_HZ is 100 on Linux

/**
 * CPU time the process has used so far, user and system, in milliseconds: its threads' that still
 * run and those that have ended (10 ms steps); 0 once it is gone.
 */
export function cpuMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(fields[11]) + Number(fields[12])) * msPerTick;
  } catch {
    return 0;
  }
}
