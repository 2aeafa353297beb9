import type {
  AlertEvent,
  Device,
  DeviceModule,
  Member,
  Organization,
  RemoteAction,
  ReportSchedule,
  Workspace,
} from "../../../api/records";

// Small records for the root's tests: one organisation with two devices and a few entries per list.

const t0 = "2026-03-01T08:00:00.000Z";

export function organization(id: string, name: string): Organization {
  return {
    id,
    name,
    slug: id,
    is_active: true,
    created_at: t0,
    role_key: "owner",
    role_name: "Owner",
    permissions: ["members.read", "devices.enroll", "organization.update"],
  };
}

export function device(id: string, organizationId: string): Device {
  return {
    id,
    organization_id: organizationId,
    name: `Gerät ${id}`,
    hostname: `${id}.local`,
    platform: "linux",
    operating_system: "Debian",
    operating_system_version: "12",
    architecture: "x86_64",
    agent_version: "1.0.0",
    lifecycle_status: "active",
    connection_status: "online",
    last_seen_at: t0,
    created_at: t0,
  };
}

export function module(key: string, name: string, enabled: boolean): DeviceModule {
  return {
    key,
    name,
    category: "system",
    description: "",
    privacy_level: 1,
    is_enabled: enabled,
    settings: { interval: 60 },
  };
}

export function alert(id: string, organizationId: string, status: AlertEvent["status"] = "open"): AlertEvent {
  return {
    id,
    organization_id: organizationId,
    rule_id: "rule-1",
    device_id: "dev-1",
    metric_key: "cpu.utilization_percent",
    labels: {},
    severity: "warning",
    status,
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
  };
}

export function member(id: string, organizationId: string): Member {
  return {
    id,
    organization_id: organizationId,
    user_id: `user-${id}`,
    email: `${id}@example.com`,
    display_name: id,
    role_id: "role-viewer",
    role_key: "viewer",
    role_name: "Viewer",
    status: "active",
    created_at: t0,
  };
}

export function remoteAction(id: string, organizationId: string): RemoteAction {
  return {
    id,
    organization_id: organizationId,
    device_id: "dev-1",
    requested_by_user_id: "user-other",
    approved_by_user_id: null,
    action_type: "service.restart",
    risk_level: "elevated",
    status: "pending_approval",
    parameters: { service_name: "nginx" },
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
  };
}

export function schedule(id: string, organizationId: string, enabled: boolean): ReportSchedule {
  return {
    id,
    organization_id: organizationId,
    created_by_user_id: "user-1",
    device_id: null,
    name: `Plan ${id}`,
    kind: "events",
    frequency: "weekly",
    timezone: "Europe/Berlin",
    period_days: 7,
    run_hour: 7,
    run_minute: 0,
    weekday: 1,
    day_of_month: null,
    parameters: {},
    is_enabled: enabled,
    next_run_at: t0,
    last_run_at: null,
    created_at: t0,
    updated_at: t0,
  };
}

const knownNames: Record<string, string> = { "org-1": "Nordlicht GmbH", "org-2": "Südwind AG" };

/** A workspace of the organisation `id`; the account belongs to "org-1" and "org-2". */
export function workspaceOf(
  id = "org-1",
  name = knownNames[id] ?? id,
  deviceIds = ["dev-1", "dev-2"],
): Workspace {
  const org = organization(id, name);
  return {
    organization: org,
    organizations: [organization("org-1", "Nordlicht GmbH"), organization("org-2", "Südwind AG")].map(
      (entry) => (entry.id === id ? org : entry),
    ),
    user: {
      id: "user-1",
      email: "ada@example.com",
      display_name: "Ada Lovelace",
      is_active: true,
      is_email_verified: true,
      created_at: t0,
    },
    devices: deviceIds.map((deviceId) => device(deviceId, id)),
    alerts: [alert("evt-1", id), alert("evt-2", id)],
    members: [member("mem-1", id), member("mem-2", id)],
    invitations: [
      {
        id: "inv-1",
        organization_id: id,
        email: "new@example.com",
        role_id: "role-viewer",
        role_key: "viewer",
        role_name: "Viewer",
        invited_by_user_id: "user-1",
        expires_at: t0,
        status: "pending",
        created_at: t0,
      },
    ],
    roles: [
      {
        id: "role-admin",
        organization_id: id,
        key: "admin",
        name: "Admin",
        is_system: true,
        permissions: [],
      },
      {
        id: "role-viewer",
        organization_id: id,
        key: "viewer",
        name: "Viewer",
        is_system: true,
        permissions: [],
      },
    ],
    reports: [],
    reportSchedules: [schedule("sch-1", id, true)],
    remoteActions: [remoteAction("act-1", id), remoteAction("act-2", id)],
    registrationCodes: [
      {
        id: "code-1",
        prefix: "TLR-AB12",
        desired_device_name: "Kasse 1",
        expires_at: t0,
        used_at: null,
        revoked_at: null,
        status: "pending",
        created_at: t0,
      },
    ],
    metrics: Object.fromEntries(deviceIds.map((deviceId) => [deviceId, []])),
    snapshots: Object.fromEntries(deviceIds.map((deviceId) => [deviceId, []])),
    modules: Object.fromEntries(
      deviceIds.map((deviceId) => [
        deviceId,
        [module("system.processes", "Prozesse", true), module("storage.smart", "SMART", true)],
      ]),
    ),
    series: Object.fromEntries(deviceIds.map((deviceId) => [deviceId, {}])),
  };
}
