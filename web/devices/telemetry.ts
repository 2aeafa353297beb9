// Telemetry selectors: every figure, table row and chart series that the dashboard and the device
// views show, computed from the workspace. Pure functions that never throw: missing data, wrong types,
// unparseable times and non-finite values all lead to the documented fallbacks, so a malformed answer
// of the backend can never put NaN into a figure or a chart.

import type {
  Id,
  JsonObject,
  MetricKey,
  SeriesPoint,
  TelemetrySample,
  TelemetrySnapshot,
  Workspace,
} from "../api/records";
import { ownEntry } from "../app/kit/ownEntry";
import { isObject } from "../api/shapes";

/** The series a chart draws for missing data: a flat line. */
function placeholder(): number[] {
  return [0, 0];
}

export interface StorageVolume {
  key: string;
  disk: string;
  mount: string;
  total: number;
  used: number;
  available: number;
  percent: number;
}

export interface NetworkInterfaceTotals {
  name: string;
  received: number;
  transmitted: number;
}

/** One entry of a `smart` snapshot's `devices`; members are read defensively. */
export type SmartDevice = JsonObject;

type TelemetryWorkspace = Pick<Workspace, "metrics" | "series" | "snapshots">;

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function asList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** A label's raw value: undefined when absent (or when the labels are not an object), else as stored. */
function label(record: { labels?: unknown }, name: string): unknown {
  const labels = record.labels;
  return isObject(labels) ? labels[name] : undefined;
}

function timeOf(record: { observed_at?: unknown }): number {
  return typeof record.observed_at === "string" ? Date.parse(record.observed_at) : Number.NaN;
}

/** The list a map holds under a key (a device id or a metric key) as its own member, else none. */
function lookup<T>(map: unknown, key: string): T[] {
  return isObject(map) ? asList<T>(ownEntry(map, key)) : [];
}

// Latest samples

export function metricSamples(
  workspace: TelemetryWorkspace,
  deviceId: Id,
  key: MetricKey,
): TelemetrySample[] {
  return lookup<TelemetrySample>(workspace.metrics, deviceId).filter(
    (sample) => isObject(sample) && sample.metric_key === key,
  );
}

export function latestMetricSample(
  workspace: TelemetryWorkspace,
  deviceId: Id,
  key: MetricKey,
): TelemetrySample | undefined {
  return metricSamples(workspace, deviceId, key)[0];
}

// Series

export function seriesPoints(workspace: TelemetryWorkspace, deviceId: Id, key: MetricKey): SeriesPoint[] {
  const byKey = isObject(workspace.series) ? ownEntry(workspace.series, deviceId) : undefined;
  return lookup<SeriesPoint>(byKey, key).filter(isObject);
}

export function seriesValues(workspace: TelemetryWorkspace, deviceId: Id, key: MetricKey): number[] {
  const values = seriesPoints(workspace, deviceId, key)
    .map((point) => point.value)
    .filter(isFiniteNumber);
  return values.length >= 2 ? values : placeholder();
}

// Snapshots

export function findSnapshot(
  workspace: TelemetryWorkspace,
  deviceId: Id,
  category: string,
): TelemetrySnapshot | undefined {
  return lookup<TelemetrySnapshot>(workspace.snapshots, deviceId).find(
    (snapshot) => isObject(snapshot) && snapshot.category === category,
  );
}

/** Object and list entries of a list; null, numbers, texts and booleans are dropped. */
function structuredEntries(value: unknown): JsonObject[] {
  return asList<unknown>(value).filter(
    (entry) => typeof entry === "object" && entry !== null,
  ) as JsonObject[];
}

export function snapshotItems(workspace: TelemetryWorkspace, deviceId: Id, category: string): JsonObject[] {
  const data = findSnapshot(workspace, deviceId, category)?.data;
  return isObject(data) ? structuredEntries(data.items) : [];
}

// Memory

export function percentOf(part: unknown, total: unknown): number | undefined {
  if (!isFiniteNumber(part) || !isFiniteNumber(total) || total <= 0) return undefined;
  return Math.min(100, Math.max(0, (part / total) * 100));
}

export function memoryPercent(workspace: TelemetryWorkspace, deviceId: Id): number | undefined {
  const used = latestMetricSample(workspace, deviceId, "memory.used_bytes");
  const total = latestMetricSample(workspace, deviceId, "memory.total_bytes");
  if (!used || !total) return undefined;
  return percentOf(used.value, total.value);
}

export function memoryPercentSeries(workspace: TelemetryWorkspace, deviceId: Id): number[] {
  const used = seriesPoints(workspace, deviceId, "memory.used_bytes");
  const totals = seriesPoints(workspace, deviceId, "memory.total_bytes").filter((point) =>
    Number.isFinite(timeOf(point)),
  );
  if (used.length === 0 || totals.length === 0) return placeholder();

  const exact = new Map<number, SeriesPoint>();
  for (const point of totals) exact.set(timeOf(point), point);

  const result: number[] = [];
  for (const point of used) {
    const time = timeOf(point);
    if (!Number.isFinite(time)) continue;
    let total = exact.get(time);
    if (!total) {
      let best = Number.POSITIVE_INFINITY;
      for (const candidate of totals) {
        const distance = Math.abs(timeOf(candidate) - time);
        if (distance < best) {
          best = distance;
          total = candidate;
        }
      }
    }
    const percent = total ? percentOf(point.value, total.value) : undefined;
    if (percent !== undefined) result.push(percent);
  }
  return result.length >= 2 ? result : placeholder();
}

// Storage

function sameDiskAndMount(a: TelemetrySample, b: TelemetrySample): boolean {
  return label(a, "disk") === label(b, "disk") && label(a, "mount") === label(b, "mount");
}

/** A label as shown: a text, number or flag as it reads; the fallback for anything else (absent, null, an object). */
function labelText(value: unknown, fallback: string): string {
  return typeof value === "string" || typeof value === "number" || typeof value === "boolean"
    ? String(value)
    : fallback;
}

export function storageVolumes(workspace: TelemetryWorkspace, deviceId: Id): StorageVolume[] {
  const totals = metricSamples(workspace, deviceId, "storage.total_bytes");
  const useds = metricSamples(workspace, deviceId, "storage.used_bytes");
  const avails = metricSamples(workspace, deviceId, "storage.available_bytes");

  const volumes: StorageVolume[] = [];
  const seen = new Set<string>();
  for (const sample of totals) {
    if (!isFiniteNumber(sample.value)) continue;
    const total = sample.value;
    const disk = labelText(label(sample, "disk"), "Unbekannt");
    const mount = labelText(label(sample, "mount"), "—");
    const key = `${disk}:${mount}`;
    if (seen.has(key)) continue;
    seen.add(key);

    const usedSample = useds.find((candidate) => sameDiskAndMount(candidate, sample));
    const availSample = avails.find((candidate) => sameDiskAndMount(candidate, sample));
    const usedValue = isFiniteNumber(usedSample?.value) ? usedSample.value : undefined;
    const availValue = isFiniteNumber(availSample?.value) ? availSample.value : undefined;

    const used = usedValue ?? Math.max(0, total - (availValue ?? 0));
    const available = availValue ?? Math.max(0, total - used);
    volumes.push({ key, disk, mount, total, used, available, percent: percentOf(used, total) ?? 0 });
  }
  return volumes;
}

export function rootStoragePercent(workspace: TelemetryWorkspace, deviceId: Id): number | undefined {
  const volumes = storageVolumes(workspace, deviceId);
  if (volumes.length === 0) return undefined;
  return (volumes.find((volume) => volume.mount === "/") ?? volumes[0]).percent;
}

// Temperature

export function hottestTemperature(workspace: TelemetryWorkspace, deviceId: Id): TelemetrySample | undefined {
  let hottest: TelemetrySample | undefined;
  for (const sample of metricSamples(workspace, deviceId, "temperature.celsius")) {
    if (!isFiniteNumber(sample.value)) continue;
    if (!hottest || sample.value > hottest.value) hottest = sample;
  }
  return hottest;
}

// Network

function compareCodes(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function networkInterfaces(workspace: TelemetryWorkspace, deviceId: Id): NetworkInterfaceTotals[] {
  const received = metricSamples(workspace, deviceId, "network.received_bytes_total");
  const transmitted = metricSamples(workspace, deviceId, "network.transmitted_bytes_total");
  const names = new Set<string>();
  for (const sample of [...received, ...transmitted]) {
    const name = label(sample, "interface");
    if (typeof name === "string" && name !== "") names.add(name);
  }
  const counter = (samples: TelemetrySample[], name: string): number => {
    const value = samples.find((sample) => label(sample, "interface") === name)?.value;
    return isFiniteNumber(value) ? value : 0;
  };
  return [...names].sort(compareCodes).map((name) => ({
    name,
    received: counter(received, name),
    transmitted: counter(transmitted, name),
  }));
}

export function networkRateSeries(workspace: TelemetryWorkspace, deviceId: Id, key: MetricKey): number[] {
  const points = seriesPoints(workspace, deviceId, key);
  if (points.length < 2) return placeholder();

  const groups = new Map<string, { time: number; value: number; order: number }[]>();
  points.forEach((point, order) => {
    const name = labelText(label(point, "interface"), "unknown");
    if (name === "lo") return;
    const time = timeOf(point);
    if (!Number.isFinite(time) || !isFiniteNumber(point.value)) return;
    let group = groups.get(name);
    if (!group) groups.set(name, (group = []));
    group.push({ time, value: point.value, order });
  });

  const sums = new Map<number, number>();
  for (const group of groups.values()) {
    group.sort((a, b) => a.time - b.time || a.order - b.order);
    for (let i = 1; i < group.length; i += 1) {
      const earlier = group[i - 1];
      const later = group[i];
      const seconds = (later.time - earlier.time) / 1000;
      const delta = later.value - earlier.value;
      if (seconds <= 0 || delta < 0) continue;
      // Counters near the top of the number range can overflow the difference; such a pair says nothing.
      const rate = delta / seconds;
      if (!Number.isFinite(rate)) continue;
      const sum = (sums.get(later.time) ?? 0) + rate;
      sums.set(later.time, Number.isFinite(sum) ? sum : Number.MAX_VALUE);
    }
  }
  const result = [...sums.entries()].sort((a, b) => a[0] - b[0]).map(([, rate]) => rate);
  return result.length >= 2 ? result : placeholder();
}

export function latestNetworkRate(
  workspace: TelemetryWorkspace,
  deviceId: Id,
  key: MetricKey,
): number | undefined {
  const series = networkRateSeries(workspace, deviceId, key);
  if (series.length === 2 && series[0] === 0 && series[1] === 0) return undefined;
  return series[series.length - 1];
}

// Updates and disks

export function pendingUpdateCount(workspace: TelemetryWorkspace, deviceId: Id): number | undefined {
  const data = findSnapshot(workspace, deviceId, "os_update")?.data;
  if (isObject(data) && isFiniteNumber(data.pending_count)) return data.pending_count;
  const value = latestMetricSample(workspace, deviceId, "os_update.pending_count")?.value;
  return isFiniteNumber(value) ? value : undefined;
}

export function smartDevices(workspace: TelemetryWorkspace, deviceId: Id): SmartDevice[] {
  const data = findSnapshot(workspace, deviceId, "smart")?.data;
  return isObject(data) ? structuredEntries(data.devices) : [];
}

export function smartPassed(device: SmartDevice): boolean | undefined {
  const status = device.smart_status;
  return isObject(status) && typeof status.passed === "boolean" ? status.passed : undefined;
}

export function smartTemperature(device: SmartDevice): number | undefined {
  const temperature = device.temperature;
  return isObject(temperature) && isFiniteNumber(temperature.current) ? temperature.current : undefined;
}

export function smartPowerOnHours(device: SmartDevice): number | undefined {
  const time = device.power_on_time;
  return isObject(time) && isFiniteNumber(time.hours) ? time.hours : undefined;
}

export function smartDeviceName(device: SmartDevice): string {
  if (typeof device.model_name === "string" && device.model_name !== "") return device.model_name;
  const inner = device.device;
  if (isObject(inner) && typeof inner.name === "string" && inner.name !== "") return inner.name;
  return "Datenträger";
}

// Inventory cells

export function formatCellValue(value: unknown): string {
  if (value === null || value === undefined) return "—";
  if (typeof value === "string") return value;
  if (typeof value === "number") return Number.isFinite(value) ? String(value) : "—";
  if (typeof value === "boolean") return value ? "true" : "false";
  try {
    return JSON.stringify(value) ?? "—";
  } catch {
    return "—";
  }
}
