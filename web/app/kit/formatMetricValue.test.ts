import { describe, expect, it } from "vitest";
import { formatMetricValue } from "./formatMetricValue";

const KiB = 1024;
const MiB = 1024 * KiB;
const GiB = 1024 * MiB;
const PiB = 1024 * 1024 * GiB;

describe("formatMetricValue", () => {
  it.each([
    [0, "bytes", "0 B"],
    [1023, "bytes", "1023 B"],
    [1024, "bytes", "1 KB"],
    [1535, "bytes", "1 KB"],
    [1536, "bytes", "2 KB"],
    [10.5 * MiB, "bytes", "11 MB"],
    [MiB - 1, "bytes", "1024 KB"],
    [1.25 * GiB, "bytes", "1.3 GB"],
    [1.5 * GiB, "bytes", "1.5 GB"],
    [2 * GiB, "bytes", "2 GB"],
    [5 * PiB, "bytes", "5120 TB"],
    [-2048, "bytes", "-2 KB"],
    [-1.25 * GiB, "bytes", "-1.3 GB"],
    [0.3, "bytes", "0 B"],
    [0.5, "bytes", "1 B"],
    [-0.3, "bytes", "0 B"],
    [12.4, "percent", "12 %"],
    [12.5, "percent", "13 %"],
    [-12.5, "percent", "-12 %"],
    [45.5, "celsius", "46 °C"],
    [-2.5, "celsius", "-2 °C"],
    [90_061, "seconds", "1 T 1 Std."],
    [86_400, "seconds", "1 T 0 Std."],
    [3_599, "seconds", "0 Std."],
    [7_200, "seconds", "2 Std."],
    [1536, "bytes_per_second", "2 KB/s"],
    [0, "bytes_per_second", "0 B/s"],
    [12.345, "ms", "12.3 ms"],
    [3.25, "x", "3.3 x"],
    [-3.25, "x", "-3.2 x"],
    [7, "", "7"],
    [1e21, "", "1000000000000000000000"],
  ])("%d with unit %j reads %j", (value, unit, expected) => {
    expect(formatMetricValue(value, unit)).toBe(expected);
  });
});
