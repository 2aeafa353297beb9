// How the benchmarks print their figures: tables in Markdown, columns aligned, so that a run's
// output reads in a terminal and can go into bench/README.md as it stands; and with how many digits.
//
// Digits: a figure is written to the place of its uncertainty's first digit, where the uncertainty
// is the larger of what its clock can tell (the step of one reading, or of a mean over many) and
// what its runs can tell (half the width of the median's 95 % interval). A median of whole
// milliseconds that the runs pin down to ±30 ms is written to tens, a ratio whose runs spread it
// ±0.15 to one decimal. A ratio that had to leave pairs out (a divisor of 0, a run without the
// figure) says how many pairs it kept.

/** Prints `rows` (objects with the same keys, in column order) as a Markdown table. */
export function printTable(rows) {
  console.log(markdownTable(rows));
}

/** `rows` as the lines of a Markdown table; text columns left-aligned, number columns right-aligned. */
export function markdownTable(rows) {
  if (rows.length === 0) return "";
  const columns = [...new Set(rows.flatMap((row) => Object.keys(row)))];
  // A "|" inside a cell would end it; "\|" shows the character itself.
  const escape = (text) => String(text).replaceAll("|", "\\|");
  const cells = rows.map((row) => columns.map((column) => escape(row[column] ?? "")));
  const numeric = columns.map((_, index) => cells.every((line) => /^[-+]?[\d.,]+$|^—$/.test(line[index])));
  const widths = columns.map((column, index) =>
    Math.max(3, column.length, ...cells.map((line) => line[index].length)),
  );
  const pad = (text, index) => (numeric[index] ? text.padStart(widths[index]) : text.padEnd(widths[index]));
  const line = (values) => `| ${values.map(pad).join(" | ")} |`;
  const rule = widths.map((width, index) =>
    numeric[index] ? "-".repeat(width - 1) + ":" : "-".repeat(width),
  );
  return [line(columns.map(escape)), `| ${rule.join(" | ")} |`, ...cells.map(line)].join("\n");
}

/** The median of `values` (the mean of the middle two of an even count). */
export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

/** The `p`-th percentile of `values`: the lowest value that at least p % of them do not exceed. */
export function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1))];
}

/**
 * The 95 % interval of the median of `values` from their order alone (no assumption about how they
 * are distributed): [low, high], the k-th lowest and k-th highest value for the largest k whose
 * interval holds the median with a chance of at least 95 %. Up to 8 values that is the whole range
 * (below 6 not even the whole range holds the median with that chance).
 */
export function medianInterval(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const n = sorted.length;
  if (n === 0) return [NaN, NaN];
  let k = 0;
  if (n > 200) {
    // The binomial's normal approximation, close enough at this size.
    k = Math.max(0, Math.floor(n / 2 - 0.98 * Math.sqrt(n)));
  } else {
    // The chance that at most j of n values lie below the median: the binomial sum with p = 1/2.
    let below = 0;
    let term = 0.5 ** n; // C(n, 0) / 2^n
    for (let j = 0; j < n; j++) {
      below += term;
      if (below > 0.025) break;
      k = j + 1;
      term *= (n - j) / (j + 1);
    }
  }
  const index = Math.max(0, k - 1);
  return [sorted[index], sorted[n - 1 - index]];
}

/**
 * The power of ten a figure of about `size` is written to: the place of the first digit of the
 * larger of `step` (the smallest difference its clock can show in one value) and `halfWidth` (half
 * its interval from the runs). 1 → 0 (whole units), 0.002 → −3, 30 → 1 (tens). Never more than three
 * significant digits of `size`, which is also what a figure gets where neither clock nor runs give
 * an uncertainty.
 */
export function placeOf(step, halfWidth = 0, size = 0) {
  const digitOf = (value) => Math.floor(Math.log10(value) + 1e-9);
  const finest = (Math.abs(size) > 0 && Number.isFinite(size) ? digitOf(Math.abs(size)) : 0) - 2;
  const uncertainty = Math.max(step, halfWidth);
  if (!(uncertainty > 0) || !Number.isFinite(uncertainty)) return finest;
  return Math.max(finest, digitOf(uncertainty));
}

/** `value` written to the power of ten `place`: decimals below 1, rounded to tens or more above. */
export function writtenAt(value, place) {
  if (!Number.isFinite(value)) return "—";
  if (place < 0) {
    const text = value.toFixed(-place);
    return /^-0\.?0*$/.test(text) ? text.slice(1) : text;
  }
  const unit = 10 ** place;
  const rounded = Math.round(value / unit) * unit;
  return String(Object.is(rounded, -0) ? 0 : rounded);
}

/** The place that the values' clock `step` and their spread support (see placeOf). */
export function placeOfValues(values, step) {
  if (values.length < 2) return placeOf(step, 0, values[0]);
  const [low, high] = medianInterval(values);
  return placeOf(step, (high - low) / 2, median(values));
}

/**
 * "median (lowest–highest)" of `values`, each measured with a clock of `step`, written to the place
 * that the step and the values' spread support; the value alone for one, "—" for none. `between`
 * separates the lowest and the highest; `sign` writes a + before a figure that is not below 0 and a
 * minus sign (−) before one that is.
 */
export function spread(values, step, { between = "–", sign = false } = {}) {
  if (!values.length) return "—";
  const place = placeOfValues(values, step);
  const write = (value) => {
    const text = writtenAt(value, place);
    if (!sign) return text;
    return text.startsWith("-") ? `−${text.slice(1)}` : `+${text}`;
  };
  if (values.length === 1) return write(values[0]);
  return `${write(median(values))} (${write(Math.min(...values))}${between}${write(Math.max(...values))})`;
}

/**
 * The ratios a[i] ÷ b[i] of figures taken in pairs, over the pairs both series have. `values` holds
 * the finite ratios only (a pair with a divisor of 0 or a missing figure has none); `pairs` counts
 * the pairs there were. `step` is the finest difference the ratio can show, from the clocks' steps
 * (`stepA` of a's figures, `stepB` of b's) relative to the medians.
 */
export function pairedRatios(a, b, stepA = 0, stepB = stepA) {
  const pairs = Math.min(a.length, b.length);
  const kept = [];
  for (let i = 0; i < pairs; i++) if (Number.isFinite(a[i] / b[i])) kept.push(i);
  const values = kept.map((i) => a[i] / b[i]);
  // The clocks' steps relative to the kept pairs' medians, as a step of the ratio.
  const relative = (series, step) => step / Math.abs(median(kept.map((i) => series[i])));
  const step = values.length ? Math.abs(median(values)) * (relative(a, stepA) + relative(b, stepB)) : 0;
  return { values, pairs, step: Number.isFinite(step) ? step : 0 };
}

/** How many pairs a ratio kept, where it could not keep them all. */
const keptText = ({ values, pairs }) => (values.length < pairs ? `${values.length} of ${pairs} pairs` : "");

/**
 * "median (lowest–highest)" of paired ratios (pairedRatios's answer), written to the place that the
 * clocks' step and the ratios' spread support, with the pairs kept where some were left out; the
 * value alone for one ratio, "—" for none.
 */
export function ratioSpread(ratios) {
  const { values, step } = ratios;
  const kept = keptText(ratios);
  if (!values.length) return kept ? `— (${kept})` : "—";
  if (values.length === 1) return kept ? `${spread(values, step)} (${kept})` : spread(values, step);
  const text = spread(values, step);
  return kept ? `${text.slice(0, -1)}; ${kept})` : text;
}

/**
 * The ratio of the medians of `a` and `b`, figures that did not run side by side, with its bounds
 * from the two medians' 95 % intervals (a's lowest ÷ b's highest to a's highest ÷ b's lowest),
 * written to the place that the bounds and the clocks' steps support: "ratio (low–high)".
 */
export function ratioOfMedians(a, b, stepA = 0, stepB = stepA) {
  if (!a.length || !b.length) return "—";
  const value = median(a) / median(b);
  if (!Number.isFinite(value)) return "—";
  const [lowA, highA] = medianInterval(a);
  const [lowB, highB] = medianInterval(b);
  const low = lowA / highB;
  const high = highB > 0 && lowB > 0 ? highA / lowB : Infinity;
  const step = Math.abs(value) * (stepA / Math.abs(median(a)) + stepB / Math.abs(median(b)));
  // An open upper bound pins the ratio no closer than its distance to the lower one.
  const place = placeOf(
    Number.isFinite(step) ? step : 0,
    Number.isFinite(high) ? (high - low) / 2 : value - low,
    value,
  );
  if (a.length < 2 && b.length < 2) return writtenAt(value, place);
  return `${writtenAt(value, place)} (${writtenAt(low, place)}–${Number.isFinite(high) ? writtenAt(high, place) : "∞"})`;
}
