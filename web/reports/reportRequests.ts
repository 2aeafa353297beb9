import type { ReportKind, ReportRequest, ReportScheduleRequest, ScheduleFrequency } from "../api/records";

// The requests the two dialogs of the reports page send, built from the page's choices.

const dayMs = 86_400_000;

/** The choices both dialogs share. */
export interface ReportChoices {
  kind: ReportKind;
  deviceId: string;
  periodDays: number;
}

/** The periods the dialogs offer, in days. */
export const reportPeriods: ReadonlyArray<{ days: number; label: string }> = [
  { days: 1, label: "Letzte 24 Stunden" },
  { days: 7, label: "Letzte 7 Tage" },
  { days: 30, label: "Letzte 30 Tage" },
  { days: 90, label: "Letzte 90 Tage" },
];

function deviceOf({ kind, deviceId }: ReportChoices): string | null {
  return kind === "device" ? deviceId : null;
}

/** A report of the last `periodDays` days up to `now`; a blank title is left out (no key at all). */
export function buildReportRequest(choices: ReportChoices, title: string, now: number): ReportRequest {
  const trimmed = title.trim();
  return {
    kind: choices.kind,
    ...(trimmed ? { title: trimmed } : {}),
    device_id: deviceOf(choices),
    starts_at: new Date(now - choices.periodDays * dayMs).toISOString(),
    ends_at: new Date(now).toISOString(),
    parameters: {},
  };
}

/** The time zone the system reports as the user's, or "UTC" when it reports none. */
export function currentTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** A schedule that runs at 07:00 local time, on Mondays for weekly and on the 1st for monthly ones. */
export function buildScheduleRequest(
  choices: ReportChoices,
  name: string,
  frequency: ScheduleFrequency,
  timezone: string = currentTimeZone(),
): ReportScheduleRequest {
  return {
    name,
    kind: choices.kind,
    device_id: deviceOf(choices),
    frequency,
    timezone,
    period_days: choices.periodDays,
    run_hour: 7,
    run_minute: 0,
    weekday: frequency === "weekly" ? 1 : null,
    day_of_month: frequency === "monthly" ? 1 : null,
    parameters: {},
    is_enabled: true,
  };
}
