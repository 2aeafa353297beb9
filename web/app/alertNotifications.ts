// Desktop notifications for alerts: the label of a metric in a notification's title, the title and
// body of an alert's notification, the permission question, and handing the notification to the shell.

import type { AlertEvent, Device } from "../api/records";
import { isNativeShell } from "../api/settings";
import { ownEntry } from "./kit/ownEntry";
import {
  notificationPermissionGranted,
  requestPageNotificationPermission,
  showPageNotification,
} from "../platform/notifications";

const metricLabels: Readonly<Record<string, string>> = {
  "cpu.utilization_percent": "CPU-Auslastung",
  "cpu.usage_percent": "CPU-Auslastung",
  "agent.offline_seconds": "Gerät nicht erreichbar",
  "storage.usage_percent": "Speicherauslastung",
  "os_update.pending": "Updates verfügbar",
  "os_update.pending_count": "Updates verfügbar",
};

/** The label of a metric in notification titles; unknown keys stand as they are. */
export function metricLabel(metricKey: string): string {
  return ownEntry(metricLabels, metricKey) ?? metricKey;
}

const unknownDeviceName = "Unbekanntes Gerät";

const germanNumber = new Intl.NumberFormat("de-DE");

function formatValue(value: unknown): string {
  return typeof value === "number" && Number.isFinite(value) ? germanNumber.format(value) : "—";
}

export interface AlertNotification {
  title: string;
  body: string;
}

type NotifiedAlert = Pick<
  AlertEvent,
  "metric_key" | "severity" | "status" | "observed_value" | "threshold_value"
>;

/** The notification of a warning or critical alert; null for any other severity. */
export function alertNotification(alert: NotifiedAlert, device: Device | null): AlertNotification | null {
  if (alert.severity !== "warning" && alert.severity !== "critical") return null;
  const label = metricLabel(alert.metric_key);
  const deviceName = device ? device.name : unknownDeviceName;
  if (alert.status === "resolved") {
    return {
      title: `Tessaline · ${label} behoben`,
      body: `${deviceName}: Der überwachte Wert befindet sich wieder im normalen Bereich.`,
    };
  }
  return {
    title: `Tessaline · ${alert.severity === "critical" ? "Kritisch" : "Warnung"}: ${label}`,
    body: `${deviceName}: ${formatValue(alert.observed_value)} · Schwelle ${formatValue(alert.threshold_value)}`,
  };
}

/**
 * Whether notifications may be shown. Outside the desktop shell: false, without asking anything.
 * Inside it: true when they are permitted, else the outcome of one permission request. A refusal is
 * not remembered; the next alert asks again.
 */
export async function ensureNotificationPermission(): Promise<boolean> {
  if (!isNativeShell()) return false;
  if (await notificationPermissionGranted()) return true;
  return requestPageNotificationPermission();
}

/**
 * Shows the notification of one alert. True when it was handed to the shell; false for an alert
 * that is neither a warning nor critical (nothing is asked then) and when permission is missing.
 * Failures of the permission question or of handing it over go to the caller.
 */
export async function notifyAlertEvent(alert: AlertEvent, device: Device | null): Promise<boolean> {
  const notification = alertNotification(alert, device);
  if (!notification) return false;
  if (!(await ensureNotificationPermission())) return false;
  showPageNotification(notification);
  return true;
}
