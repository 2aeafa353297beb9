import { formatMetricValue } from "../app/kit/formatMetricValue";

/** formatMetricValue for a value that may be missing: "—" for nothing or a non-finite number. */
export function metricText(value: number | undefined, unit: string): string {
  return value !== undefined && Number.isFinite(value) ? formatMetricValue(value, unit) : "—";
}

/** A flat chart line at the value, or the placeholder's zero line without one. */
export function flatSeries(value: number | undefined): number[] {
  return value !== undefined && Number.isFinite(value) ? [value, value] : [0, 0];
}
