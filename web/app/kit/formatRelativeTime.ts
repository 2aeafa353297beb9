/**
 * How long ago `time` was, as a short German text ("Gerade eben", "Vor 5 Min.", "Vor 2 Tagen").
 *
 * Each unit is computed from the previous unit's already rounded count, so 89.9 s become 90 s and
 * then 2 minutes, and 23 h 30 min become 24 h and then one day. A time in the future counts as now.
 * `null` means the thing never happened ("Noch nie verbunden"); a text that is no timestamp gives "—".
 */
export function formatRelativeTime(time: string | null, reference: Date | number = Date.now()): string {
  if (time === null) return "Noch nie verbunden";
  const then = Date.parse(time);
  const now = typeof reference === "number" ? reference : reference.getTime();
  if (Number.isNaN(then) || Number.isNaN(now)) return "—";

  // Math.round rounds halves upward (towards +∞), as every step below wants.
  const elapsedMs = Math.max(0, now - then);
  const seconds = Math.round(elapsedMs / 1000);
  if (seconds < 10) return "Gerade eben";
  if (seconds < 60) return `Vor ${seconds} Sek.`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `Vor ${minutes} Min.`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `Vor ${hours} Std.`;
  const days = Math.round(hours / 24);
  return days === 1 ? "Vor 1 Tag" : `Vor ${days} Tagen`;
}
