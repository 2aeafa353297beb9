// Local stand-ins for the backend's answers while the client runs in demo mode: the root component's
// handlers call these builders instead of the backend and then treat the record exactly like an answer.
// They send nothing, store nothing and cannot fail. Every record carries the current wall-clock time,
// not the frozen clock of the demo workspace.

import type {
  CreatedRegistrationCode,
  Invitation,
  RemoteAction,
  RemoteActionRequest,
  Report,
  ReportRequest,
  ReportSchedule,
  ReportScheduleRequest,
  Workspace,
} from "../api/records";
import { ownEntry } from "../app/kit/ownEntry";
import { remoteActionRisk, requiresApproval } from "../app/kit/remoteActionRisk";
import { randomBytes, randomUuid } from "./random";
import { buildDemoReportPdf } from "./reportDocument";

const MINUTE_MS = 60_000;
const DAY_MS = 86_400_000;

const isoAt = (ms: number) => new Date(ms).toISOString();

const defaultReportTitles: Record<string, string> = {
  device: "Tessaline Gerätebericht",
  time_range: "Tessaline Zeitraumbericht",
};
const fallbackReportTitle = "Tessaline Ereignisbericht";

/**
 * The file name of a report built locally: the lower-cased title with every run of characters other
 * than a-z and 0-9 (letters with diacritics and "ß" included) turned into one "-", one dash at either
 * end removed, and ".pdf" appended; a title with nothing left gives "tessaline-report.pdf".
 */
export function reportFileName(title: string): string {
  const slug = title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
  return `${slug || "tessaline-report"}.pdf`;
}

/** A one-time activation code "TLR-XXXXXX-XXXXXX-XXXXXX" from nine random bytes. */
export function demoActivationCode(bytes: Uint8Array = randomBytes(9)): string {
  const characters = Array.from(bytes, (byte) => byte.toString(36).padStart(2, "0"))
    .join("")
    .toUpperCase();
  return `TLR-${characters.slice(0, 6)}-${characters.slice(6, 12)}-${characters.slice(12, 18)}`;
}

export function buildDemoRemoteAction(
  organizationId: string,
  userId: string,
  request: RemoteActionRequest,
  nowMs: number = Date.now(),
): RemoteAction {
  const now = isoAt(nowMs);
  const risk = remoteActionRisk(request.action_type);
  const approval = requiresApproval(risk);
  return {
    id: randomUuid(),
    organization_id: organizationId,
    device_id: request.device_id,
    requested_by_user_id: userId,
    approved_by_user_id: null,
    action_type: request.action_type,
    risk_level: risk,
    status: approval ? "pending_approval" : "queued",
    parameters: request.parameters,
    reason: request.reason,
    requires_approval: approval,
    confirmation_received: request.confirmation === "CONFIRM",
    expires_at: isoAt(nowMs + 5 * MINUTE_MS),
    approved_at: null,
    delivered_at: null,
    started_at: null,
    completed_at: null,
    delivery_attempts: 0,
    result: null,
    error_code: null,
    error_message: null,
    created_at: now,
    updated_at: now,
  };
}

export function buildDemoReport(
  organizationId: string,
  request: ReportRequest,
  nowMs: number = Date.now(),
): Report {
  const now = isoAt(nowMs);
  const title = request.title ?? ownEntry(defaultReportTitles, request.kind) ?? fallbackReportTitle;
  return {
    id: randomUuid(),
    organization_id: organizationId,
    created_by_user_id: null,
    schedule_id: null,
    device_id: request.device_id,
    kind: request.kind,
    title,
    status: "completed",
    starts_at: request.starts_at,
    ends_at: request.ends_at,
    parameters: request.parameters,
    file_name: reportFileName(title),
    content_type: "application/pdf",
    file_size: buildDemoReportPdf(title).length,
    checksum_sha256: null,
    generated_at: now,
    expires_at: isoAt(nowMs + 365 * DAY_MS),
    failure_message: null,
    created_at: now,
    updated_at: now,
  };
}

export function buildDemoReportSchedule(
  organizationId: string,
  userId: string,
  request: ReportScheduleRequest,
  nowMs: number = Date.now(),
): ReportSchedule {
  const now = isoAt(nowMs);
  return {
    id: randomUuid(),
    organization_id: organizationId,
    created_by_user_id: userId,
    device_id: request.device_id,
    name: request.name,
    kind: request.kind,
    frequency: request.frequency,
    timezone: request.timezone,
    period_days: request.period_days,
    run_hour: request.run_hour,
    run_minute: request.run_minute,
    weekday: request.weekday,
    day_of_month: request.day_of_month,
    parameters: request.parameters,
    is_enabled: request.is_enabled,
    // The demo has no scheduler: the first run is always a day ahead, whatever the rhythm.
    next_run_at: isoAt(nowMs + DAY_MS),
    last_run_at: null,
    created_at: now,
    updated_at: now,
  };
}

/** The invitation the invitation handler puts first in the workspace's list in demo mode. */
export function buildDemoInvitation(
  workspace: Workspace,
  email: string,
  roleId: string,
  nowMs: number = Date.now(),
): Invitation {
  const role = workspace.roles.find((candidate) => candidate.id === roleId);
  return {
    id: randomUuid(),
    organization_id: workspace.organization.id,
    email,
    role_id: roleId,
    role_key: role ? role.key : "viewer",
    role_name: role ? role.name : "Viewer",
    invited_by_user_id: workspace.user.id,
    expires_at: isoAt(nowMs + 3 * DAY_MS),
    status: "pending",
    created_at: isoAt(nowMs),
  };
}

/** The answer the activation-code handler receives in demo mode; every code is drawn anew. */
export function buildDemoRegistrationCode(nowMs: number = Date.now()): CreatedRegistrationCode {
  return {
    id: randomUuid(),
    code: demoActivationCode(),
    prefix: "TLR-DEMO",
    expires_at: isoAt(nowMs + 15 * MINUTE_MS),
  };
}
