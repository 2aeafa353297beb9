/**
 * The switches of every Chromium that the suites and the benchmarks start (Debian's). The
 * background-networking, component-update and sync switches keep it from dialling out on a machine
 * without network, and from working in the background beside what a benchmark measures.
 *
 * @type {readonly string[]}
 */
export const chromiumFlags = Object.freeze([
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
]);
