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
import {
  sampleAlert,
  sampleDevice,
  sampleInvitation,
  sampleMember,
  sampleModule,
  sampleOrganization,
  sampleRegistrationCode,
  sampleRemoteAction,
  sampleRole,
  sampleSchedule,
  sampleUser,
} from "../../../api/testing/sampleRecords";

// Small records for the root's tests: one organisation with two devices and a few entries per list.

function organization(id: string, name: string): Organization {
  return sampleOrganization({
    id,
    name,
    slug: id,
    permissions: ["members.read", "devices.enroll", "organization.update"],
  });
}

export function device(id: string, organizationId: string): Device {
  return sampleDevice({ id, organization_id: organizationId, name: `Gerät ${id}`, hostname: `${id}.local` });
}

export function module(key: string, name: string, enabled: boolean): DeviceModule {
  return sampleModule({ key, name, privacy_level: 1, is_enabled: enabled, settings: { interval: 60 } });
}

export function alert(id: string, organizationId: string, status: AlertEvent["status"] = "open"): AlertEvent {
  return sampleAlert({ id, organization_id: organizationId, status });
}

function member(id: string, organizationId: string): Member {
  return sampleMember({
    id,
    organization_id: organizationId,
    user_id: `user-${id}`,
    email: `${id}@example.com`,
    display_name: id,
    role_id: "role-viewer",
  });
}

export function remoteAction(id: string, organizationId: string): RemoteAction {
  return sampleRemoteAction({
    id,
    organization_id: organizationId,
    requested_by_user_id: "user-other",
    parameters: { service_name: "nginx" },
  });
}

export function schedule(id: string, organizationId: string, enabled: boolean): ReportSchedule {
  return sampleSchedule({
    id,
    organization_id: organizationId,
    created_by_user_id: "user-1",
    name: `Plan ${id}`,
    is_enabled: enabled,
  });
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
    user: sampleUser({ id: "user-1", email: "ada@example.com" }),
    devices: deviceIds.map((deviceId) => device(deviceId, id)),
    alerts: [alert("evt-1", id), alert("evt-2", id)],
    members: [member("mem-1", id), member("mem-2", id)],
    invitations: [
      sampleInvitation({
        organization_id: id,
        email: "new@example.com",
        role_id: "role-viewer",
        invited_by_user_id: "user-1",
      }),
    ],
    roles: [
      sampleRole({ id: "role-admin", organization_id: id, key: "admin", name: "Admin" }),
      sampleRole({ id: "role-viewer", organization_id: id }),
    ],
    reports: [],
    reportSchedules: [schedule("sch-1", id, true)],
    remoteActions: [remoteAction("act-1", id), remoteAction("act-2", id)],
    registrationCodes: [sampleRegistrationCode({ prefix: "TLR-AB12", desired_device_name: "Kasse 1" })],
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
