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

/** A ratio with two decimals, or two significant digits where it is below 0.1. */
export const ratio = (value) =>
  Number.isFinite(value) ? (value >= 0.1 ? value.toFixed(2) : value.toPrecision(2)) : "—";
