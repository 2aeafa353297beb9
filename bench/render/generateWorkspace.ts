import type { AlertEvent, Device, SeriesPoint, TelemetrySample, Workspace } from "../../web/api/records";
import { createDemoWorkspace } from "../../web/demo";

// A deterministic workspace of `count` devices with the latest samples and two hours of series that
// the dashboard and the device views read, `alertCount` alerts (the backend sends at most 200
// unless it ignores the limit), remote actions and reports, for measuring how rendering scales with
// the fleet.

const platforms = ["linux", "windows", "macos"] as const;
const points = 24;
const stepMs = 5 * 60_000;

/** A small linear congruential generator: the same count always gives the same workspace. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1_664_525) + 1_013_904_223) >>> 0;
    return state / 2 ** 32;
  };
}

export function generateWorkspace(
  count: number,
  alertCount = Math.min(200, count),
  now = Date.parse("2026-03-01T12:00:00.000Z"),
): Workspace {
  const base = createDemoWorkspace(now);
  const next = random(count);
  const at = (index: number) => new Date(now - (points - 1 - index) * stepMs).toISOString();
  const latest = new Date(now).toISOString();

  const devices: Device[] = [];
  const metrics: Workspace["metrics"] = {};
  const series: Workspace["series"] = {};
  for (let index = 0; index < count; index += 1) {
    const id = `bench-${String(index).padStart(5, "0")}`;
    const number = String(index + 1).padStart(4, "0");
    devices.push({
      ...base.devices[0],
      id,
      name: `Gerät ${number}`,
      hostname: `host-${number}.example`,
      platform: platforms[index % platforms.length],
      connection_status: next() < 0.75 ? "online" : "offline",
      last_seen_at: latest,
    });

    const sample = (
      metric_key: string,
      value: number,
      labels: Record<string, string> = {},
    ): TelemetrySample => ({
      category: metric_key.split(".")[0],
      metric_key,
      value,
      unit: "",
      labels,
      observed_at: latest,
    });
    const line = (start: number, spread: number, labels: Record<string, string> = {}): SeriesPoint[] =>
      Array.from({ length: points }, (_, position) => {
        const value = Math.max(0, start + (next() - 0.5) * spread);
        return { observed_at: at(position), value, minimum: value, maximum: value, sample_count: 1, labels };
      });
    const counter = (rate: number, labels: Record<string, string>): SeriesPoint[] => {
      let total = 1e9 * next();
      return Array.from({ length: points }, (_, position) => {
        total += rate * (0.5 + next()) * (stepMs / 1000);
        return {
          observed_at: at(position),
          value: total,
          minimum: total,
          maximum: total,
          sample_count: 1,
          labels,
        };
      });
    };

    const memoryTotal = 32 * 1024 ** 3;
    const disk = { disk: "nvme0n1", mount: "/" };
    const cpu = line(40, 50);
    const memory = line(memoryTotal * 0.6, memoryTotal * 0.3);
    const received = counter(2_000_000, { interface: "eth0" });
    metrics[id] = [
      sample("cpu.utilization_percent", cpu[points - 1].value),
      sample("memory.used_bytes", memory[points - 1].value),
      sample("memory.total_bytes", memoryTotal),
      sample("storage.total_bytes", 512 * 1024 ** 3, disk),
      sample("storage.used_bytes", 512 * 1024 ** 3 * (0.3 + 0.6 * next()), disk),
      sample("temperature.celsius", 40 + 30 * next(), { sensor: "cpu" }),
      sample("network.received_bytes_total", received[points - 1].value, { interface: "eth0" }),
      sample("network.transmitted_bytes_total", 5e8 * next(), { interface: "eth0" }),
    ];
    series[id] = {
      "cpu.utilization_percent": cpu,
      "memory.used_bytes": memory,
      "memory.total_bytes": line(memoryTotal, 0),
      "network.received_bytes_total": [...received, ...counter(1_000, { interface: "lo" })],
    };
  }

  const template = base.alerts[0];
  const alerts: AlertEvent[] = Array.from({ length: alertCount }, (_, index) => ({
    ...template,
    id: `bench-alert-${index}`,
    device_id: devices[index % count].id,
    severity: index % 3 === 0 ? "critical" : "warning",
    status: index % 4 === 0 ? "acknowledged" : index % 5 === 0 ? "resolved" : "open",
  }));

  // Remote actions and reports as far as the backend sends them (at most 200 each), the demo's
  // entries over and over, each on a device of the fleet.
  const listed = Math.min(200, count);
  const remoteActions = Array.from({ length: listed }, (_, index) => ({
    ...base.remoteActions[index % base.remoteActions.length],
    id: `bench-action-${index}`,
    device_id: devices[(index * 7) % count].id,
  }));
  const reports = Array.from({ length: listed }, (_, index) => {
    const template = base.reports[index % base.reports.length];
    return {
      ...template,
      id: `bench-report-${index}`,
      device_id: template.device_id === null ? null : devices[(index * 11) % count].id,
    };
  });

  return { ...base, devices, metrics, series, snapshots: {}, modules: {}, alerts, remoteActions, reports };
}
