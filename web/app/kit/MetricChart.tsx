import { useId } from "react";

const width = 520;
const margin = 5;

/** Coordinates in plain decimal form, rounded to three fraction digits (no float noise). */
function coordinate(value: number): string {
  const rounded = Math.round(value * 1000) / 1000;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

/** The series' points inside a `width` × `height` drawing with a 5-unit margin on every side. */
function chartPoints(values: readonly number[], height: number): string[] {
  const series = values.length > 0 ? values : [0, 0];
  const min = Math.min(...series);
  const max = Math.max(...series);
  // A flat series (or one whose range is below 1) is not stretched to the full height.
  const span = Math.max(max - min, 1);
  const steps = Math.max(1, series.length - 1);
  const drawable = width - 2 * margin;
  return series.map((value, index) => {
    const x = margin + (index / steps) * drawable;
    const y = height - margin - ((value - min) / span) * (height - 2 * margin);
    return `${coordinate(x)},${coordinate(y)}`;
  });
}

/**
 * An id that is safe inside `url(#…)`: React's ids carry characters such as ":" or "«" that a url
 * reference would have to escape, so every character outside [A-Za-z0-9-] is written as "_" and its
 * code point in hex. The mapping is one-to-one, so distinct React ids stay distinct.
 */
export function urlSafeId(id: string): string {
  return Array.from(id, (char) =>
    /[A-Za-z0-9-]/.test(char) ? char : `_${char.codePointAt(0)!.toString(16)}`,
  ).join("");
}

export interface MetricChartProps {
  /** The series, oldest first; callers pass at least two values ([0, 0] when there is no data). */
  values: readonly number[];
  /** Line colour and gradient colour. */
  color?: string;
  /** Height of the drawing in units; the width is always 520 and stretches to the page. */
  height?: number;
  /** Accessible name of the chart. */
  label: string;
}

/** Area chart of one numeric series: a gradient-filled area under a line, with two grid lines. */
export function MetricChart({ values, color = "#77b7ff", height = 92, label }: MetricChartProps) {
  const gradientId = `metric-gradient-${urlSafeId(useId())}`;
  const line = chartPoints(values, height);
  const area = [`${margin},${coordinate(height)}`, ...line, `${width - margin},${coordinate(height)}`];
  return (
    <svg
      className="metric-chart"
      viewBox={`0 0 ${width} ${height}`}
      preserveAspectRatio="none"
      role="img"
      aria-label={label}
    >
      <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
        <stop offset="0" stopColor={color} stopOpacity="0.28" />
        <stop offset="1" stopColor={color} stopOpacity="0" />
      </linearGradient>
      <line
        className="chart-grid"
        x1="0"
        x2={width}
        y1={coordinate(height * 0.32)}
        y2={coordinate(height * 0.32)}
      />
      <line
        className="chart-grid"
        x1="0"
        x2={width}
        y1={coordinate(height * 0.68)}
        y2={coordinate(height * 0.68)}
      />
      <polygon points={area.join(" ")} fill={`url(#${gradientId})`} />
      <polyline
        points={line.join(" ")}
        fill="none"
        stroke={color}
        strokeWidth="2.2"
        vectorEffect="non-scaling-stroke"
      />
    </svg>
  );
}
