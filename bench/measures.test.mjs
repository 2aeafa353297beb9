// The benchmarks' own arithmetic: CPU time over process trees that change, per-minute and per-tick
// costs, paired ratios (and the pairs they keep), the digits a figure is written with and the paint
// stamps' matching. Each runs on figures whose answer is known.
import { describe, expect, it } from "vitest";
import { callTimes, lastGroupMeans } from "./call-marks.mjs";
import { firstAtOrAfter } from "./display.mjs";
import { perInterval, splitAt, spent, tickCosts, tickRatios } from "./idle-cpu.mjs";
import { cpuMeter, hasProcessType, roleOf } from "./processes.mjs";
import {
  markdownTable,
  medianInterval,
  pairedRatios,
  percentile,
  placeOf,
  ratioOfMedians,
  ratioSpread,
  spread,
  writtenAt,
} from "./table.mjs";

describe("cpuMeter", () => {
  it("counts from the first reading, a later process from its start, and keeps what an ended one used", () => {
    const meter = cpuMeter();
    expect(
      meter.add([
        { pid: 1, role: "UI", cpuMs: 500 },
        { pid: 2, role: "web", cpuMs: 900 },
      ]),
    ).toEqual({ UI: 0, web: 0, network: 0, other: 0 });
    expect(
      meter.add([
        { pid: 1, role: "UI", cpuMs: 530 },
        { pid: 2, role: "web", cpuMs: 950 },
        { pid: 3, role: "network", cpuMs: 20 }, // started after the first reading
      ]),
    ).toEqual({ UI: 30, web: 50, network: 20, other: 0 });
    // The web process has ended: what it used stays counted.
    expect(
      meter.add([
        { pid: 1, role: "UI", cpuMs: 540 },
        { pid: 3, role: "network", cpuMs: 30 },
      ]),
    ).toEqual({ UI: 40, web: 50, network: 30, other: 0 });
  });

  it("takes a process id seen again with less CPU time for a new process", () => {
    const meter = cpuMeter();
    meter.add([{ pid: 7, role: "web", cpuMs: 1000 }]);
    meter.add([{ pid: 7, role: "web", cpuMs: 1100 }]);
    expect(meter.add([{ pid: 7, role: "web", cpuMs: 40 }]).web).toBe(140);
  });
});

describe("roleOf", () => {
  it.each([
    [{ isRoot: true, name: "tessaline-contr", line: "" }, "UI"],
    [{ isRoot: false, name: "WebKitWebProces", line: "/usr/lib/WebKitWebProcess\u00007\u000044" }, "web"],
    [{ isRoot: false, name: "WebKitNetworkPr", line: "/usr/lib/WebKitNetworkProcess\u00007" }, "network"],
    // Chromium's children rewrite their command line with spaces.
    [
      { isRoot: false, name: "chromium", line: "/usr/lib/chromium/chromium --type=renderer --lang=en" },
      "web",
    ],
    [
      {
        isRoot: false,
        name: "chromium",
        line: "/usr/lib/chromium/chromium --type=utility --utility-sub-type=network.mojom.NetworkService --x",
      },
      "network",
    ],
    [
      {
        isRoot: false,
        name: "chromium",
        line: "/usr/lib/chromium/chromium --type=utility --utility-sub-type=storage.mojom.StorageService",
      },
      "other",
    ],
    [{ isRoot: false, name: "chromium", line: "/usr/lib/chromium/chromium --type=gpu-process" }, "other"],
    [{ isRoot: false, name: "chromium", line: "/usr/lib/chromium/chromium --type=zygote" }, "other"],
    // A page whose address merely mentions a switch is no renderer.
    [{ isRoot: false, name: "sh", line: "sh\u0000-c\u0000open?x--type=renderer" }, "other"],
  ])("%o is %s", (process, role) => {
    expect(roleOf(process)).toBe(role);
  });

  it("tells Chromium's own process from its children by the process type", () => {
    expect(hasProcessType("/usr/lib/chromium/chromium\u0000--no-sandbox\u0000--marker=1")).toBe(false);
    expect(hasProcessType("/usr/lib/chromium/chromium --type=renderer --marker=1")).toBe(true);
  });
});

// CPU samples every 100 ms: `rate` ms of CPU per 100 ms, and `extra` ms added over the 100 ms at each of `at`.
function samples(seconds, rate, extra = {}) {
  const series = [];
  let cpu = 0;
  for (let t = 0; t <= seconds * 1000; t += 100) {
    series.push([t, cpu]);
    cpu += rate + (extra[t] ?? 0);
  }
  return series;
}

describe("idle arithmetic", () => {
  it("spends between two times and per whole interval, leaving out a last part-interval", () => {
    const series = samples(150, 2);
    expect(spent(series, 1000, 2000)).toBe(20);
    expect(perInterval(series, 60_000)).toEqual([1200, 1200]);
  });

  it("costs a tick as the CPU around it less the rate between ticks, and leaves out ticks at the edges", () => {
    const series = samples(60, 1, { 10_000: 40, 10_100: 20, 40_000: 30 });
    // 20 s is a tick that cost nothing; 100 ms lies too close to the start for a whole window.
    const costs = tickCosts(series, [100, 10_000, 20_000, 40_000]);
    expect(costs.map((cost) => Math.round(cost))).toEqual([60, 0, 30]);
  });

  it("gives the tick ratio of the medians and the same ratio per block of about the size asked for", () => {
    const a = [10, 20, 30, 40, 50, 60, 70];
    const b = [5, 10, 15, 40, 50, 60, 1];
    const { all, blocks, blockCount } = tickRatios(a, b, 3);
    expect(all).toBeCloseTo(40 / 15);
    // Seven pairs hold two whole blocks of 3: the pairs split into blocks of 4 and 3.
    expect(blocks).toEqual([2, 1.2]);
    expect(blockCount).toBe(2);
  });

  it("splits samples at a time with the sample there in both parts, so that no CPU time falls between", () => {
    const series = samples(3, 5); // every 100 ms from 0 to 3000
    const [first, rest] = splitAt(series, 1050);
    expect(first.at(-1)).toEqual(rest[0]);
    expect(rest[0][0]).toBe(1100);
    expect(spent(first, 0, 1100) + spent(rest, 1100, 3000)).toBe(spent(series, 0, 3000));
  });
});

describe("paired ratios", () => {
  it("pairs by position over the shorter series and counts the pairs without a finite ratio", () => {
    const { values, pairs } = pairedRatios([2, 6, NaN, 3, 9], [1, 3, 4, 0]);
    expect(values).toEqual([2, 2]);
    expect(pairs).toBe(4);
  });

  it.each([
    // A ratio from 1 of 5 minutes (the others' divisor 0 CPU-ms) says so, and its 10 ms steps
    // over 30 and 10 ms leave it whole units.
    [[30, 10, 20, 40, 50], [10, 0, 0, 0, 0], 10, "3 (1 of 5 pairs)"],
    [[1, 2, 3, 4], [0, 1, 1, 1], 0, "3 (2–4; 3 of 4 pairs)"],
    [[4, 4], [0, 0], 0, "— (0 of 2 pairs)"],
    [[], [], 0, "—"],
    // All pairs kept: nothing is said of them.
    [[1.5, 0.05, 3], [1, 1, 1], 0, "2 (0–3)"],
  ])("writes %o ÷ %o (clock step %d) as %s", (a, b, step, text) => {
    expect(ratioSpread(pairedRatios(a, b, step))).toBe(text);
  });

  it("gives the step of a ratio from both clocks' steps relative to the kept pairs' medians", () => {
    // 1 ms in 100 ms and 1 ms in 50 ms: 3 % of the ratio 2.
    expect(pairedRatios([100, 100, 7], [50, 50, 0], 1).step).toBeCloseTo(0.06);
  });

  it("sets the ratio of medians of figures that ran apart between the bounds of both medians' intervals", () => {
    const a = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]; // median 5.5, its interval 2–9
    const b = [2, 2, 2, 2, 2, 2, 2, 2, 2, 2];
    expect(ratioOfMedians(a, b)).toBe("3 (1–5)");
    expect(ratioOfMedians([], b)).toBe("—");
    // A divisor whose interval reaches 0 leaves the upper bound open; one whose median is 0 no ratio.
    expect(ratioOfMedians([4, 4, 4, 4, 4], [0, 1, 1, 1, 2])).toBe("4 (2–∞)");
    expect(ratioOfMedians([4, 4, 4], [0, 0, 1])).toBe("—");
  });

  it.each([
    // p, the value: the lowest that at least p % of 1..20 do not exceed
    [0, 1],
    [50, 10],
    [95, 19],
    [96, 20],
    [100, 20],
  ])("gives the %i-th percentile of 1..20 as %i, whatever their order", (p, value) => {
    const values = Array.from({ length: 20 }, (_, i) => ((i * 7) % 20) + 1);
    expect(percentile(values, p)).toBe(value);
  });
});

describe("digits", () => {
  it.each([
    // n, the ranks (1 = lowest) that bound the median's 95 % interval
    [5, [1, 5]], // too few for any narrower interval
    [8, [1, 8]],
    [10, [2, 9]],
    [20, [6, 15]],
    [40, [14, 27]],
  ])("bounds the median of %i values by the ranks %o", (n, ranks) => {
    const values = Array.from({ length: n }, (_, i) => n - i); // ranks are the values, in reverse order
    expect(medianInterval(values)).toEqual(ranks);
  });

  it("keeps the interval of many values near the binomial's", () => {
    const [low, high] = medianInterval(Array.from({ length: 1000 }, (_, i) => i + 1));
    expect(low).toBeGreaterThan(460);
    expect(high).toBeLessThan(540);
  });

  it.each([
    // step, half the interval, size → the power of ten written to
    [1, 0, 800, 0], // whole milliseconds
    [0.1, 0, 3.3, -1], // a mean of 10 calls on a clock of whole milliseconds
    [0.002, 0, 0.3, -3], // a mean of 500 calls
    [10, 0, 50, 1], // CPU time in 10 ms steps
    [1, 30, 800, 1], // whole milliseconds that the runs pin down to ±30
    [0.01, 0.15, 1.2, -1],
    [0.0001, 0.035, 1.07, -2],
    [0, 0, 158, 0], // no uncertainty known: three significant digits
    [0.000001, 0, 158.2, 0], // never more than three significant digits
    [0.000001, 0, 0.0463, -4],
  ])("writes a figure of step %d, half-interval %d and size %d to 10^%i", (step, half, size, place) => {
    expect(placeOf(step, half, size)).toBe(place);
  });

  it.each([
    [796.4, 1, "800"],
    [0.30512, -3, "0.305"],
    [-0.001, -2, "0.00"],
    [-4, 1, "0"],
    [NaN, 0, "—"],
  ])("writes %d at 10^%i as %s", (value, place, text) => {
    expect(writtenAt(value, place)).toBe(text);
  });

  it("writes a spread of whole milliseconds to the place that its runs support", () => {
    // 20 starts of 650–922 ms whose middle ones lie within ±30 ms: tens.
    const starts = [
      650, 700, 740, 760, 770, 780, 785, 790, 792, 795, 797, 800, 805, 810, 815, 820, 830, 860, 900, 922,
    ];
    expect(spread(starts, 1)).toBe("800 (650–920)");
    // The same clock, runs that agree to a millisecond: whole milliseconds.
    expect(spread([41, 41, 42, 42, 42, 42, 43, 43, 44, 44], 1)).toBe("42 (41–44)");
    expect(spread([0.3051], 0.002)).toBe("0.305");
    expect(spread([], 1)).toBe("—");
  });

  it("writes differences with their sign, 0 as +0", () => {
    expect(
      spread([-0.03, 0.09, 0.12, 0.14, 0.1, 0.08, 0.11, 0.09, 0.1, 0.13], 0.01, {
        sign: true,
        between: " to ",
      }),
    ).toBe("+0.10 (−0.03 to +0.14)");
    expect(spread([0.001], 0.01, { sign: true })).toBe("+0.00");
  });
});

describe("markdownTable", () => {
  it("keeps a command's | inside its cell, numbers to the right", () => {
    expect(markdownTable([{ part: "plugin:http|fetch", ms: "0.8" }]).split("\n")).toEqual([
      "| part               |  ms |",
      "| ------------------ | --: |",
      "| plugin:http\\|fetch | 0.8 |",
    ]);
  });
});

describe("firstAtOrAfter", () => {
  it("takes the first drawing from a millisecond before the change on, since the stamps count whole milliseconds", () => {
    const stamps = [100, 180.4, 199.5, 230];
    expect(firstAtOrAfter(stamps, 200)).toBe(199.5);
    expect(firstAtOrAfter(stamps, 201)).toBe(230);
    expect(firstAtOrAfter(stamps, 231.5)).toBeUndefined();
  });
});

describe("call marks", () => {
  it("gives each call's time in the shell by command and outcome, exactly at the clock's full size", () => {
    const text = [
      "plugin:http|fetch ok 1765800000123456789 1765800000123556789", // 0.1 ms
      "plugin:http|fetch_read_body failed 1765800000200000000 1765800000200065001",
      "", // the last line's end
      "a torn line",
      "plugin:http|fetch ok 1765800000300000000 1765800000300000001", // 1 ns: beyond a double's digits
    ].join("\n");
    expect(callTimes(text)).toEqual({
      "plugin:http|fetch ok": [0.1, 0.000001],
      "plugin:http|fetch_read_body failed": [0.065001],
    });
  });

  it("makes the samples from the last calls, the warm-up before them left out", () => {
    // Two warm-up calls of 100 ms, then two samples of three calls each.
    expect(lastGroupMeans([100, 100, 1, 2, 3, 4, 5, 6], 2, 3)).toEqual([2, 5]);
    expect(lastGroupMeans([1, 2], 2, 3)).toEqual([]);
    expect(lastGroupMeans(undefined, 1, 1)).toEqual([]);
  });
});
