// Records the client receives from the backend or sends to it, and the Workspace that holds everything
// shown for one organisation. Member names are the JSON member names. Answers are checked against
// these shapes where they enter the client (shapes.ts): a text shown to people that came as null or
// missing is the empty text there, and every other member is as it arrived.

/** An opaque identifier. Only compared for equality and put into request paths. */
export type Id = string;

/** A date-time text in ISO 8601 with its time zone. The client writes its own as UTC with milliseconds and "Z". */
export type Time = string;

/** A JSON object whose members are not fixed. */
export type JsonObject = Record<string, unknown>;

/** An object whose members are all texts (metric and series labels). */
export type Labels = Record<string, string>;

// Enumerations. Values the server may add later pass through: the open enumerations accept any text
// while keeping the known values visible to the editor.

export type RoleKey = "owner" | "admin" | "operator" | "viewer";
export type MemberStatus = "active" | "suspended";
export type InvitationStatus = "pending" | "revoked" | (string & {});
export type RegistrationCodeStatus = "pending" | "revoked";
export type Platform = "windows" | "macos" | "linux";
export type ConnectionStatus = "online" | "offline" | "never_connected";
export type SnapshotCategory =
  "storage" | "network" | "process" | "service" | "container" | "virtual_machine" | "os_update" | "smart";
export type ModuleCategory = "system" | "storage" | "network" | "hardware" | "virtualization" | (string & {});
export type AlertSeverity = "info" | "warning" | "critical";
/** Any other value is shown as suppressed. */
export type AlertStatus = "open" | "acknowledged" | "resolved" | (string & {});
export type RemoteActionType =
  "diagnostics.collect" | "configuration.refresh" | "service.restart" | "process.terminate" | "agent.restart";
export type RiskLevel = "low" | "elevated" | "critical";
export type RemoteActionStatus =
  | "pending_approval"
  | "queued"
  | "delivered"
  | "running"
  | "succeeded"
  | "failed"
  | "rejected"
  | "canceled"
  | "expired";
export type ReportKind = "device" | "time_range" | "events";
export type ReportStatus = "queued" | "generating" | "completed" | "failed";
export type ScheduleFrequency = "daily" | "weekly" | "monthly";

/** The permissions the client tests; other permission texts may occur and are ignored. */
export type KnownPermission =
  | "members.read"
  | "devices.enroll"
  | "members.invite"
  | "members.roles.update"
  | "members.remove"
  | "organization.update";
export type Permission = KnownPermission | (string & {});

/** Dotted metric keys; any other key passes through. */
export type MetricKey = string;

/** The pages of the client; `overview` is the default, `profile` is opened by the profile card. */
export type PageKey = "overview" | "devices" | "alerts" | "actions" | "reports" | "profile";

/** The signed-in account. */
export interface User {
  id: Id;
  email: string;
  display_name: string;
  is_active: boolean;
  is_email_verified: boolean;
  created_at: Time;
}

export interface Organization {
  id: Id;
  name: string;
  slug: string;
  is_active: boolean;
  created_at: Time;
  /** The signed-in user's role in it. */
  role_key: RoleKey;
  role_name: string;
  /** The signed-in user's permissions in it. */
  permissions: Permission[];
}

export interface Role {
  id: Id;
  organization_id: Id;
  key: RoleKey;
  name: string;
  is_system: boolean;
  permissions: Permission[];
}

/** One membership; `id` is the membership's id used in member paths. */
export interface Member {
  id: Id;
  organization_id: Id;
  user_id: Id;
  email: string;
  display_name: string;
  role_id: Id;
  role_key: RoleKey;
  role_name: string;
  status: MemberStatus;
  created_at: Time;
}

export interface Invitation {
  id: Id;
  organization_id: Id;
  email: string;
  role_id: Id;
  role_key: RoleKey;
  role_name: string;
  invited_by_user_id: Id;
  expires_at: Time;
  status: InvitationStatus;
  created_at: Time;
}

/** One monitored computer. */
export interface Device {
  id: Id;
  organization_id: Id;
  name: string;
  hostname: string;
  platform: Platform;
  operating_system: string;
  operating_system_version: string;
  architecture: string;
  agent_version: string;
  lifecycle_status: string;
  connection_status: ConnectionStatus;
  /** Null when the device never connected. */
  last_seen_at: Time | null;
  created_at: Time;
}

/** The latest value of one metric of a device. */
export interface TelemetrySample {
  category: string;
  metric_key: MetricKey;
  value: number;
  unit: string;
  /** Optional members `disk` and `mount` (storage), `interface` (network). */
  labels: Labels;
  observed_at: Time;
}

export interface SeriesPoint {
  observed_at: Time;
  value: number;
  minimum: number;
  maximum: number;
  sample_count: number;
  labels: Labels;
}

/** Answer of the series request; only `points` is read, in any order. */
export interface TelemetrySeries {
  points: SeriesPoint[];
  [member: string]: unknown;
}

/** A categorised inventory of a device; `data` is shaped by the category. */
export interface TelemetrySnapshot {
  category: SnapshotCategory;
  observed_at: Time;
  data: JsonObject;
}

/** One drive of a `smart` snapshot. Every member is optional; a member of the wrong type counts as absent. */
export interface SmartDevice {
  model_name?: string;
  device?: { name?: string };
  smart_status?: { passed?: boolean };
  temperature?: { current?: number };
  power_on_time?: { hours?: number };
}

/** One data-collection module of a device's agent. */
export interface DeviceModule {
  /** Dotted identifier such as "system.processes". */
  key: string;
  name: string;
  category: ModuleCategory;
  description: string;
  privacy_level: number;
  is_enabled: boolean;
  /** Sent back unchanged with every switch. */
  settings: JsonObject;
}

export interface AlertEvent {
  id: Id;
  organization_id: Id;
  rule_id: Id;
  device_id: Id;
  metric_key: MetricKey;
  labels: Labels;
  severity: AlertSeverity;
  status: AlertStatus;
  observed_value: number;
  threshold_value: number;
  occurrence_count: number;
  first_triggered_at: Time;
  last_triggered_at: Time;
  acknowledged_at: Time | null;
  acknowledged_by_user_id: Id | null;
  acknowledgment_note: string | null;
  resolved_at: Time | null;
  resolved_by_user_id: Id | null;
  resolution_note: string | null;
  resolution_reason: string | null;
  suppressed_by: unknown;
}

/** A requested action on a device. */
export interface RemoteAction {
  id: Id;
  organization_id: Id;
  device_id: Id;
  /** The requesting account; it may not approve its own request. */
  requested_by_user_id: Id;
  approved_by_user_id: Id | null;
  action_type: RemoteActionType;
  risk_level: RiskLevel;
  status: RemoteActionStatus;
  parameters: JsonObject;
  reason: string;
  requires_approval: boolean;
  confirmation_received: boolean;
  expires_at: Time;
  approved_at: Time | null;
  delivered_at: Time | null;
  started_at: Time | null;
  completed_at: Time | null;
  delivery_attempts: number;
  result: JsonObject | null;
  error_code: string | null;
  error_message: string | null;
  created_at: Time;
  updated_at: Time;
}

/** A generated report. */
export interface Report {
  id: Id;
  organization_id: Id;
  created_by_user_id: Id | null;
  schedule_id: Id | null;
  device_id: Id | null;
  kind: ReportKind;
  title: string;
  status: ReportStatus;
  starts_at: Time;
  ends_at: Time;
  parameters: JsonObject;
  file_name: string;
  content_type: string;
  file_size: number | null;
  checksum_sha256: string | null;
  generated_at: Time | null;
  expires_at: Time;
  failure_message: string | null;
  created_at: Time;
  updated_at: Time;
}

export interface ReportSchedule {
  id: Id;
  organization_id: Id;
  created_by_user_id: Id;
  device_id: Id | null;
  name: string;
  kind: ReportKind;
  frequency: ScheduleFrequency;
  timezone: string;
  period_days: number;
  run_hour: number;
  run_minute: number;
  weekday: number | null;
  day_of_month: number | null;
  parameters: JsonObject;
  is_enabled: boolean;
  next_run_at: Time;
  last_run_at: Time | null;
  created_at: Time;
  updated_at: Time;
}

/** A pending activation code for enrolling a device. */
export interface RegistrationCode {
  id: Id;
  prefix: string;
  desired_device_name: string;
  expires_at: Time;
  used_at: Time | null;
  revoked_at: Time | null;
  status: RegistrationCodeStatus;
  created_at: Time;
}

/** Answer of creating an activation code: the only time the whole code is shown. */
export interface CreatedRegistrationCode {
  id: Id;
  code: string;
  prefix: string;
  expires_at: Time;
}

/** Answer of signing in and of renewing. */
export interface SessionTokens {
  access_token: string;
  refresh_token: string;
  expires_in: number;
}

/** What `login` returns. */
export interface LoginResult {
  accessToken: string;
  refreshToken: string;
  expiresIn: number;
}

// Records the client sends.

export type RemoteActionParameters =
  { service_name: string } | { pid: number; signal: "TERM" | "KILL" } | Record<string, never>;

export interface RemoteActionRequest {
  /** Goes into the request path, not into the body. */
  device_id: Id;
  action_type: RemoteActionType;
  parameters: RemoteActionParameters;
  /** The trimmed reason. */
  reason: string;
  /** Present only when the type's risk is not `low`. */
  confirmation?: "CONFIRM";
}

export interface ReportRequest {
  kind: ReportKind;
  /** The trimmed title; absent when empty. */
  title?: string;
  device_id: Id | null;
  starts_at: Time;
  ends_at: Time;
  parameters: JsonObject;
}

export interface ReportScheduleRequest {
  name: string;
  kind: ReportKind;
  frequency: ScheduleFrequency;
  period_days: number;
  device_id: Id | null;
  timezone: string;
  run_hour: number;
  run_minute: number;
  weekday: number | null;
  day_of_month: number | null;
  parameters: JsonObject;
  is_enabled: boolean;
}

export interface ReportSchedulePatch {
  is_enabled: boolean;
}

/** Everything the client shows for one organisation. */
export interface Workspace {
  organization: Organization;
  organizations: Organization[];
  user: User;
  devices: Device[];
  /** At most 200; replaced by every alert poll. */
  alerts: AlertEvent[];
  /** Empty without `members.read`. */
  members: Member[];
  /** Empty without `members.read`. */
  invitations: Invitation[];
  roles: Role[];
  /** At most 200. */
  reports: Report[];
  reportSchedules: ReportSchedule[];
  /** At most 200. */
  remoteActions: RemoteAction[];
  /** Empty without `devices.enroll`. */
  registrationCodes: RegistrationCode[];
  /** Device id → latest samples. */
  metrics: Record<Id, TelemetrySample[]>;
  /** Device id → inventories. */
  snapshots: Record<Id, TelemetrySnapshot[]>;
  /** Device id → agent modules. */
  modules: Record<Id, DeviceModule[]>;
  /** Device id → metric key → points of the last two hours. */
  series: Record<Id, Record<MetricKey, SeriesPoint[]>>;
}
