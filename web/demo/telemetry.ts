// Telemetry of the demo devices: latest samples, two-hour series, inventory snapshots and agent modules.
//
// The demo keeps its own summary metrics (usage percentages, megabytes per second) and, derived from
// the same bases, the raw metrics that the dashboard and the device views read: CPU utilisation,
// memory and storage in bytes, temperature, network byte counters and the pending-update count.

import type {
  Device,
  DeviceModule,
  JsonObject,
  SeriesPoint,
  SnapshotCategory,
  TelemetrySample,
  TelemetrySnapshot,
} from "../api/records";
import type { SecondsAgo } from "./clock";

/** CPU %, memory %, storage %, temperature °C and network MB/s of one demo device. */
export interface MetricBases {
  cpu: number;
  memory: number;
  storage: number;
  temperature: number;
  network: number;
}

/** Fixed hardware figures behind the byte-valued metrics of one demo device. */
export interface DemoHardware {
  memoryBytes: number;
  systemDisk: string;
  mediaDisk: string;
}

const KIB = 1024;
const MIB = KIB * KIB;
export const GIB = MIB * KIB;

const SERIES_POINTS = 36;
const SERIES_STEP_SECONDS = 120;

/** Share of the receive rate that a demo device sends (3.2 of 12.5 MB/s in its interface inventory). */
const SEND_SHARE = 0.256;

const systemVolumeBytes = 512 * GIB;
const mediaVolumeBytes = 2000 * GIB;
const mediaUsedBytes = 1480 * GIB;

function observedAt(device: Device, clock: SecondsAgo): string {
  return device.last_seen_at ?? clock(0);
}

function sample(
  category: string,
  metricKey: string,
  value: number,
  unit: string,
  observed: string,
  labels: Record<string, string> = {},
): TelemetrySample {
  return { category, metric_key: metricKey, value, unit, labels, observed_at: observed };
}

/** Ages in seconds of the series points, oldest first: one every two minutes, the last one now. */
function pointAge(index: number): number {
  return (SERIES_POINTS - 1 - index) * SERIES_STEP_SECONDS;
}

/** A wavy series around a base; an amplitude of 0 gives a flat line at the base. */
function demoSeries(base: number, amplitude: number, phase: number, clock: SecondsAgo): SeriesPoint[] {
  return Array.from({ length: SERIES_POINTS }, (_, i) => {
    const a = Math.sin((i + phase) * 0.62) * amplitude;
    const o = Math.cos((i + phase) * 1.73) * amplitude * 0.32;
    const value = Math.max(0, base + a + o);
    return {
      observed_at: clock(pointAge(i)),
      value,
      minimum: Math.max(0, value - 2),
      maximum: value + 3,
      sample_count: 1,
      labels: {},
    };
  });
}

/** The demo's own summary samples of a device. */
export function demoLatestMetrics(
  device: Device,
  bases: MetricBases,
  uptimeSeconds: number,
  clock: SecondsAgo,
): TelemetrySample[] {
  const at = observedAt(device, clock);
  return [
    sample("cpu", "cpu.usage_percent", bases.cpu, "percent", at),
    sample("memory", "memory.usage_percent", bases.memory, "percent", at),
    sample("storage", "storage.usage_percent", bases.storage, "percent", at),
    sample("temperature", "temperature.package_celsius", bases.temperature, "celsius", at),
    sample("network", "network.received_megabytes_per_second", bases.network, "MB/s", at),
    sample("uptime", "uptime.seconds", uptimeSeconds, "seconds", at),
  ];
}

/** The demo's own summary series of a device at position `position` of the device list. */
export function demoSummarySeries(
  device: Device,
  bases: MetricBases,
  position: number,
  clock: SecondsAgo,
): Record<string, SeriesPoint[]> {
  const online = device.connection_status === "online";
  return {
    "cpu.usage_percent": demoSeries(bases.cpu, online ? 13 : 0, position, clock),
    "memory.usage_percent": demoSeries(bases.memory, online ? 5 : 0, position + 2, clock),
    "network.received_megabytes_per_second": demoSeries(bases.network, 4, position + 5, clock),
  };
}

function interfaceName(device: Device): string {
  return device.platform === "macos" ? "en0" : "Ethernet";
}

function mounts(device: Device): { system: string; media: string } {
  return device.platform === "windows"
    ? { system: "C:\\", media: "D:\\" }
    : { system: "/", media: "/Volumes/Media" };
}

/**
 * Network byte counters whose rate between neighbouring points follows the summary series: each
 * point adds the summary rate (in MB/s) times the two minutes since the point before.
 */
function counterSeries(rates: SeriesPoint[], start: number, share: number, label: string): SeriesPoint[] {
  let counter = start;
  return rates.map((point, i) => {
    if (i > 0) counter += Math.round(point.value * share * MIB * SERIES_STEP_SECONDS);
    return {
      observed_at: point.observed_at,
      value: counter,
      minimum: counter,
      maximum: counter,
      sample_count: 1,
      labels: { interface: label },
    };
  });
}

function bytesSeries(percentSeries: SeriesPoint[], totalBytes: number): SeriesPoint[] {
  return percentSeries.map((point) => ({
    observed_at: point.observed_at,
    value: Math.round((totalBytes * point.value) / 100),
    minimum: Math.round((totalBytes * point.minimum) / 100),
    maximum: Math.round((totalBytes * point.maximum) / 100),
    sample_count: 1,
    labels: {},
  }));
}

function constantSeries(like: SeriesPoint[], value: number): SeriesPoint[] {
  return like.map((point) => ({
    observed_at: point.observed_at,
    value,
    minimum: value,
    maximum: value,
    sample_count: 1,
    labels: {},
  }));
}

/**
 * The series under the keys the views read, derived from the summary series: CPU utilisation (a
 * utilisation cannot exceed 100 %, so it is capped there), memory in bytes with the installed total,
 * and receive and send counters of the device's main interface.
 */
export function viewSeries(
  device: Device,
  hardware: DemoHardware,
  summary: Record<string, SeriesPoint[]>,
  uptimeSeconds: number,
  bases: MetricBases,
): Record<string, SeriesPoint[]> {
  const cpu = summary["cpu.usage_percent"].map((point) => ({
    ...point,
    labels: {},
    value: Math.min(100, point.value),
    minimum: Math.min(100, point.minimum),
    maximum: Math.min(100, point.maximum),
  }));
  const memory = summary["memory.usage_percent"];
  const network = summary["network.received_megabytes_per_second"];
  const name = interfaceName(device);
  // The counters start where a steady average of a quarter of the base rate since the agent's start
  // would have left them.
  const receivedStart = Math.round(uptimeSeconds * bases.network * MIB * 0.25);
  const sentStart = Math.round(receivedStart * SEND_SHARE);
  return {
    "cpu.utilization_percent": cpu,
    "memory.total_bytes": constantSeries(memory, hardware.memoryBytes),
    "memory.used_bytes": bytesSeries(memory, hardware.memoryBytes),
    "network.received_bytes_total": counterSeries(network, receivedStart, 1, name),
    "network.transmitted_bytes_total": counterSeries(network, sentStart, SEND_SHARE, name),
  };
}

/**
 * The latest samples under the keys the views read. Counters carry the last value of their series;
 * the other figures are the device's bases.
 */
export function viewLatestMetrics(
  device: Device,
  bases: MetricBases,
  hardware: DemoHardware,
  series: Record<string, SeriesPoint[]>,
  pendingUpdates: number,
  clock: SecondsAgo,
): TelemetrySample[] {
  const at = observedAt(device, clock);
  const mount = mounts(device);
  const systemUsed = Math.round((systemVolumeBytes * bases.storage) / 100);
  const name = interfaceName(device);
  const lastValue = (key: string) => series[key][series[key].length - 1].value;
  const system = { disk: hardware.systemDisk, mount: mount.system };
  const media = { disk: hardware.mediaDisk, mount: mount.media };
  return [
    sample("cpu", "cpu.utilization_percent", Math.min(100, bases.cpu), "percent", at),
    sample("memory", "memory.total_bytes", hardware.memoryBytes, "bytes", at),
    sample(
      "memory",
      "memory.used_bytes",
      Math.round((hardware.memoryBytes * bases.memory) / 100),
      "bytes",
      at,
    ),
    sample("storage", "storage.total_bytes", systemVolumeBytes, "bytes", at, system),
    sample("storage", "storage.used_bytes", systemUsed, "bytes", at, system),
    sample("storage", "storage.available_bytes", systemVolumeBytes - systemUsed, "bytes", at, system),
    sample("storage", "storage.total_bytes", mediaVolumeBytes, "bytes", at, media),
    sample("storage", "storage.used_bytes", mediaUsedBytes, "bytes", at, media),
    sample("storage", "storage.available_bytes", mediaVolumeBytes - mediaUsedBytes, "bytes", at, media),
    sample("temperature", "temperature.celsius", bases.temperature, "celsius", at),
    sample(
      "network",
      "network.received_bytes_total",
      lastValue("network.received_bytes_total"),
      "bytes",
      at,
      {
        interface: name,
      },
    ),
    sample(
      "network",
      "network.transmitted_bytes_total",
      lastValue("network.transmitted_bytes_total"),
      "bytes",
      at,
      { interface: name },
    ),
    sample("os_update", "os_update.pending_count", pendingUpdates, "count", at),
  ];
}

/** The seven inventory snapshots of a device; only mounts and the first interface name vary. */
export function demoSnapshots(
  device: Device,
  pendingUpdates: number,
  clock: SecondsAgo,
): TelemetrySnapshot[] {
  const at = observedAt(device, clock);
  const mount = mounts(device);
  const snapshot = (category: SnapshotCategory, data: JsonObject): TelemetrySnapshot => ({
    category,
    observed_at: at,
    data,
  });
  return [
    snapshot("storage", {
      items: [
        { name: "System", mount: mount.system, type: "APFS", used: 342, total: 512, health: "healthy" },
        { name: "Media", mount: mount.media, type: "exFAT", used: 1480, total: 2000, health: "healthy" },
      ],
    }),
    snapshot("network", {
      items: [
        {
          name: interfaceName(device),
          address: "10.40.2.18",
          speed: "1 Gbit/s",
          received: "12.5 MB/s",
          sent: "3.2 MB/s",
          status: "up",
        },
        {
          name: "VPN Marvento",
          address: "10.90.0.24",
          speed: "—",
          received: "128 KB/s",
          sent: "86 KB/s",
          status: "up",
        },
      ],
    }),
    snapshot("process", {
      items: [
        { name: "DaVinci Resolve", pid: 846, user: "h.adler", cpu: 18.4, memory: "3.8 GB", state: "Running" },
        {
          name: "WindowServer",
          pid: 421,
          user: "_windowserver",
          cpu: 7.2,
          memory: "1.1 GB",
          state: "Running",
        },
        { name: "Tessaline Agent", pid: 1192, user: "root", cpu: 0.3, memory: "42 MB", state: "Running" },
        { name: "Dropbox", pid: 937, user: "h.adler", cpu: 0.2, memory: "386 MB", state: "Sleeping" },
        { name: "Finder", pid: 612, user: "h.adler", cpu: 0.1, memory: "224 MB", state: "Sleeping" },
      ],
    }),
    snapshot("service", {
      items: [
        {
          name: "Tessaline Agent",
          description: "Tessaline monitoring service",
          status: "running",
          start: "automatic",
        },
        {
          name: "Remote Management",
          description: "Remote desktop management",
          status: "running",
          start: "automatic",
        },
        {
          name: "Backup Service",
          description: "Incremental workstation backup",
          status: "stopped",
          start: "manual",
        },
        {
          name: "Update Orchestrator",
          description: "Operating system updates",
          status: "running",
          start: "automatic",
        },
      ],
    }),
    snapshot("container", {
      items: [
        {
          name: "tessaline-api",
          image: "tessaline/api:0.5.0",
          status: "running",
          cpu: "2.1 %",
          memory: "284 MB",
          ports: "8000 → 8000",
        },
        {
          name: "tessaline-db",
          image: "timescale/timescaledb:latest-pg17",
          status: "running",
          cpu: "0.8 %",
          memory: "612 MB",
          ports: "5432 → 5432",
        },
        {
          name: "preview-worker",
          image: "marvento/preview:1.8.2",
          status: "stopped",
          cpu: "—",
          memory: "—",
          ports: "—",
        },
      ],
    }),
    snapshot("virtual_machine", {
      items: [
        { name: "Windows Test", platform: "UTM", status: "stopped", cpu: "4 vCPU", memory: "8 GB" },
        { name: "Ubuntu Lab", platform: "UTM", status: "running", cpu: "6 vCPU", memory: "12 GB" },
      ],
    }),
    snapshot("os_update", { pending: pendingUpdates, security: 1, restart_required: false }),
  ];
}

const moduleCatalog: ReadonlyArray<Omit<DeviceModule, "settings">> = [
  {
    key: "system.cpu",
    name: "CPU",
    category: "system",
    description: "Auslastung, Takt und Load",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "system.memory",
    name: "Arbeitsspeicher",
    category: "system",
    description: "Belegung und Speicherdruck",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "storage.filesystems",
    name: "Laufwerke",
    category: "storage",
    description: "Kapazität und Belegung",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "network.interfaces",
    name: "Netzwerk",
    category: "network",
    description: "Schnittstellen und Datenraten",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "hardware.temperatures",
    name: "Temperaturen",
    category: "hardware",
    description: "Verfügbare Temperatursensoren",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "hardware.fans",
    name: "Lüfter",
    category: "hardware",
    description: "Drehzahlen der Lüfter",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "hardware.battery",
    name: "Batterie",
    category: "hardware",
    description: "Ladezustand und Gesundheit",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "hardware.gpu",
    name: "GPU",
    category: "hardware",
    description: "Auslastung und Grafikspeicher",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "system.processes",
    name: "Prozesse",
    category: "system",
    description: "Laufende Prozesse und Ressourcen",
    privacy_level: 3,
    is_enabled: true,
  },
  {
    key: "system.services",
    name: "Dienste",
    category: "system",
    description: "Status der Systemdienste",
    privacy_level: 2,
    is_enabled: true,
  },
  {
    key: "virtualization.containers",
    name: "Container",
    category: "virtualization",
    description: "Docker- und OCI-Container",
    privacy_level: 2,
    is_enabled: true,
  },
  {
    key: "virtualization.virtual_machines",
    name: "Virtuelle Maschinen",
    category: "virtualization",
    description: "Lokale virtuelle Maschinen",
    privacy_level: 2,
    is_enabled: false,
  },
  {
    key: "storage.smart",
    name: "SMART",
    category: "storage",
    description: "Laufwerkszustand und Fehlerindikatoren",
    privacy_level: 1,
    is_enabled: true,
  },
  {
    key: "system.updates",
    name: "Betriebssystem-Updates",
    category: "system",
    description: "Ausstehende Systemupdates",
    privacy_level: 1,
    is_enabled: true,
  },
];

/** Fresh copies of the 14 agent modules, so that switching one on a device leaves the others alone. */
export function demoModuleCatalog(): DeviceModule[] {
  return moduleCatalog.map((module) => ({ ...module, settings: {} }));
}
