// @ts-check
// Deterministic telemetry of the fake backend's devices. Every value is a pure function of the device's
// profile and the time, so the latest samples and the two-hour series agree with each other and stay
// plausible however long the server runs: processor and memory wave around a base, byte counters only
// ever grow, storage stays fixed.

/**
 * @typedef {{ disk: string, mount: string, total: number, usedFraction: number }} Volume
 * @typedef {{ name: string, rxRate: number, txRate: number }} NetworkInterface
 * @typedef {{ sensor: string, base: number }} TemperatureSensor
 * @typedef {object} TelemetryProfile
 * @property {number} index position of the device, shifts the phase of every wave
 * @property {number} cpuBase processor utilisation in percent around which the value moves
 * @property {number} memoryTotal bytes
 * @property {number} memoryFraction share of the memory in use, 0 to 1
 * @property {Volume[]} volumes
 * @property {TemperatureSensor[]} temperatures
 * @property {NetworkInterface[]} interfaces byte rates per second
 * @property {number} pendingUpdates
 * @property {number} bootedAt milliseconds since the epoch; the counters start here
 * @property {number} [seriesStepMs] distance of the series points, one minute unless given
 *
 * @typedef {{ category: string, metric_key: string, value: number, unit: string,
 *   labels: Record<string, string>, observed_at: string }} TelemetrySample
 * @typedef {{ observed_at: string, value: number, minimum: number, maximum: number, sample_count: number,
 *   labels: Record<string, string> }} SeriesPoint
 */

/** The metric keys for which the series endpoint has data. */
export const seriesMetricKeys = Object.freeze([
  "cpu.utilization_percent",
  "memory.total_bytes",
  "memory.used_bytes",
  "network.received_bytes_total",
  "network.transmitted_bytes_total",
]);

const SERIES_STEP_MS = 60_000;

/** @param {number} value @param {number} low @param {number} high */
const clamp = (value, low, high) => Math.min(high, Math.max(low, value));

/** @param {TelemetryProfile} p @param {number} t */
export function cpuAt(p, t) {
  const amplitude = Math.min(12, p.cpuBase * 0.5 + 2);
  const wave = Math.sin(t / 540_000 + p.index) + 0.3 * Math.sin(t / 77_000 + 2 * p.index);
  return Math.round(clamp(p.cpuBase + amplitude * wave, 0, 100) * 10) / 10;
}

/** @param {TelemetryProfile} p @param {number} t */
export function memoryUsedAt(p, t) {
  return Math.round(
    p.memoryTotal * clamp(p.memoryFraction + 0.03 * Math.sin(t / 900_000 + p.index), 0.05, 0.98),
  );
}

/**
 * A byte counter whose rate moves between 0.4 and 1.6 times the nominal rate; it never falls.
 * @param {number} rate bytes per second
 * @param {TelemetryProfile} p
 * @param {number} t
 */
export function counterAt(rate, p, t) {
  const s = Math.max(0, (t - p.bootedAt) / 1000);
  return Math.round(rate * s + 0.6 * rate * 300 * (1 - Math.cos(s / 300)));
}

/** @param {TelemetryProfile} p @param {TemperatureSensor} sensor @param {number} t */
function temperatureAt(p, sensor, t) {
  return Math.round((sensor.base + 3 * Math.sin(t / 600_000 + p.index)) * 10) / 10;
}

/**
 * The latest samples of a device measured at `t`.
 * @param {TelemetryProfile} p
 * @param {number} t
 * @returns {TelemetrySample[]}
 */
export function latestSamples(p, t) {
  const observed_at = new Date(t).toISOString();
  /** @type {TelemetrySample[]} */
  const out = [];
  /** @param {string} category @param {string} key @param {number} value @param {string} unit @param {Record<string, string>} [labels] */
  const add = (category, key, value, unit, labels = {}) =>
    out.push({ category, metric_key: key, value, unit, labels, observed_at });
  add("cpu", "cpu.utilization_percent", cpuAt(p, t), "percent");
  add("memory", "memory.total_bytes", p.memoryTotal, "bytes");
  add("memory", "memory.used_bytes", memoryUsedAt(p, t), "bytes");
  for (const v of p.volumes) {
    const labels = { disk: v.disk, mount: v.mount };
    const used = Math.round(v.total * v.usedFraction);
    add("storage", "storage.total_bytes", v.total, "bytes", labels);
    add("storage", "storage.used_bytes", used, "bytes", labels);
    add("storage", "storage.available_bytes", v.total - used, "bytes", labels);
  }
  for (const sensor of p.temperatures) {
    add("temperature", "temperature.celsius", temperatureAt(p, sensor, t), "celsius", {
      sensor: sensor.sensor,
    });
  }
  for (const nic of p.interfaces) {
    const labels = { interface: nic.name };
    add("network", "network.received_bytes_total", counterAt(nic.rxRate, p, t), "bytes", labels);
    add("network", "network.transmitted_bytes_total", counterAt(nic.txRate, p, t), "bytes", labels);
  }
  add("os_update", "os_update.pending_count", p.pendingUpdates, "count");
  add("system", "system.uptime_seconds", Math.round((t - p.bootedAt) / 1000), "seconds");
  return out;
}

/**
 * Raw series points of one metric in [from, to], one per step (per interface for the counters),
 * oldest first, at most `limit` (the newest are kept).
 * @param {TelemetryProfile} p
 * @param {string} key
 * @param {{ from: number, to: number, limit: number }} window
 * @returns {SeriesPoint[]}
 */
export function seriesPoints(p, key, { from, to, limit }) {
  /** @type {Array<(t: number) => Array<[number, Record<string, string>]>>} */
  const sources = [];
  if (key === "cpu.utilization_percent") sources.push((t) => [[cpuAt(p, t), {}]]);
  else if (key === "memory.total_bytes") sources.push(() => [[p.memoryTotal, {}]]);
  else if (key === "memory.used_bytes") sources.push((t) => [[memoryUsedAt(p, t), {}]]);
  else if (key === "network.received_bytes_total" || key === "network.transmitted_bytes_total") {
    const received = key === "network.received_bytes_total";
    sources.push((t) =>
      p.interfaces.map((nic) => [
        counterAt(received ? nic.rxRate : nic.txRate, p, t),
        { interface: nic.name },
      ]),
    );
  }
  /** @type {SeriesPoint[]} */
  const points = [];
  if (sources.length === 0 || !(to >= from)) return points;
  const step = p.seriesStepMs ?? SERIES_STEP_MS;
  for (let t = Math.ceil(from / step) * step; t <= to; t += step) {
    const observed_at = new Date(t).toISOString();
    for (const source of sources) {
      for (const [value, labels] of source(t)) {
        points.push({ observed_at, value, minimum: value, maximum: value, sample_count: 1, labels });
      }
    }
  }
  return points.slice(Math.max(0, points.length - limit));
}
