// The asset-table benchmark: runs build/bench/tessaline_asset_bench (Google Benchmark) with every
// repetition kept in test-artifacts/bench/asset-table.json, then prints the summary: CPU time per
// call (wall-clock time on a busy machine counts the time other processes had the core), each figure
// the median of its repetitions with the lowest and highest, and each ratio as the ratio of the
// medians with its bounds from both medians' 95 % intervals. The repetitions of the variants ran
// apart (interleaved at random, so that a drift of the machine touches every variant alike), so no
// repetition of one is set beside a repetition of another. Arguments after the script go to the
// program (Google Benchmark's options, e.g. --benchmark_filter=lookup). After scripts/build.sh:
//
//   node bench/asset-bench.mjs [--benchmark_repetitions=20] [--benchmark_min_time=0.5] ...

import { spawn } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { recordLoad } from "./machine.mjs";
import { printTable, ratioOfMedians, spread } from "./table.mjs";

const buildDir = resolve(process.env.BUILD_DIR ?? "build");
const program = join(buildDir, "bench/tessaline_asset_bench");
const artifacts = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts", "bench");
const out = join(artifacts, "asset-table.json");

/**
 * The CPU nanoseconds per call of every repetition of every benchmark in Google Benchmark's JSON
 * output, by name (aggregates and runs that failed left out), and the counters
 * the benchmarks set (the decompressed size of an asset), by name.
 */
function repetitions(report) {
  const unit = { ns: 1, us: 1e3, ms: 1e6, s: 1e9 };
  const byName = new Map();
  const sizes = new Map();
  // In the order the benchmarks were registered, not the order their repetitions ran in.
  const runs = [...(report.benchmarks ?? [])].sort((a, b) => a.family_index - b.family_index);
  for (const run of runs) {
    if (run.run_type !== "iteration" || run.error_occurred || !(run.iterations > 0)) continue;
    const list = byName.get(run.run_name) ?? [];
    list.push(run.cpu_time * (unit[run.time_unit] ?? 1));
    byName.set(run.run_name, list);
    if (typeof run.bytes === "number") sizes.set(run.run_name, run.bytes);
  }
  return { byName, sizes };
}

/** The summary tables of a run: lookups beside the map, decompression beside raw brotli and memcpy. */
function summaryRows({ byName, sizes }) {
  const ns = (name) => byName.get(name) ?? [];
  const lookupRows = [];
  for (const [name, label] of [
    ["hit", "hits (each key of the table in turn)"],
    ["miss", "misses (keys not in the table, each in turn)"],
  ]) {
    const table = ns(`lookup/${name}`);
    const map = ns(`map/${name}`);
    if (!table.length && !map.length) continue;
    lookupRows.push({
      lookup: label,
      repetitions: Math.max(table.length, map.length),
      "asset table ns": spread(table, 0),
      "std::unordered_map ns": spread(map, 0),
      "table ÷ map": ratioOfMedians(table, map),
    });
  }
  const assetRows = [];
  const keys = [...byName.keys()]
    .filter((name) => name.startsWith("decompress/table/"))
    .map((name) => name.slice("decompress/table".length));
  for (const key of keys) {
    const [table, into, raw, copy] = ["table", "into", "raw", "memcpy"].map((kind) =>
      ns(`decompress/${kind}${key}`).map((value) => value / 1000),
    );
    if (!table.length || !into.length || !raw.length || !copy.length) continue;
    assetRows.push({
      "asset (decompressed bytes)": `${key} (${sizes.get(`decompress/raw${key}`) ?? "?"})`,
      "table µs": spread(table, 0),
      "into µs": spread(into, 0),
      "raw µs": spread(raw, 0),
      "memcpy µs": spread(copy, 0),
      "table ÷ raw": ratioOfMedians(table, raw),
      "into ÷ raw": ratioOfMedians(into, raw),
      "raw ÷ memcpy": ratioOfMedians(raw, copy),
    });
  }
  return { lookupRows, assetRows, loop: ns("loop/empty") };
}

async function main() {
  mkdirSync(artifacts, { recursive: true });
  const load = recordLoad("asset benchmark");
  const code = await new Promise((done, fail) => {
    const child = spawn(
      program,
      [`--benchmark_out=${out}`, "--benchmark_out_format=json", ...process.argv.slice(2)],
      { stdio: "inherit" },
    );
    child.on("error", fail);
    child.on("exit", (status) => done(status ?? 1));
  });
  if (code !== 0) {
    process.exitCode = code;
    return;
  }
  const report = JSON.parse(readFileSync(out, "utf8"));
  const { lookupRows, assetRows, loop } = summaryRows(repetitions(report));
  console.log(
    `\nCPU time per call, the median of the repetitions (in brackets: lowest–highest); each ratio is ` +
      `the ratio of the medians (in brackets: its bounds from both medians' 95 % intervals, the ` +
      `lowest of one ÷ the highest of the other and back):\n`,
  );
  if (lookupRows.length) printTable(lookupRows);
  else console.log("lookups: not run (filtered out)");
  console.log("");
  if (assetRows.length) printTable(assetRows);
  else console.log("decompression: none, since no asset ran all four of table, into, raw and memcpy");
  if (report.context?.library_build_type === "debug") {
    console.log(
      `\nThe benchmark library says it "was built as DEBUG": that is its own compiled code (the timers ` +
        `and reporters, which run outside the timed loop). The loop itself is compiled into this ` +
        `program, optimised` +
        (loop.length
          ? `: an empty loop takes ${spread(loop, 0)} ns per iteration (median of ${loop.length} ` +
            `repetitions), which every figure above includes`
          : "") +
        ".",
    );
  } else if (loop.length) {
    console.log(
      `\nAn empty benchmark loop takes ${spread(loop, 0)} ns per iteration; every figure includes it.`,
    );
  }
  console.log(`\nEvery repetition: ${out}`);
  load.end();
}

await main();
