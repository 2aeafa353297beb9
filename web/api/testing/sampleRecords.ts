import type {
  AlertEvent,
  CreatedRegistrationCode,
  Device,
  DeviceModule,
  Invitation,
  Member,
  Organization,
  RegistrationCode,
  RemoteAction,
  Report,
  ReportSchedule,
  Role,
  SeriesPoint,
  SessionTokens,
  TelemetrySample,
  TelemetrySnapshot,
  User,
} from "../records";

// One complete record of every kind, as the backend sends them. Each record that tests build in full
// has its factory here: `sampleAlert({ status: "acknowledged" })` is the sample alert with the given
// fields changed, a fresh object on every call. `sample` holds one of each as they come.

const t0 = "2026-03-01T08:00:00.000Z";

export function sampleUser(overrides: Partial<User> = {}): User {
  return {
    id: "u-1",
    email: "ada@example.test",
    display_name: "Ada Lovelace",
    is_active: true,
    is_email_verified: true,
    created_at: t0,
    ...overrides,
  };
}

export function sampleOrganization(overrides: Partial<Organization> = {}): Organization {
  return {
    id: "org-1",
    name: "Nordlicht GmbH",
    slug: "nordlicht",
    is_active: true,
    created_at: t0,
    role_key: "owner",
    role_name: "Owner",
    permissions: ["members.read", "devices.enroll"],
    ...overrides,
  };
}

export function sampleRole(overrides: Partial<Role> = {}): Role {
  return {
    id: "role-1",
    organization_id: "org-1",
    key: "viewer",
    name: "Viewer",
    is_system: true,
    permissions: [],
    ...overrides,
  };
}

export function sampleMember(overrides: Partial<Member> = {}): Member {
  return {
    id: "mem-1",
    organization_id: "org-1",
    user_id: "u-2",
    email: "b@example.test",
    display_name: "Bea",
    role_id: "role-1",
    role_key: "viewer",
    role_name: "Viewer",
    status: "active",
    created_at: t0,
    ...overrides,
  };
}

export function sampleInvitation(overrides: Partial<Invitation> = {}): Invitation {
  return {
    id: "inv-1",
    organization_id: "org-1",
    email: "c@example.test",
    role_id: "role-1",
    role_key: "viewer",
    role_name: "Viewer",
    invited_by_user_id: "u-1",
    expires_at: t0,
    status: "pending",
    created_at: t0,
    ...overrides,
  };
}

export function sampleDevice(overrides: Partial<Device> = {}): Device {
  return {
    id: "dev-1",
    organization_id: "org-1",
    name: "Server",
    hostname: "server.local",
    platform: "linux",
    operating_system: "Debian",
    operating_system_version: "12",
    architecture: "x86_64",
    agent_version: "1.0.0",
    lifecycle_status: "active",
    connection_status: "online",
    last_seen_at: t0,
    created_at: t0,
    ...overrides,
  };
}

export function sampleModule(overrides: Partial<DeviceModule> = {}): DeviceModule {
  return {
    key: "system.processes",
    name: "Prozesse",
    category: "system",
    description: "",
    privacy_level: 2,
    is_enabled: false,
    settings: { interval_seconds: 60 },
    ...overrides,
  };
}

export function sampleAlert(overrides: Partial<AlertEvent> = {}): AlertEvent {
  return {
    id: "evt-1",
    organization_id: "org-1",
    rule_id: "rule-1",
    device_id: "dev-1",
    metric_key: "cpu.utilization_percent",
    labels: {},
    severity: "warning",
    status: "open",
    observed_value: 93,
    threshold_value: 90,
    occurrence_count: 1,
    first_triggered_at: t0,
    last_triggered_at: t0,
    acknowledged_at: null,
    acknowledged_by_user_id: null,
    acknowledgment_note: null,
    resolved_at: null,
    resolved_by_user_id: null,
    resolution_note: null,
    resolution_reason: null,
    suppressed_by: null,
    ...overrides,
  };
}

export function sampleRemoteAction(overrides: Partial<RemoteAction> = {}): RemoteAction {
  return {
    id: "act-1",
    organization_id: "org-1",
    device_id: "dev-1",
    requested_by_user_id: "u-1",
    approved_by_user_id: null,
    action_type: "service.restart",
    risk_level: "elevated",
    status: "pending_approval",
    parameters: { service_name: "sshd" },
    reason: "Hängt",
    requires_approval: true,
    confirmation_received: true,
    expires_at: t0,
    approved_at: null,
    delivered_at: null,
    started_at: null,
    completed_at: null,
    delivery_attempts: 0,
    result: null,
    error_code: null,
    error_message: null,
    created_at: t0,
    updated_at: t0,
    ...overrides,
  };
}

export function sampleReport(overrides: Partial<Report> = {}): Report {
  return {
    id: "rep-1",
    organization_id: "org-1",
    created_by_user_id: "u-1",
    schedule_id: null,
    device_id: null,
    kind: "events",
    title: "Ereignisse",
    status: "completed",
    starts_at: t0,
    ends_at: t0,
    parameters: {},
    file_name: "ereignisse.pdf",
    content_type: "application/pdf",
    file_size: 1200,
    checksum_sha256: null,
    generated_at: t0,
    expires_at: t0,
    failure_message: null,
    created_at: t0,
    updated_at: t0,
    ...overrides,
  };
}

export function sampleSchedule(overrides: Partial<ReportSchedule> = {}): ReportSchedule {
  return {
    id: "sch-1",
    organization_id: "org-1",
    created_by_user_id: "u-1",
    device_id: null,
    name: "Wöchentlich",
    kind: "events",
    frequency: "weekly",
    timezone: "Europe/Berlin",
    period_days: 7,
    run_hour: 7,
    run_minute: 0,
    weekday: 1,
    day_of_month: null,
    parameters: {},
    is_enabled: true,
    next_run_at: t0,
    last_run_at: null,
    created_at: t0,
    updated_at: t0,
    ...overrides,
  };
}

export function sampleRegistrationCode(overrides: Partial<RegistrationCode> = {}): RegistrationCode {
  return {
    id: "code-1",
    prefix: "TSL-AB",
    desired_device_name: "Laptop",
    expires_at: t0,
    used_at: null,
    revoked_at: null,
    status: "pending",
    created_at: t0,
    ...overrides,
  };
}

export const sample = {
  user: sampleUser(),
  organization: sampleOrganization(),
  role: sampleRole(),
  member: sampleMember(),
  invitation: sampleInvitation(),
  device: sampleDevice(),
  sample: {
    category: "cpu",
    metric_key: "cpu.utilization_percent",
    value: 12.5,
    unit: "percent",
    labels: {},
    observed_at: t0,
  } satisfies TelemetrySample,
  point: {
    observed_at: t0,
    value: 1,
    minimum: 1,
    maximum: 1,
    sample_count: 1,
    labels: {},
  } satisfies SeriesPoint,
  snapshot: { category: "process", observed_at: t0, data: { items: [] } } satisfies TelemetrySnapshot,
  module: sampleModule(),
  alert: sampleAlert(),
  remoteAction: sampleRemoteAction(),
  report: sampleReport(),
  schedule: sampleSchedule(),
  registrationCode: sampleRegistrationCode(),
  createdRegistrationCode: {
    id: "code-1",
    code: "TSL-AB12-CD34",
    prefix: "TSL-AB",
    expires_at: t0,
  } satisfies CreatedRegistrationCode,
  tokens: { access_token: "access-1", refresh_token: "refresh-1", expires_in: 900 } satisfies SessionTokens,
};

/**
 * One object with the members of every record above: it passes as any of them, so a test that is
 * about requests can answer every endpoint with it (and with a list of it).
 */
export const recordOfEveryKind = [...Object.values(sample).reverse(), { points: [sample.point] }].reduce<
  Record<string, unknown>
>((every, record) => Object.assign(every, record), {});
