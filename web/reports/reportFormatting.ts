import type { Report, ReportKind, ReportSchedule, ReportStatus, ScheduleFrequency } from "../api/records";
import { ownEntry } from "../app/kit/ownEntry";

// Labels, figures and the size and date texts of the reports page.

export const reportKindLabels: Record<ReportKind, string> = {
  device: "Gerätebericht",
  time_range: "Zeitraumbericht",
  events: "Ereignisbericht",
};

export const scheduleFrequencyLabels: Record<ScheduleFrequency, string> = {
  daily: "Täglich",
  weekly: "Wöchentlich",
  monthly: "Monatlich",
};

const reportStatusLabels: Record<ReportStatus, string> = {
  queued: "Wartet",
  generating: "Wird erzeugt",
  completed: "Fertig",
  failed: "Fehlgeschlagen",
};

/** Looks a value up in a label table; a value the table does not know shows as nothing. */
export function labelOf<K extends string>(table: Record<K, string>, value: string): string {
  return ownEntry(table, value) ?? "";
}

export function reportStatusLabel(status: string): string {
  return labelOf(reportStatusLabels, status);
}

const kilobyte = 1024;
const megabyte = 1024 * 1024;
const megabytes = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 1 });

/**
 * A file size: bytes below 1 KB, whole kilobytes (halves up, no grouping) below 1 MB, megabytes with
 * at most one decimal in the German number format above. A size that is no number shows "—".
 */
export function formatFileSize(bytes: number): string {
  if (!Number.isFinite(bytes)) return "—";
  if (bytes < kilobyte) return `${bytes} B`;
  if (bytes < megabyte) return `${Math.round(bytes / kilobyte)} KB`;
  return `${megabytes.format(bytes / kilobyte / kilobyte)} MB`;
}

const shortDate = new Intl.DateTimeFormat("de-DE", { day: "2-digit", month: "2-digit", year: "2-digit" });
const dateTime = new Intl.DateTimeFormat("de-DE", {
  day: "2-digit",
  month: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
});

function formatTime(format: Intl.DateTimeFormat, time: string | null): string {
  if (time === null) return "—";
  const instant = Date.parse(time);
  return Number.isNaN(instant) ? "—" : format.format(instant);
}

/** dd.mm.yy in local time ("07.03.25"). */
export function formatShortDate(time: string | null): string {
  return formatTime(shortDate, time);
}

/** dd.mm., hh:mm in local time, without the year ("07.03., 07:00"). */
export function formatDateTime(time: string | null): string {
  return formatTime(dateTime, time);
}

export interface ReportFigures {
  total: number;
  completed: number;
  activeSchedules: number;
  /** Sum of every report's size; a missing size counts 0. */
  totalBytes: number;
}

export function reportFigures(
  reports: readonly Pick<Report, "status" | "file_size">[],
  schedules: readonly Pick<ReportSchedule, "is_enabled">[],
): ReportFigures {
  let completed = 0;
  let totalBytes = 0;
  for (const report of reports) {
    if (report.status === "completed") completed += 1;
    if (typeof report.file_size === "number" && Number.isFinite(report.file_size)) {
      totalBytes += report.file_size;
    }
  }
  return {
    total: reports.length,
    completed,
    activeSchedules: schedules.filter((schedule) => schedule.is_enabled === true).length,
    totalBytes,
  };
}
