// The benchmarks' own arithmetic: CPU time over process trees that change, per-minute and per-tick
// costs, paired ratios and the paint stamps' matching. Each runs on figures whose answer is known.
import { describe, expect, it } from "vitest";
import { firstAtOrAfter } from "./display.mjs";
import { perInterval, spent, tickCosts, tickRatios } from "./idle-cpu.mjs";
import { cpuMeter, hasProcessType, roleOf } from "./processes.mjs";
import { pairedRatios, ratioSpread } from "./table.mjs";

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
    const { all, blocks } = tickRatios(a, b, 3);
    expect(all).toBeCloseTo(40 / 15);
    // Seven pairs hold two whole blocks of 3: the pairs split into blocks of 4 and 3.
    expect(blocks).toEqual([2, 1.2]);
  });
});

describe("paired ratios", () => {
  it("pairs by position over the shorter series and leaves out pairs without a finite ratio", () => {
    expect(pairedRatios([2, 6, NaN, 3, 9], [1, 3, 4, 0])).toEqual([2, 2]);
  });

  it.each([
    [[], "—"],
    [[1.234], "1.23"],
    [[1.5, 0.05, 3], "1.50 (0.050–3.00)"],
  ])("writes %o as %s", (values, text) => {
    expect(ratioSpread(values)).toBe(text);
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
