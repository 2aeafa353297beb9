import { vi } from "vitest";
import type { Invitation, Member, Organization, Role, RoleKey } from "../../api/records";
import {
  sampleInvitation,
  sampleMember,
  sampleOrganization,
  sampleRole,
} from "../../api/testing/sampleRecords";

// A small organisation for the administration views: one member per role, a member of an unknown
// status, and invitations in three states.

export const everyPermission = [
  "members.read",
  "members.invite",
  "members.roles.update",
  "members.remove",
  "organization.update",
  "devices.enroll",
];

export function adminRole(key: RoleKey, name = key[0].toUpperCase() + key.slice(1)): Role {
  return sampleRole({ id: `role-${key}`, key, name });
}

export function adminMember(id: string, name: string, role: Role, status = "active"): Member {
  return sampleMember({
    id,
    user_id: `user-${id}`,
    email: `${id}@nordlicht.example`,
    display_name: name,
    role_id: role.id,
    role_key: role.key,
    role_name: role.name,
    status: status as Member["status"],
  });
}

export function adminInvitation(id: string, email: string, status: string, expiresAt: string): Invitation {
  return sampleInvitation({
    id,
    email,
    role_id: "role-operator",
    role_key: "operator",
    role_name: "Operator",
    invited_by_user_id: "user-m-owner",
    expires_at: expiresAt,
    status,
  });
}

export const roles = {
  owner: adminRole("owner"),
  admin: adminRole("admin"),
  operator: adminRole("operator"),
  viewer: adminRole("viewer"),
};

export function adminWorkspace(permissions: string[] = everyPermission) {
  const organization: Organization = sampleOrganization({ permissions });
  return {
    organization,
    roles: [roles.owner, roles.admin, roles.operator, roles.viewer],
    members: [
      adminMember("m-owner", "Ada Lovelace", roles.owner),
      adminMember("m-admin", "Grace Hopper", roles.admin),
      adminMember("m-viewer", "Alan Turing", roles.viewer, "suspended"),
      adminMember("m-odd", "Edsger Dijkstra", roles.operator, "invited"),
    ],
    invitations: [
      adminInvitation("inv-open", "neu@nordlicht.example", "pending", "2026-03-05T12:00:00.000Z"),
      adminInvitation("inv-done", "alt@nordlicht.example", "accepted", "2026-02-20T12:00:00.000Z"),
      adminInvitation("inv-gone", "weg@nordlicht.example", "revoked", "2026-02-21T12:00:00.000Z"),
    ],
  };
}

/** The organisation settings' five handlers, each a mock that succeeds. */
export function settingsHandlers() {
  return {
    onUpdateMember: vi.fn(async () => undefined),
    onInviteMember: vi.fn(async () => undefined),
    onRevokeInvitation: vi.fn(async () => undefined),
    onRemoveMember: vi.fn(async () => undefined),
    onRename: vi.fn(async () => undefined),
  };
}
