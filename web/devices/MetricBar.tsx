import { roundFigure } from "./overviewFigures";

export interface MetricBarProps {
  /** A percentage; nothing (or a non-finite number) shows an empty bar and "—". */
  value: number | undefined;
  /** Marks the fill when the caller's threshold is exceeded. */
  warning: boolean;
}

/**
 * A thin percentage bar with its rounded figure; the fill is clamped, the figure is not. A cell of the
 * dashboard's device grid.
 */
export function MetricBar({ value, warning }: MetricBarProps) {
  const known = value !== undefined && Number.isFinite(value);
  const width = known ? Math.min(100, Math.max(0, value)) : 0;
  return (
    <span className="metric-bar" role="gridcell">
      <span>
        <i className={known && warning ? "warning" : known ? "" : undefined} style={{ width: `${width}%` }} />
      </span>
      <b>{known ? `${roundFigure(value)} %` : "—"}</b>
    </span>
  );
}
