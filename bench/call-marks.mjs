// The shell's marks of its bridge calls (TESSALINE_CALL_MARKS, shell/framework/start_marks.hpp), as
// the workspace benchmark reads them: one line per call, "command ok|failed received answered", the
// times the wall clock in nanoseconds.

/**
 * The time each marked call spent in the shell, from the bridge's receiving it to its answer, in
 * milliseconds, by "command outcome": from the lines "command ok|failed received answered" (wall
 * clock in nanoseconds) of `text`.
 */
export function callTimes(text) {
  const times = {};
  for (const line of text.split("\n")) {
    const fields = line.trim().split(" ");
    if (fields.length !== 4 || !/^\d+$/.test(fields[2]) || !/^\d+$/.test(fields[3])) continue;
    const key = `${fields[0]} ${fields[1]}`;
    (times[key] ??= []).push(Number(BigInt(fields[3]) - BigInt(fields[2])) / 1e6);
  }
  return times;
}

/**
 * The means of `size` calls in a row over the last `groups × size` of `times` (the calls that the
 * page timed last, after its warm-up): one per sample, as the page's samples are made. None where
 * there are fewer calls.
 */
export function lastGroupMeans(times = [], groups, size) {
  if (times.length < groups * size) return [];
  const last = times.slice(times.length - groups * size);
  return Array.from(
    { length: groups },
    (_, g) => last.slice(g * size, (g + 1) * size).reduce((sum, ms) => sum + ms, 0) / size,
  );
}
