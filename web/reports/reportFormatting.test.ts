import { afterEach, describe, expect, it, vi } from "vitest";
import {
  formatDateTime,
  formatFileSize,
  formatShortDate,
  reportFigures,
  reportStatusLabel,
} from "./reportFormatting";
import {
  buildReportRequest,
  buildScheduleRequest,
  currentTimeZone,
  type ReportChoices,
} from "./reportRequests";

afterEach(() => {
  vi.restoreAllMocks();
});

describe("formatFileSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1535, "1 KB"],
    [1536, "2 KB"],
    [2560, "3 KB"],
    [184_320, "180 KB"],
    [126_976, "124 KB"],
    [311_296, "304 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1 MB"],
    [1_310_720, "1,3 MB"],
    [1_572_864, "1,5 MB"],
    [10_485_760, "10 MB"],
    [1_294_467_072, "1.234,5 MB"],
    [Number.NaN, "—"],
  ])("%d bytes → %s", (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text);
  });
});

describe("dates", () => {
  // Built in local time, so the expectations hold in every time zone the tests run in.
  const morning = new Date(2025, 2, 7, 7, 0).toISOString();
  const evening = new Date(2026, 11, 31, 23, 59).toISOString();

  it.each([
    [morning, "07.03.25", "07.03., 07:00"],
    [evening, "31.12.26", "31.12., 23:59"],
    ["kein Zeitpunkt", "—", "—"],
    [null, "—", "—"],
  ])("%s → %s and %s", (time, short, withTime) => {
    expect(formatShortDate(time)).toBe(short);
    expect(formatDateTime(time)).toBe(withTime);
  });
});

describe("labels and figures", () => {
  it.each([
    ["queued", "Wartet"],
    ["generating", "Wird erzeugt"],
    ["completed", "Fertig"],
    ["failed", "Fehlgeschlagen"],
    ["archived", ""],
    ["toString", ""],
  ])("status %s shows %j", (status, label) => {
    expect(reportStatusLabel(status)).toBe(label);
  });

  it("counts all, completed and enabled, and adds sizes with a missing size as 0", () => {
    expect(
      reportFigures(
        [
          { status: "completed", file_size: 184_320 },
          { status: "completed", file_size: 126_976 },
          { status: "failed", file_size: null },
          { status: "generating", file_size: null },
        ],
        [{ is_enabled: true }, { is_enabled: false }, { is_enabled: true }],
      ),
    ).toEqual({ total: 4, completed: 2, activeSchedules: 2, totalBytes: 311_296 });
    expect(reportFigures([], [])).toEqual({ total: 0, completed: 0, activeSchedules: 0, totalBytes: 0 });
  });
});

describe("report requests", () => {
  const now = Date.parse("2026-03-01T08:00:00.000Z");
  const device: ReportChoices = { kind: "device", deviceId: "dev-2", periodDays: 7 };

  it.each([
    ["", undefined],
    ["   ", undefined],
    ["  Monatsbericht Produktion  ", "Monatsbericht Produktion"],
  ])("title %j is sent as %j", (title, sent) => {
    const request = buildReportRequest(device, title, now);
    expect(Object.hasOwn(request, "title")).toBe(sent !== undefined);
    expect(request.title).toBe(sent);
  });

  it.each([
    [1, 86_400_000],
    [7, 604_800_000],
    [30, 2_592_000_000],
    [90, 7_776_000_000],
  ])("a period of %i days spans %i ms ending at the submit time", (periodDays, span) => {
    const request = buildReportRequest({ ...device, periodDays }, "", now);
    expect(request.ends_at).toBe("2026-03-01T08:00:00.000Z");
    expect(Date.parse(request.ends_at) - Date.parse(request.starts_at)).toBe(span);
    expect(request.starts_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it.each([
    ["device", "dev-2"],
    ["time_range", null],
    ["events", null],
  ] as const)("kind %s sends device_id %j", (kind, deviceId) => {
    expect(buildReportRequest({ ...device, kind }, "", now)).toEqual({
      kind,
      device_id: deviceId,
      starts_at: "2026-02-22T08:00:00.000Z",
      ends_at: "2026-03-01T08:00:00.000Z",
      parameters: {},
    });
  });
});

describe("schedule requests", () => {
  it.each([
    ["daily", null, null],
    ["weekly", 1, null],
    ["monthly", null, 1],
  ] as const)("%s runs on weekday %j and day of month %j at 07:00", (frequency, weekday, dayOfMonth) => {
    expect(
      buildScheduleRequest(
        { kind: "events", deviceId: "dev-1", periodDays: 30 },
        " Plan ",
        frequency,
        "Asia/Tokyo",
      ),
    ).toEqual({
      name: " Plan ",
      kind: "events",
      device_id: null,
      frequency,
      timezone: "Asia/Tokyo",
      period_days: 30,
      run_hour: 7,
      run_minute: 0,
      weekday,
      day_of_month: dayOfMonth,
      parameters: {},
      is_enabled: true,
    });
  });

  it("names the device of a device schedule", () => {
    expect(
      buildScheduleRequest({ kind: "device", deviceId: "dev-1", periodDays: 1 }, "Täglich", "daily", "UTC"),
    ).toMatchObject({ kind: "device", device_id: "dev-1", period_days: 1 });
  });

  it.each([
    ["Europe/Berlin", "Europe/Berlin"],
    [undefined, "UTC"],
    ["", "UTC"],
  ])("the system's time zone %j is sent as %j", (reported, sent) => {
    vi.spyOn(Intl, "DateTimeFormat").mockImplementation(
      () => ({ resolvedOptions: () => ({ timeZone: reported }) }) as unknown as Intl.DateTimeFormat,
    );
    expect(currentTimeZone()).toBe(sent);
    expect(
      buildScheduleRequest({ kind: "events", deviceId: "", periodDays: 7 }, "Plan", "weekly").timezone,
    ).toBe(sent);
  });
});
