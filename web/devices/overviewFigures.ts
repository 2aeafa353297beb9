import type { AlertEvent, Device, Workspace } from "../api/records";
import { latestMetricSample } from "./telemetry";

type TelemetryWorkspace = Pick<Workspace, "metrics" | "series" | "snapshots">;
type FigureWorkspace = TelemetryWorkspace & Pick<Workspace, "devices" | "alerts">;

export interface OverviewFigures {
  total: number;
  online: number;
  /** Every status other than `online` counts, `never_connected` included. */
  offline: number;
  /** Open alerts of severity `critical`. */
  critical: number;
  /** Open or acknowledged alerts of any severity. */
  active: number;
  /** Share of online devices in percent, unrounded; 0 without devices. */
  reachable: number;
  /** Mean processor load over the online devices that have a sample; undefined when none has. */
  meanProcessorLoad: number | undefined;
}

/** A finite number or nothing: a sample whose value is not a number counts as missing. */
export function finiteOrUndefined(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/** The latest processor load of a device, or nothing without a usable sample. */
export function processorLoad(workspace: TelemetryWorkspace, deviceId: string): number | undefined {
  return finiteOrUndefined(latestMetricSample(workspace, deviceId, "cpu.utilization_percent")?.value);
}

function isOnline(device: Pick<Device, "connection_status">): boolean {
  return device.connection_status === "online";
}

function isActive(alert: Pick<AlertEvent, "status">): boolean {
  return alert.status === "open" || alert.status === "acknowledged";
}

export function overviewFigures(workspace: FigureWorkspace): OverviewFigures {
  const total = workspace.devices.length;
  const onlineDevices = workspace.devices.filter(isOnline);
  const online = onlineDevices.length;
  const loads = onlineDevices
    .map((device) => processorLoad(workspace, device.id))
    .filter((value): value is number => value !== undefined);
  return {
    total,
    online,
    offline: total - online,
    critical: workspace.alerts.filter((alert) => alert.severity === "critical" && alert.status === "open")
      .length,
    active: workspace.alerts.filter(isActive).length,
    reachable: total === 0 ? 0 : (online / total) * 100,
    meanProcessorLoad:
      loads.length === 0 ? undefined : loads.reduce((sum, value) => sum + value, 0) / loads.length,
  };
}

/** Rounded to the nearest whole number, halves upward, without digit grouping. */
export function roundFigure(value: number): string {
  const rounded = Math.round(value);
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

/** The greeting's name: the display name up to its first blank. */
export function firstName(displayName: string): string {
  const blank = displayName.indexOf(" ");
  return blank === -1 ? displayName : displayName.slice(0, blank);
}
