// What /proc tells the benchmarks about the programs they start: process trees, names, roles, CPU
// time and proportional memory.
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

/**
 * What a process does in the tree of a window or browser: "UI" (the window's or browser's own
 * process, `isRoot`), "web" (WebKit's web process, Chromium's renderers), "network" (WebKit's network
 * process, Chromium's network service) or "other" (Chromium's GPU process and zygotes, a sandbox's
 * helpers); from its name and its command line (arguments separated by NUL, or by spaces where
 * Chromium has rewritten it).
 */
export function roleOf({ isRoot, name, line }) {
  if (isRoot) return "UI";
  if (name.startsWith("WebKitWebProces") || /(?:^|[\0 ])--type=renderer(?:[\0 ]|$)/.test(line)) return "web";
  if (
    name.startsWith("WebKitNetworkPr") ||
    /(?:^|[\0 ])--utility-sub-type=network\.mojom\.NetworkService(?:[\0 ]|$)/.test(line)
  ) {
    return "network";
  }
  return "other";
}

/** What `pid` does in the tree whose own process is `root` (see roleOf). */
export const processRole = (pid, root) =>
  roleOf({ isRoot: pid === root, name: processName(pid), line: commandLine(pid) });

export const roles = ["UI", "web", "network", "other"];

/** Whether the command line names a process type (Chromium's renderers, zygotes and services do). */
export const hasProcessType = (line) => /(?:^|[\0 ])--type=/.test(line);

/**
 * CPU time by role over a process tree whose members come and go: `add(readings)` takes one
 * reading of every process seen now (`{ pid, role, cpuMs }`) and answers the CPU each role has
 * used since the first reading. What a process had used before the first reading does not count;
 * one that appears later counts from its start; one that has ended keeps what it was last seen with.
 */
export function cpuMeter() {
  const last = new Map();
  const totals = Object.fromEntries(roles.map((role) => [role, 0]));
  let first = true;
  return {
    add(readings) {
      for (const { pid, role, cpuMs: cpu } of readings) {
        const before = last.get(pid) ?? (first ? cpu : 0);
        // A process's CPU time never shrinks; a smaller value is a new process under an old id.
        totals[role] += cpu >= before ? cpu - before : cpu;
        last.set(pid, cpu);
      }
      first = false;
      return { ...totals };
    },
  };
}

/** The proportional set size (Pss) of the process in KiB, from /proc/PID/smaps_rollup; 0 once it is gone. */
export function pssKiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

/** The Pss of `pid` and every process below it, in MiB. */
export const treePssMiB = (pid) => tree(pid).reduce((sum, p) => sum + pssKiB(p), 0) / 1024;
