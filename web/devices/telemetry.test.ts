import { describe, expect, it } from "vitest";
import type { SeriesPoint, TelemetrySample, TelemetrySnapshot } from "../api/records";
import {
  findSnapshot,
  formatCellValue,
  hottestTemperature,
  latestMetricSample,
  latestNetworkRate,
  memoryPercent,
  memoryPercentSeries,
  networkInterfaces,
  networkRateSeries,
  pendingUpdateCount,
  percentOf,
  rootStoragePercent,
  seriesValues,
  smartDeviceName,
  smartDevices,
  smartPassed,
  smartPowerOnHours,
  smartTemperature,
  snapshotItems,
  storageVolumes,
} from "./telemetry";

const T0 = Date.parse("2026-12-15T10:00:00.000Z");
const at = (seconds: number) => new Date(T0 + seconds * 1000).toISOString();

function sample(metric_key: string, value: number, labels: Record<string, unknown> = {}): TelemetrySample {
  return {
    category: "test",
    metric_key,
    value,
    unit: "",
    labels: labels as Record<string, string>,
    observed_at: at(0),
  };
}

function point(seconds: number, value: number, labels: Record<string, unknown> = {}): SeriesPoint {
  return {
    observed_at: at(seconds),
    value,
    minimum: value,
    maximum: value,
    sample_count: 1,
    labels: labels as Record<string, string>,
  };
}

function workspace(parts: {
  metrics?: TelemetrySample[];
  series?: Record<string, SeriesPoint[]>;
  snapshots?: TelemetrySnapshot[];
}) {
  return {
    metrics: { d1: parts.metrics ?? [] },
    series: { d1: parts.series ?? {} },
    snapshots: { d1: parts.snapshots ?? [] },
  };
}

const snapshot = (category: string, data: unknown): TelemetrySnapshot =>
  ({ category, observed_at: at(0), data }) as TelemetrySnapshot;

describe("latest samples and plain series", () => {
  it("takes the first sample of a key and treats unknown devices as empty", () => {
    const ws = workspace({
      metrics: [sample("cpu.utilization_percent", 12), sample("cpu.utilization_percent", 99)],
    });
    expect(latestMetricSample(ws, "d1", "cpu.utilization_percent")?.value).toBe(12);
    expect(latestMetricSample(ws, "nope", "cpu.utilization_percent")).toBeUndefined();
    expect(seriesValues(ws, "nope", "cpu.utilization_percent")).toEqual([0, 0]);
  });

  it.each([
    ["no points", [], [0, 0]],
    ["one point", [point(0, 5)], [0, 0]],
    ["stored order kept", [point(60, 3), point(0, 1), point(30, 2)], [3, 1, 2]],
    ["non-numeric values are missing", [point(0, 1), point(30, Number.NaN), point(60, "x" as never)], [0, 0]],
  ])("seriesValues: %s", (_name, points, expected) => {
    expect(
      seriesValues(
        workspace({ series: { "cpu.utilization_percent": points } }),
        "d1",
        "cpu.utilization_percent",
      ),
    ).toEqual(expected);
  });
});

describe("percentOf and memory", () => {
  it.each([
    [50, 200, 25],
    [300, 200, 100],
    [-5, 200, 0],
    [1, 0, undefined],
    [1, -1, undefined],
    [Number.NaN, 10, undefined],
    [1, Number.POSITIVE_INFINITY, undefined],
    ["1", 10, undefined],
  ])("percentOf(%s, %s) = %s", (part, total, expected) => {
    expect(percentOf(part, total)).toBe(expected);
  });

  it("memoryPercent needs both latest samples", () => {
    const both = workspace({ metrics: [sample("memory.used_bytes", 4), sample("memory.total_bytes", 16)] });
    expect(memoryPercent(both, "d1")).toBe(25);
    expect(memoryPercent(workspace({ metrics: [sample("memory.used_bytes", 4)] }), "d1")).toBeUndefined();
  });

  it.each([
    ["exact times", [point(0, 1), point(60, 2)], [point(0, 4), point(60, 8)], [25, 25]],
    // used at 30 s lies exactly between totals at 0 s and 60 s: the one stored first wins (4).
    [
      "nearest total, tie to the first stored",
      [point(0, 1), point(30, 2)],
      [point(0, 4), point(60, 8)],
      [25, 50],
    ],
    [
      "nearest total when times never coincide",
      [point(10, 2), point(50, 2)],
      [point(0, 4), point(60, 8)],
      [50, 25],
    ],
    [
      "the last of equal-time totals is indexed",
      [point(0, 2), point(60, 2)],
      [point(0, 4), point(0, 8), point(60, 4)],
      [25, 50],
    ],
    ["no totals", [point(0, 1), point(60, 2)], [], [0, 0]],
    ["one point left", [point(0, 1)], [point(0, 4)], [0, 0]],
    [
      "zero totals give nothing and are dropped",
      [point(0, 1), point(60, 1), point(120, 1)],
      [point(0, 0), point(60, 2), point(120, 4)],
      [50, 25],
    ],
  ])("memoryPercentSeries: %s", (_name, used, totals, expected) => {
    const ws = workspace({ series: { "memory.used_bytes": used, "memory.total_bytes": totals } });
    expect(memoryPercentSeries(ws, "d1")).toEqual(expected);
  });
});

describe("storage volumes", () => {
  const GB = 1024 ** 3;
  it("matches used and available samples by disk and mount", () => {
    const ws = workspace({
      metrics: [
        sample("storage.total_bytes", 100 * GB, { disk: "sda", mount: "/" }),
        sample("storage.used_bytes", 40 * GB, { disk: "sda", mount: "/" }),
        sample("storage.available_bytes", 60 * GB, { disk: "sda", mount: "/" }),
        // only the total: reads as full
        sample("storage.total_bytes", 10 * GB, { disk: "sdb", mount: "/data" }),
        // total and available, no used: used = total - available
        sample("storage.total_bytes", 10 * GB, { disk: "sdc", mount: "/srv" }),
        sample("storage.available_bytes", 4 * GB, { disk: "sdc", mount: "/srv" }),
        // a used sample of another mount does not match; used follows from available
        sample("storage.total_bytes", 10 * GB, { disk: "sdd", mount: "/a" }),
        sample("storage.used_bytes", 9 * GB, { disk: "sdd", mount: "/b" }),
        sample("storage.available_bytes", 7 * GB, { disk: "sdd", mount: "/a" }),
        // duplicate key: the first stays
        sample("storage.total_bytes", 1 * GB, { disk: "sda", mount: "/" }),
        // no labels at all
        sample("storage.total_bytes", 2 * GB),
      ],
    });
    expect(storageVolumes(ws, "d1")).toEqual([
      {
        key: "sda:/",
        disk: "sda",
        mount: "/",
        total: 100 * GB,
        used: 40 * GB,
        available: 60 * GB,
        percent: 40,
      },
      {
        key: "sdb:/data",
        disk: "sdb",
        mount: "/data",
        total: 10 * GB,
        used: 10 * GB,
        available: 0,
        percent: 100,
      },
      {
        key: "sdc:/srv",
        disk: "sdc",
        mount: "/srv",
        total: 10 * GB,
        used: 6 * GB,
        available: 4 * GB,
        percent: 60,
      },
      {
        key: "sdd:/a",
        disk: "sdd",
        mount: "/a",
        total: 10 * GB,
        used: 3 * GB,
        available: 7 * GB,
        percent: 30,
      },
      {
        key: "Unbekannt:—",
        disk: "Unbekannt",
        mount: "—",
        total: 2 * GB,
        used: 2 * GB,
        available: 0,
        percent: 100,
      },
    ]);
  });

  it("an absent label matches only an absent one, null only null", () => {
    const ws = workspace({
      metrics: [
        sample("storage.total_bytes", 100, { disk: "C:" }),
        sample("storage.used_bytes", 10, { disk: "C:", mount: null }),
        sample("storage.used_bytes", 20, { disk: "C:" }),
      ],
    });
    expect(storageVolumes(ws, "d1")[0]).toMatchObject({ key: "C::—", used: 20, available: 80 });
  });

  it.each([
    ["a number", 7, "7", "7"],
    ["a flag", false, "false", "false"],
    ["an object", { name: "sda" }, "Unbekannt", "—"],
    ["a list", ["sda"], "Unbekannt", "—"],
  ])(
    "disk and mount labels that are %s show as their fallbacks unless they read as text",
    (_name, value, disk, mount) => {
      const ws = workspace({ metrics: [sample("storage.total_bytes", 100, { disk: value, mount: value })] });
      expect(storageVolumes(ws, "d1")[0]).toMatchObject({ disk, mount, key: `${disk}:${mount}` });
    },
  );

  it("rootStoragePercent prefers the volume mounted at /", () => {
    const drives = workspace({
      metrics: [
        sample("storage.total_bytes", 100, { disk: "0", mount: "C:\\" }),
        sample("storage.used_bytes", 70, { disk: "0", mount: "C:\\" }),
        sample("storage.total_bytes", 100, { disk: "1", mount: "D:\\" }),
        sample("storage.used_bytes", 10, { disk: "1", mount: "D:\\" }),
      ],
    });
    expect(rootStoragePercent(drives, "d1")).toBe(70);
    const withRoot = workspace({
      metrics: [
        sample("storage.total_bytes", 100, { disk: "a", mount: "/boot" }),
        sample("storage.used_bytes", 90, { disk: "a", mount: "/boot" }),
        sample("storage.total_bytes", 100, { disk: "b", mount: "/" }),
        sample("storage.used_bytes", 20, { disk: "b", mount: "/" }),
      ],
    });
    expect(rootStoragePercent(withRoot, "d1")).toBe(20);
    expect(rootStoragePercent(workspace({}), "d1")).toBeUndefined();
  });
});

describe("temperature and network", () => {
  it("hottestTemperature keeps the first of equal maxima", () => {
    const first = sample("temperature.celsius", 70, { sensor: "a" });
    const ws = workspace({
      metrics: [sample("temperature.celsius", 40), first, sample("temperature.celsius", 70, { sensor: "b" })],
    });
    expect(hottestTemperature(ws, "d1")).toBe(first);
    expect(hottestTemperature(workspace({}), "d1")).toBeUndefined();
  });

  it("networkInterfaces lists every named interface once in code order, lo included", () => {
    const ws = workspace({
      metrics: [
        sample("network.received_bytes_total", 5, { interface: "eth0" }),
        sample("network.received_bytes_total", 7, { interface: "lo" }),
        sample("network.received_bytes_total", 9),
        sample("network.transmitted_bytes_total", 3, { interface: "eth0" }),
        sample("network.transmitted_bytes_total", 4, { interface: "Wlan" }),
        sample("network.transmitted_bytes_total", 1, { interface: "" }),
      ],
    });
    expect(networkInterfaces(ws, "d1")).toEqual([
      { name: "Wlan", received: 0, transmitted: 4 },
      { name: "eth0", received: 5, transmitted: 3 },
      { name: "lo", received: 7, transmitted: 0 },
    ]);
  });

  const KEY = "network.received_bytes_total";
  it.each([
    ["one point", [point(0, 0)], [0, 0]],
    ["a steady counter", [point(0, 0), point(10, 1000), point(20, 3000)], [100, 200]],
    ["stored out of order", [point(20, 3000), point(0, 0), point(10, 1000)], [100, 200]],
    [
      "a counter reset adds nothing",
      [point(0, 500), point(10, 100), point(20, 1100), point(30, 2100)],
      [100, 100],
    ],
    ["equal times add nothing", [point(0, 0), point(0, 100), point(10, 1100), point(20, 2100)], [100, 100]],
    [
      "an interface label that is no text counts as an absent one",
      [point(0, 0), point(10, 100, { interface: { name: "eth0" } }), point(20, 300)],
      [10, 20],
    ],
    [
      "lo is left out",
      [point(0, 0, { interface: "lo" }), point(10, 9999, { interface: "lo" }), point(0, 0), point(10, 10)],
      [0, 0],
    ],
    [
      "interfaces at the same time are added",
      [
        point(0, 0, { interface: "a" }),
        point(10, 100, { interface: "a" }),
        point(20, 200, { interface: "a" }),
        point(0, 0, { interface: "b" }),
        point(10, 50, { interface: "b" }),
        point(20, 100, { interface: "b" }),
      ],
      [15, 15],
    ],
    [
      "interfaces at different times alternate",
      [
        point(0, 0, { interface: "a" }),
        point(10, 100, { interface: "a" }),
        point(30, 300, { interface: "a" }),
        point(5, 0, { interface: "b" }),
        point(25, 1000, { interface: "b" }),
      ],
      [10, 50, 10],
    ],
    [
      "an overflowing counter difference adds nothing",
      [
        point(0, -Number.MAX_VALUE, { interface: "a" }),
        point(10, Number.MAX_VALUE, { interface: "a" }),
        point(10, 0, { interface: "b" }),
        point(20, 100, { interface: "b" }),
        point(30, 300, { interface: "b" }),
      ],
      [10, 20],
    ],
    [
      "unparseable times are missing",
      [{ ...point(0, 0), observed_at: "gestern" }, point(10, 10), point(20, 30)],
      [0, 0],
    ],
  ])("networkRateSeries: %s", (_name, points, expected) => {
    expect(networkRateSeries(workspace({ series: { [KEY]: points } }), "d1", KEY)).toEqual(expected);
  });

  it("latestNetworkRate: two zeros mean nothing, three zeros mean 0", () => {
    const flat = (n: number) =>
      workspace({ series: { [KEY]: Array.from({ length: n }, (_, i) => point(i * 10, 0)) } });
    expect(latestNetworkRate(flat(3), "d1", KEY)).toBeUndefined();
    expect(latestNetworkRate(flat(4), "d1", KEY)).toBe(0);
    expect(
      latestNetworkRate(
        workspace({ series: { [KEY]: [point(0, 0), point(10, 100), point(20, 300)] } }),
        "d1",
        KEY,
      ),
    ).toBe(20);
  });
});

describe("snapshots", () => {
  it("snapshotItems keeps object and list entries of the first snapshot of a category", () => {
    const ws = workspace({
      snapshots: [
        snapshot("process", { items: [{ pid: 1 }, null, 3, "x", true, [1, 2]] }),
        snapshot("process", { items: [{ pid: 2 }] }),
        snapshot("service", { items: "nope" }),
      ],
    });
    expect(snapshotItems(ws, "d1", "process")).toEqual([{ pid: 1 }, [1, 2]]);
    expect(snapshotItems(ws, "d1", "service")).toEqual([]);
    expect(snapshotItems(ws, "d1", "container")).toEqual([]);
    expect(findSnapshot(ws, "d1", "process")?.data).toEqual({
      items: [{ pid: 1 }, null, 3, "x", true, [1, 2]],
    });
  });

  it.each([
    [
      "snapshot number",
      [snapshot("os_update", { pending_count: 4 })],
      [sample("os_update.pending_count", 9)],
      4,
    ],
    [
      "snapshot text falls back to the sample",
      [snapshot("os_update", { pending_count: "4" })],
      [sample("os_update.pending_count", 9)],
      9,
    ],
    ["sample only", [], [sample("os_update.pending_count", 0)], 0],
    ["neither", [], [], undefined],
  ])("pendingUpdateCount: %s", (_name, snapshots, metrics, expected) => {
    expect(pendingUpdateCount(workspace({ snapshots, metrics }), "d1")).toBe(expected);
  });

  it("reads SMART devices and their members by type", () => {
    const ws = workspace({
      snapshots: [
        snapshot("smart", {
          devices: [
            {
              model_name: "Samsung SSD",
              smart_status: { passed: true },
              temperature: { current: 38 },
              power_on_time: { hours: 1200 },
            },
            {
              model_name: "",
              device: { name: "/dev/sdb" },
              smart_status: { passed: "true" },
              temperature: { current: "38" },
              power_on_time: 5,
            },
            { device: "sdc", smart_status: null },
            "junk",
          ],
        }),
      ],
    });
    const devices = smartDevices(ws, "d1");
    expect(devices).toHaveLength(3);
    expect(devices.map(smartDeviceName)).toEqual(["Samsung SSD", "/dev/sdb", "Datenträger"]);
    expect(devices.map(smartPassed)).toEqual([true, undefined, undefined]);
    expect(devices.map(smartTemperature)).toEqual([38, undefined, undefined]);
    expect(devices.map(smartPowerOnHours)).toEqual([1200, undefined, undefined]);
    expect(smartDevices(workspace({ snapshots: [snapshot("smart", { devices: {} })] }), "d1")).toEqual([]);
  });
});

describe("formatCellValue", () => {
  it.each([
    [null, "—"],
    [undefined, "—"],
    ["Running", "Running"],
    [846, "846"],
    [18.4, "18.4"],
    [0.1 + 0.2, "0.30000000000000004"],
    [false, "false"],
    [true, "true"],
    [{ a: [1, { b: "c" }], d: null }, '{"a":[1,{"b":"c"}],"d":null}'],
    [[1, "x"], '[1,"x"]'],
  ])("%j → %s", (value, expected) => {
    expect(formatCellValue(value)).toBe(expected);
  });
});

describe("malformed workspace data never throws", () => {
  it("survives wrong shapes everywhere", () => {
    const ws = {
      metrics: { d1: "oops" },
      series: { d1: { "cpu.utilization_percent": null } },
      snapshots: { d1: [null, 3, { category: "smart", data: null }] },
    } as never;
    expect(seriesValues(ws, "d1", "cpu.utilization_percent")).toEqual([0, 0]);
    expect(storageVolumes(ws, "d1")).toEqual([]);
    expect(memoryPercentSeries(ws, "d1")).toEqual([0, 0]);
    expect(smartDevices(ws, "d1")).toEqual([]);
    expect(pendingUpdateCount(ws, "d1")).toBeUndefined();
  });
});
