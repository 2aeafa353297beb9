// How the benchmarks print their figures: tables in Markdown, columns aligned, so that a run's
// output reads in a terminal and can go into the README as it stands.

/** Prints `rows` (objects with the same keys, in column order) as a Markdown table. */
export function printTable(rows) {
  console.log(markdownTable(rows));
}

/** `rows` as the lines of a Markdown table; text columns left-aligned, number columns right-aligned. */
export function markdownTable(rows) {
  if (rows.length === 0) return "";
  const columns = [...new Set(rows.flatMap((row) => Object.keys(row)))];
  const cells = rows.map((row) => columns.map((column) => String(row[column] ?? "")));
  const numeric = columns.map((_, index) => cells.every((line) => /^[-+]?[\d.,]+$|^—$/.test(line[index])));
  const widths = columns.map((column, index) =>
    Math.max(3, column.length, ...cells.map((line) => line[index].length)),
  );
  const pad = (text, index) => (numeric[index] ? text.padStart(widths[index]) : text.padEnd(widths[index]));
  const line = (values) => `| ${values.map(pad).join(" | ")} |`;
  const rule = widths.map((width, index) =>
    numeric[index] ? "-".repeat(width - 1) + ":" : "-".repeat(width),
  );
  return [line(columns), `| ${rule.join(" | ")} |`, ...cells.map(line)].join("\n");
}

/** The median of `values` (the mean of the middle two of an even count). */
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** "median (fastest–slowest)" of the runs with `digits` decimals, the value alone for one run, "—" for none. */
export function spread(values, digits = 1) {
  if (!values.length) return "—";
  const format = (value) => value.toFixed(digits);
  if (values.length === 1) return format(values[0]);
  return `${format(median(values))} (${format(Math.min(...values))}–${format(Math.max(...values))})`;
}

/** A ratio with two decimals, or two significant digits where it is below 0.1. */
export const ratio = (value) =>
  Number.isFinite(value) ? (value >= 0.1 ? value.toFixed(2) : value.toPrecision(2)) : "—";

/** The ratios a[i] ÷ b[i] of values taken in pairs, over the pairs both have; pairs without a finite ratio are left out. */
export function pairedRatios(a, b) {
  return a
    .slice(0, Math.min(a.length, b.length))
    .map((value, i) => value / b[i])
    .filter(Number.isFinite);
}

/** "median (lowest–highest)" of ratios, each written as `ratio` writes it; the value alone for one, "—" for none. */
export function ratioSpread(values) {
  if (!values.length) return "—";
  if (values.length === 1) return ratio(values[0]);
  return `${ratio(median(values))} (${ratio(Math.min(...values))}–${ratio(Math.max(...values))})`;
}
