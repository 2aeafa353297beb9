// The demo workspace: one fictitious organisation with six devices, their telemetry and inventories,
// alerts, reports, a schedule, remote actions, roles and members, for running the whole client without
// a server. Every time counts back from the demo clock's single instant.
//
// Every call builds the whole workspace anew from the fixed tables below and shares no object with an
// earlier call, so nothing changed during one demo session can leak into the next one.

import type {
  AlertEvent,
  Device,
  DeviceModule,
  Member,
  Organization,
  RemoteAction,
  Report,
  ReportSchedule,
  Role,
  SeriesPoint,
  TelemetrySample,
  TelemetrySnapshot,
  User,
  Workspace,
} from "../api/records";
import { clockAt, demoNow, type SecondsAgo } from "./clock";
import {
  GIB,
  demoLatestMetrics,
  demoModuleCatalog,
  demoSnapshots,
  demoSummarySeries,
  viewLatestMetrics,
  viewSeries,
  type DemoHardware,
  type MetricBases,
} from "./telemetry";

export const demoOrganizationId = "04f31615-8492-4d19-9e93-d54931eb9831";
export const demoUserId = "b1a24cbb-9c51-4686-97f6-4c122c8c8be4";

const DAY = 86_400;
const demoUserEmail = "henrik.adler@marvento.de";
const pendingUpdates = 2;

interface DemoDeviceRow {
  device: Omit<Device, "organization_id" | "last_seen_at" | "created_at" | "lifecycle_status">;
  lastSeen: number;
  created: number;
  bases: MetricBases;
  hardware: DemoHardware;
}

const deviceRows: readonly DemoDeviceRow[] = [
  {
    device: {
      id: "a9478d35-e46d-4bd1-8687-651169acb120",
      name: "Mac Studio – Schnitt",
      hostname: "tl-mac-studio-01",
      platform: "macos",
      operating_system: "macOS",
      operating_system_version: "15.5 Sequoia",
      architecture: "arm64",
      agent_version: "0.5.0",
      connection_status: "online",
    },
    lastSeen: 18,
    created: 100 * DAY,
    bases: { cpu: 31, memory: 54, storage: 68, temperature: 58, network: 12.5 },
    hardware: { memoryBytes: 64 * GIB, systemDisk: "disk3s1", mediaDisk: "disk5s1" },
  },
  {
    device: {
      id: "0f145889-f1ce-4ca1-8365-130834fa5411",
      name: "Workstation Berlin 01",
      hostname: "ber-ws-01",
      platform: "windows",
      operating_system: "Windows 11 Pro",
      operating_system_version: "24H2 · Build 26100.4652",
      architecture: "x86_64",
      agent_version: "0.5.0",
      connection_status: "online",
    },
    lastSeen: 31,
    created: 75 * DAY,
    bases: { cpu: 18, memory: 62, storage: 71, temperature: 51, network: 4.2 },
    hardware: { memoryBytes: 32 * GIB, systemDisk: "disk0", mediaDisk: "disk1" },
  },
  {
    device: {
      id: "a0eb3080-adab-43fc-af28-715231129378",
      name: "Rendernode 02",
      hostname: "render-02",
      platform: "windows",
      operating_system: "Windows 11 Pro",
      operating_system_version: "23H2 · Build 22631.5624",
      architecture: "x86_64",
      agent_version: "0.4.8",
      connection_status: "online",
    },
    lastSeen: 42,
    created: 14_040_000,
    bases: { cpu: 87, memory: 78, storage: 82, temperature: 79, network: 38 },
    hardware: { memoryBytes: 128 * GIB, systemDisk: "disk0", mediaDisk: "disk1" },
  },
  {
    device: {
      id: "6d332327-fe23-41d8-80d5-f636714ad5d2",
      name: "Hypervisor München",
      hostname: "muc-hv-01",
      platform: "linux",
      operating_system: "Ubuntu Server",
      operating_system_version: "24.04.2 LTS",
      architecture: "x86_64",
      agent_version: "0.5.0",
      connection_status: "online",
    },
    lastSeen: 27,
    created: 250 * DAY,
    bases: { cpu: 46, memory: 69, storage: 64, temperature: 63, network: 19 },
    hardware: { memoryBytes: 256 * GIB, systemDisk: "nvme0n1p2", mediaDisk: "sdb1" },
  },
  {
    device: {
      id: "81ce350f-f91f-48bc-b4fb-fc5684657c52",
      name: "MacBook Außendienst",
      hostname: "mbp-sales-07",
      platform: "macos",
      operating_system: "macOS",
      operating_system_version: "15.4 Sequoia",
      architecture: "arm64",
      agent_version: "0.5.0",
      connection_status: "offline",
    },
    lastSeen: 8_460,
    created: 45 * DAY,
    bases: { cpu: 8, memory: 41, storage: 55, temperature: 43, network: 0.3 },
    hardware: { memoryBytes: 16 * GIB, systemDisk: "disk3s1", mediaDisk: "disk5s1" },
  },
  {
    device: {
      id: "31d760e7-cdb1-4de7-8385-7f24eebdcf18",
      name: "Empfang Altgerät",
      hostname: "ber-rec-legacy",
      platform: "windows",
      operating_system: "Windows 10 Pro",
      operating_system_version: "22H2 · Build 19045.6093",
      architecture: "x86_64",
      agent_version: "0.4.4",
      connection_status: "offline",
    },
    lastSeen: 184_200,
    created: 365 * DAY,
    bases: { cpu: 0, memory: 0, storage: 76, temperature: 0, network: 0 },
    hardware: { memoryBytes: 8 * GIB, systemDisk: "disk0", mediaDisk: "disk1" },
  },
];

const deviceId = (position: number) => deviceRows[position - 1].device.id;

function buildDevices(clock: SecondsAgo): Device[] {
  return deviceRows.map((row) => ({
    ...row.device,
    organization_id: demoOrganizationId,
    lifecycle_status: "active",
    last_seen_at: clock(row.lastSeen),
    created_at: clock(row.created),
  }));
}

function buildOrganization(clock: SecondsAgo): Organization {
  return {
    id: demoOrganizationId,
    name: "Marvento Operations",
    slug: "marvento-operations",
    is_active: true,
    created_at: clock(365 * DAY),
    role_key: "owner",
    role_name: "Owner",
    permissions: [
      "organization.read",
      "organization.update",
      "members.read",
      "members.invite",
      "devices.read",
      "devices.enroll",
    ],
  };
}

function buildUser(clock: SecondsAgo): User {
  return {
    id: demoUserId,
    email: demoUserEmail,
    display_name: "Henrik Adler",
    is_active: true,
    is_email_verified: true,
    created_at: clock(365 * DAY),
  };
}

function buildRoles(): Role[] {
  const role = (id: string, key: Role["key"], name: string, permissions: string[]): Role => ({
    id,
    organization_id: demoOrganizationId,
    key,
    name,
    is_system: true,
    permissions,
  });
  return [
    role("role-owner", "owner", "Owner", [
      "organization.delete",
      "organization.transfer_ownership",
      "members.invite",
      "devices.enroll",
      "remote_actions.execute",
    ]),
    role("role-admin", "admin", "Admin", [
      "organization.update",
      "members.invite",
      "devices.enroll",
      "remote_actions.execute",
    ]),
    role("role-operator", "operator", "Operator", [
      "devices.read",
      "alerts.manage",
      "remote_actions.execute",
      "reports.generate",
    ]),
    role("role-viewer", "viewer", "Viewer", ["devices.read", "alerts.read", "reports.read"]),
  ];
}

function buildMembers(clock: SecondsAgo): Member[] {
  const member = (
    index: number,
    email: string,
    displayName: string,
    roleKey: Member["role_key"],
    roleName: string,
    status: Member["status"],
    age: number,
  ): Member => ({
    id: `member-0${index}`,
    organization_id: demoOrganizationId,
    user_id: `user-0${index}`,
    email,
    display_name: displayName,
    role_id: `role-${roleKey}`,
    role_key: roleKey,
    role_name: roleName,
    status,
    created_at: clock(age),
  });
  return [
    member(1, demoUserEmail, "Henrik Adler", "owner", "Inhaber", "active", 365 * DAY),
    member(2, "sabine.wendt@marvento.de", "Sabine Wendt", "admin", "Admin", "active", 210 * DAY),
    member(3, "lukas.brenner@marvento.de", "Lukas Brenner", "operator", "Operator", "active", 110 * DAY),
    member(4, "monitoring@marvento.de", "Service Account", "viewer", "Beobachter", "suspended", 60 * DAY),
  ];
}

function demoAlertEvent(
  clock: SecondsAgo,
  id: string,
  device: string,
  severity: AlertEvent["severity"],
  status: AlertEvent["status"],
  metricKey: string,
  observedValue: number,
  thresholdValue: number,
  age: number,
): AlertEvent {
  return {
    id,
    organization_id: demoOrganizationId,
    rule_id: `rule-${id}`,
    device_id: device,
    metric_key: metricKey,
    labels: {},
    severity,
    status,
    observed_value: observedValue,
    threshold_value: thresholdValue,
    occurrence_count: status === "open" ? 4 : 1,
    first_triggered_at: clock(age + 1_800),
    last_triggered_at: clock(age),
    acknowledged_at: status === "acknowledged" ? clock(age - 60) : null,
    acknowledged_by_user_id: null,
    acknowledgment_note: null,
    resolved_at: status === "resolved" ? clock(age - 120) : null,
    resolved_by_user_id: null,
    resolution_note: null,
    resolution_reason: null,
    suppressed_by: null,
  };
}

function buildAlerts(clock: SecondsAgo): AlertEvent[] {
  return [
    demoAlertEvent(clock, "evt-01", deviceId(3), "critical", "open", "cpu.usage_percent", 96.4, 90, 214),
    demoAlertEvent(
      clock,
      "evt-02",
      deviceId(5),
      "warning",
      "open",
      "agent.offline_seconds",
      8_460,
      300,
      8_460,
    ),
    demoAlertEvent(
      clock,
      "evt-03",
      deviceId(4),
      "warning",
      "acknowledged",
      "storage.usage_percent",
      86.2,
      85,
      1_320,
    ),
    demoAlertEvent(clock, "evt-04", deviceId(1), "info", "resolved", "os_update.pending", 2, 1, 13_400),
    demoAlertEvent(
      clock,
      "evt-05",
      deviceId(6),
      "critical",
      "open",
      "agent.offline_seconds",
      184_200,
      300,
      184_200,
    ),
  ];
}

function buildReports(clock: SecondsAgo): Report[] {
  const common = {
    organization_id: demoOrganizationId,
    status: "completed",
    content_type: "application/pdf",
    failure_message: null,
  } as const;
  return [
    {
      ...common,
      parameters: {},
      id: "report-01",
      created_by_user_id: demoUserId,
      schedule_id: null,
      device_id: deviceId(1),
      kind: "device",
      title: "Mac Studio – Wochenbericht",
      starts_at: clock(7 * DAY),
      ends_at: clock(1_800),
      file_name: "mac-studio-wochenbericht.pdf",
      file_size: 184_320,
      checksum_sha256: "a".repeat(64),
      generated_at: clock(1_800),
      expires_at: clock(-365 * DAY),
      created_at: clock(1_810),
      updated_at: clock(1_800),
    },
    {
      ...common,
      parameters: {},
      id: "report-02",
      created_by_user_id: null,
      schedule_id: "schedule-01",
      device_id: null,
      kind: "events",
      title: "Wöchentliche Ereignisübersicht",
      starts_at: clock(7 * DAY),
      ends_at: clock(DAY),
      file_name: "woechentliche-ereignisuebersicht.pdf",
      file_size: 126_976,
      checksum_sha256: "b".repeat(64),
      generated_at: clock(86_390),
      expires_at: clock(-364 * DAY),
      created_at: clock(86_410),
      updated_at: clock(86_390),
    },
  ];
}

function buildReportSchedules(clock: SecondsAgo): ReportSchedule[] {
  return [
    {
      id: "schedule-01",
      organization_id: demoOrganizationId,
      created_by_user_id: demoUserId,
      device_id: null,
      name: "Wöchentliche Ereignisübersicht",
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
      next_run_at: clock(-4 * DAY),
      last_run_at: clock(DAY),
      created_at: clock(30 * DAY),
      updated_at: clock(DAY),
    },
  ];
}

function buildRemoteActions(clock: SecondsAgo): RemoteAction[] {
  const common = {
    organization_id: demoOrganizationId,
    requested_by_user_id: "user-03",
    error_code: null,
    error_message: null,
  };
  return [
    {
      ...common,
      id: "action-01",
      device_id: deviceId(4),
      approved_by_user_id: null,
      action_type: "diagnostics.collect",
      risk_level: "low",
      status: "succeeded",
      parameters: {},
      reason: "Diagnosedaten für die Analyse einer Warnung erfassen",
      requires_approval: false,
      confirmation_received: false,
      expires_at: clock(1_500),
      approved_at: null,
      delivered_at: clock(1_785),
      started_at: clock(1_783),
      completed_at: clock(1_778),
      delivery_attempts: 1,
      result: { process_count: 184, uptime_seconds: 1_248_600 },
      created_at: clock(1_800),
      updated_at: clock(1_778),
    },
    {
      ...common,
      id: "action-02",
      device_id: deviceId(3),
      approved_by_user_id: null,
      action_type: "service.restart",
      risk_level: "elevated",
      status: "pending_approval",
      parameters: { service_name: "tessaline-worker.service" },
      reason: "Festgefahrenen Telemetrie-Worker kontrolliert neu starten",
      requires_approval: true,
      confirmation_received: true,
      expires_at: clock(-240),
      approved_at: null,
      delivered_at: null,
      started_at: null,
      completed_at: null,
      delivery_attempts: 0,
      result: null,
      created_at: clock(60),
      updated_at: clock(60),
    },
    {
      ...common,
      id: "action-03",
      device_id: deviceId(1),
      approved_by_user_id: "user-02",
      action_type: "agent.restart",
      risk_level: "elevated",
      status: "queued",
      parameters: {},
      reason: "Agent nach einer Konfigurationsänderung neu starten",
      requires_approval: true,
      confirmation_received: true,
      expires_at: clock(-210),
      approved_at: clock(70),
      delivered_at: null,
      started_at: null,
      completed_at: null,
      delivery_attempts: 0,
      result: null,
      created_at: clock(90),
      updated_at: clock(70),
    },
  ];
}

/**
 * The complete demo workspace. `now` (milliseconds since the epoch) is the demo clock's instant; the
 * client always uses the one read at page load, tests may pass their own.
 */
export function createDemoWorkspace(now: number = demoNow): Workspace {
  const clock = clockAt(now);
  const devices = buildDevices(clock);
  const organization = buildOrganization(clock);

  const metrics: Record<string, TelemetrySample[]> = {};
  const series: Record<string, Record<string, SeriesPoint[]>> = {};
  const snapshots: Record<string, TelemetrySnapshot[]> = {};
  const modules: Record<string, DeviceModule[]> = {};
  devices.forEach((device, position) => {
    const { bases, hardware } = deviceRows[position];
    const uptime = position === 0 ? 778_800 : 1_248_600;
    const summary = demoSummarySeries(device, bases, position, clock);
    const derived = viewSeries(device, hardware, summary, uptime, bases);
    metrics[device.id] = [
      ...demoLatestMetrics(device, bases, uptime, clock),
      ...viewLatestMetrics(device, bases, hardware, derived, pendingUpdates, clock),
    ];
    series[device.id] = { ...summary, ...derived };
    snapshots[device.id] = demoSnapshots(device, pendingUpdates, clock);
    modules[device.id] = demoModuleCatalog();
  });

  return {
    organization,
    organizations: [buildOrganization(clock)],
    user: buildUser(clock),
    devices,
    alerts: buildAlerts(clock),
    reports: buildReports(clock),
    reportSchedules: buildReportSchedules(clock),
    remoteActions: buildRemoteActions(clock),
    roles: buildRoles(),
    members: buildMembers(clock),
    invitations: [],
    registrationCodes: [],
    metrics,
    series,
    snapshots,
    modules,
  };
}
