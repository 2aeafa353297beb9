import type { AlertEvent } from "../api/records";

export type AlertFilter = "active" | "acknowledged" | "resolved" | "all";

export const alertFilters: ReadonlyArray<{ key: AlertFilter; label: string }> = [
  { key: "active", label: "Aktiv" },
  { key: "acknowledged", label: "Bestätigt" },
  { key: "resolved", label: "Gelöst" },
  { key: "all", label: "Alle" },
];

export function matchesAlertFilter(alert: Pick<AlertEvent, "status">, filter: AlertFilter): boolean {
  switch (filter) {
    case "active":
      return alert.status === "open" || alert.status === "acknowledged";
    case "acknowledged":
      return alert.status === "acknowledged";
    case "resolved":
      return alert.status === "resolved";
    case "all":
      return true;
  }
}

export function alertStatusLabel(status: string): string {
  if (status === "open") return "Offen";
  if (status === "acknowledged") return "Bestätigt";
  if (status === "resolved") return "Gelöst";
  return "Unterdrückt";
}

export interface AlertCounts {
  critical: number;
  warnings: number;
  info: number;
  resolved: number;
}

/** The four statistics cards, counted over every alert regardless of the filter. */
export function countAlerts(alerts: ReadonlyArray<Pick<AlertEvent, "severity" | "status">>): AlertCounts {
  const counts: AlertCounts = { critical: 0, warnings: 0, info: 0, resolved: 0 };
  for (const alert of alerts) {
    if (alert.severity === "critical" && alert.status === "open") counts.critical += 1;
    if (alert.severity === "warning" && alert.status !== "resolved") counts.warnings += 1;
    if (alert.severity === "info") counts.info += 1;
    if (alert.status === "resolved") counts.resolved += 1;
  }
  return counts;
}

const germanNumber = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 3, useGrouping: "always" });

/** A measured or threshold value as German text ("96,4", "184.200", "1.234,568"); "—" when not a number. */
export function formatAlertNumber(value: unknown): string {
  return typeof value === "number" && Number.isFinite(value) ? germanNumber.format(value) : "—";
}
