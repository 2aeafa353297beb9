// The demo clock: one instant, read once when the script is evaluated at page load. It never advances,
// so every time in the demo workspace keeps its distance to that instant, and relative times shown in
// the interface grow with the time the page has been open.

export const demoNow: number = Date.now();

/** Turns an age in seconds (negative for the future) into an ISO-8601 UTC time with milliseconds. */
export type SecondsAgo = (seconds: number) => string;

/** A clock counting back from the given instant in milliseconds since the epoch. */
export function clockAt(nowMs: number): SecondsAgo {
  return (seconds) => new Date(nowMs - seconds * 1000).toISOString();
}

/** The time `seconds` before the demo clock's instant. */
export const secondsAgo: SecondsAgo = clockAt(demoNow);
