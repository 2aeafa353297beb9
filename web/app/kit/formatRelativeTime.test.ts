import { describe, expect, it } from "vitest";
import { formatRelativeTime } from "./formatRelativeTime";

const reference = Date.parse("2026-03-10T12:00:00.000Z");
const ago = (seconds: number) => new Date(reference - seconds * 1000).toISOString();

describe("formatRelativeTime", () => {
  it.each([
    ["0 s", ago(0), "Gerade eben"],
    ["a time in the future", ago(-120), "Gerade eben"],
    ["9.4 s", ago(9.4), "Gerade eben"],
    ["9.5 s", ago(9.5), "Vor 10 Sek."],
    ["59.4 s", ago(59.4), "Vor 59 Sek."],
    ["59.5 s", ago(59.5), "Vor 1 Min."],
    ["89 s", ago(89), "Vor 1 Min."],
    ["89.9 s (rounded to 90 s first)", ago(89.9), "Vor 2 Min."],
    ["3,569 s", ago(3_569), "Vor 59 Min."],
    ["3,570 s", ago(3_570), "Vor 1 Std."],
    ["5,399 s", ago(5_399), "Vor 2 Std."],
    ["84,599 s (23 h 29 min 59 s)", ago(84_599), "Vor 1 Tag"],
    ["30 h", ago(30 * 3_600), "Vor 1 Tag"],
    ["36 h", ago(36 * 3_600), "Vor 2 Tagen"],
    ["10 days", ago(10 * 86_400), "Vor 10 Tagen"],
  ])("%s ago reads %j", (_name, time, expected) => {
    expect(formatRelativeTime(time, reference)).toBe(expected);
  });

  it("says never connected for a missing time and a dash for a text that is no time", () => {
    expect(formatRelativeTime(null, reference)).toBe("Noch nie verbunden");
    expect(formatRelativeTime("gestern", reference)).toBe("—");
  });

  it("reads time zone offsets and defaults the reference to now", () => {
    expect(formatRelativeTime("2026-03-10T13:00:00+01:00", reference)).toBe("Gerade eben");
    expect(formatRelativeTime(new Date(Date.now() - 5 * 60_000).toISOString())).toBe("Vor 5 Min.");
  });
});
