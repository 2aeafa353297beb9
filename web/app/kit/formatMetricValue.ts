const byteUnits = ["B", "KB", "MB", "GB", "TB"] as const;

/** Rounds to `digits` fraction digits, halves away from zero: 1.25 → 1.3, -1.25 → -1.3. */
function roundHalfAway(value: number, digits: number): number {
  const scale = 10 ** digits;
  const rounded = Math.round(Math.abs(value) * scale) / scale;
  return value < 0 && rounded !== 0 ? -rounded : rounded;
}

/** Shortest plain decimal text with a point, no grouping and never an exponent; -0 is written "0". */
function plainNumber(value: number): string {
  if (Object.is(value, -0)) return "0";
  const text = String(value);
  if (!/e/i.test(text)) return text;
  return value.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 20 });
}

function formatBytes(value: number): string {
  if (value === 0) return "0 B";
  const magnitude = Math.abs(value);
  let unit = 0;
  while (unit < byteUnits.length - 1 && 1024 ** (unit + 1) <= magnitude) unit += 1;
  const scaled = value / 1024 ** unit;
  // Gigabytes and terabytes keep one fraction digit; smaller units are whole numbers.
  const rounded = roundHalfAway(scaled, unit >= 3 ? 1 : 0);
  return `${plainNumber(rounded)} ${byteUnits[unit]}`;
}

function formatDuration(seconds: number): string {
  const days = Math.floor(seconds / 86_400);
  const hours = Math.floor((seconds - days * 86_400) / 3_600);
  return days >= 1 ? `${days} T ${hours} Std.` : `${hours} Std.`;
}

/**
 * A telemetry value with its unit, written with a decimal point (not the German comma).
 *
 * Unit keys: "bytes" (B/KB/MB/GB/TB in steps of 1024), "bytes_per_second" (the same with "/s"),
 * "percent", "celsius", "seconds" (days "T" and hours "Std."); any other text is appended to the
 * value rounded to one fraction digit, and an empty unit gives the bare number.
 */
export function formatMetricValue(value: number, unit: string): string {
  switch (unit) {
    case "bytes":
      return formatBytes(value);
    case "bytes_per_second":
      return `${formatBytes(value)}/s`;
    // Math.round rounds halves upward (towards +∞): 12.5 → 13, -2.5 → -2.
    case "percent":
      return `${plainNumber(Math.round(value))} %`;
    case "celsius":
      return `${plainNumber(Math.round(value))} °C`;
    case "seconds":
      return formatDuration(value);
    default:
      return `${plainNumber(Math.round(value * 10) / 10)} ${unit}`.trim();
  }
}
