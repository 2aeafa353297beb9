// The suites' one wait for a condition, shared with the benchmarks (which run as plain Node scripts).
export { until } from "./until.mjs";
