import { execFile } from "node:child_process";
import { resolve } from "node:path";
import { promisify } from "node:util";
import { describe, expect, it } from "vitest";
import {
  ArgumentError,
  choices,
  parseArguments,
  positiveInteger,
  positiveIntegers,
  text,
  usageLine,
  wholeNumber,
} from "./arguments.mjs";

const options = {
  runs: positiveInteger(7),
  counts: positiveIntegers([100, 1000]),
  "delay-ms": wholeNumber(20),
  engines: choices(["chromium", "webkitgtk"]),
  baseline: text("<revision>"),
};

describe("benchmark arguments", () => {
  it("reads name=value and --name=value in any order, with defaults for the rest", () => {
    expect(parseArguments([], options)).toEqual({
      runs: 7,
      counts: [100, 1000],
      "delay-ms": 20,
      engines: ["chromium", "webkitgtk"],
      baseline: undefined,
    });
    expect(
      parseArguments(
        ["counts=100", "runs=1", "delay-ms=0", "--engines=webkitgtk", "--baseline=66893c2"],
        options,
      ),
    ).toEqual({ runs: 1, counts: [100], "delay-ms": 0, engines: ["webkitgtk"], baseline: "66893c2" });
  });

  it.each([
    ["3", /"3" is not of the form name=value/],
    ["runs", /"runs" is not of the form name=value/],
    ["-runs=3", /"-runs=3" is not of the form name=value/],
    ["calls=100", /unknown argument "calls"/],
    ["runs=", /"runs" has no value/],
    ["runs=0", /runs=0: expected a whole number above 0/],
    ["runs=1.5", /runs=1.5: expected a whole number above 0/],
    ["runs=abc", /expected a whole number above 0/],
    ["runs=99999999999999999999", /expected a whole number above 0/],
    ["delay-ms=-1", /delay-ms=-1: expected a whole number/],
    ["counts=100,,1000", /expected whole numbers above 0/],
    ["counts=100,", /expected whole numbers above 0/],
    ["engines=firefox", /expected one or more of chromium, webkitgtk/],
    ["engines=chromium,chromium", /each once/],
  ])("refuses %s", (argument, reason) => {
    expect(() => parseArguments([argument], options)).toThrow(ArgumentError);
    expect(() => parseArguments([argument], options)).toThrow(reason);
  });

  it("refuses a name given twice, also in both forms", () => {
    expect(() => parseArguments(["runs=1", "--runs=2"], options)).toThrow(/"runs" is given twice/);
  });

  it.each([["--help"], ["-h"], ["runs=1", "help"]])("answers help for %s", (...argv) => {
    expect(parseArguments(argv, options)).toEqual({ help: true });
  });

  it("writes the usage as one line of every option with its default", () => {
    expect(usageLine("bench/x.mjs", options)).toBe(
      "usage: node bench/x.mjs [runs=7] [counts=100,1000] [delay-ms=20] [engines=chromium,webkitgtk] " +
        "[baseline=<revision>]",
    );
  });
});

// The benchmarks themselves refuse a wrong argument before they start anything.
describe.each([
  ["bench/render-bench.mjs", "runs=1 counts=x", /counts=x: expected whole numbers above 0/],
  ["bench/render-bench.mjs", "baseline=no-such-revision", /baseline=no-such-revision: expected a revision/],
  ["bench/workspace-bench.mjs", "runs=1 counts=100 delay=20", /unknown argument "delay"/],
])("%s %s", (script, argv, reason) => {
  it("prints the reason and its usage line and ends with status 2", async () => {
    const run = promisify(execFile);
    const failure = await run(process.execPath, [script, ...argv.split(" ")], {
      cwd: resolve(import.meta.dirname, ".."),
    }).then(
      () => null,
      (error) => error,
    );
    expect(failure?.code).toBe(2);
    expect(failure.stderr).toMatch(reason);
    expect(failure.stderr).toMatch(new RegExp(`^usage: node ${script} \\[runs=`, "m"));
    expect(failure.stdout).toBe("");
  });
});
