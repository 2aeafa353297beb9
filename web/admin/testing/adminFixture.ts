import type { Invitation, Member, Organization, Role, RoleKey } from "../../api/records";

// A small organisation for the administration views: one member per role, a member of an unknown
// status, and invitations in three states.

const t0 = "2026-03-01T08:00:00.000Z";

export const everyPermission = [
  "members.read",
  "members.invite",
  "members.roles.update",
  "members.remove",
  "organization.update",
  "devices.enroll",
];

export function adminRole(key: RoleKey, name = key[0].toUpperCase() + key.slice(1)): Role {
  return { id: `role-${key}`, organization_id: "org-1", key, name, is_system: true, permissions: [] };
}

export function adminMember(id: string, name: string, role: Role, status = "active"): Member {
  return {
    id,
    organization_id: "org-1",
    user_id: `user-${id}`,
    email: `${id}@nordlicht.example`,
    display_name: name,
    role_id: role.id,
    role_key: role.key,
    role_name: role.name,
    status: status as Member["status"],
    created_at: t0,
  };
}

export function adminInvitation(id: string, email: string, status: string, expiresAt: string): Invitation {
  return {
    id,
    organization_id: "org-1",
    email,
    role_id: "role-operator",
    role_key: "operator",
    role_name: "Operator",
    invited_by_user_id: "user-m-owner",
    expires_at: expiresAt,
    status,
    created_at: t0,
  };
}

export const roles = {
  owner: adminRole("owner"),
  admin: adminRole("admin"),
  operator: adminRole("operator"),
  viewer: adminRole("viewer"),
};

export function adminWorkspace(permissions: string[] = everyPermission) {
  const organization: Organization = {
    id: "org-1",
    name: "Nordlicht GmbH",
    slug: "nordlicht",
    is_active: true,
    created_at: t0,
    role_key: "owner",
    role_name: "Owner",
    permissions,
  };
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
