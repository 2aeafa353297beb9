// What the organisation settings show and allow, as pure functions of the workspace's records.

import type { Member, Permission, Role, RoleKey } from "../api/records";
import { ownEntry } from "../app/kit/ownEntry";

/** What the signed-in user may do in the current organisation, by their permissions there. */
export interface SettingsGates {
  /** "Mitglied einladen" and "Widerrufen" on pending invitations. */
  invite: boolean;
  /** The role choice in member rows. */
  editRoles: boolean;
  /** The status button and the remove button in member rows. */
  remove: boolean;
  /** "Änderungen speichern" of the organisation's profile. */
  rename: boolean;
}

export function settingsGates(permissions: readonly Permission[]): SettingsGates {
  const has = (permission: Permission) => permissions.includes(permission);
  return {
    invite: has("members.invite"),
    editRoles: has("members.roles.update"),
    remove: has("members.remove"),
    rename: has("organization.update"),
  };
}

/** What a member row offers: an owner's row never changes, whatever the permissions. */
export function memberRowGates(gates: SettingsGates, member: Pick<Member, "role_key">) {
  const changeable = member.role_key !== "owner";
  return {
    roleEditable: gates.editRoles && changeable,
    statusEditable: gates.remove && changeable,
    removable: gates.remove && changeable,
  };
}

const roleDescriptions: Partial<Record<RoleKey, string>> = {
  owner: "Vollständiger Zugriff auf alle Bereiche und Einstellungen.",
  admin: "Verwaltet Geräte, Mitglieder und Alarmregeln.",
  operator: "Überwacht Geräte und bearbeitet Ereignisse.",
};

/**
 * The fixed description of a role card; every key but the three named ones reads like a viewer's,
 * inherited names such as "constructor" or "__proto__" included.
 */
export function roleDescription(key: string): string {
  return ownEntry(roleDescriptions, key) ?? "Lesender Zugriff auf Geräte und Messwerte.";
}

/** The roles an invitation may carry: every role but the owner's. */
export function invitableRoles(roles: readonly Role[]): Role[] {
  return roles.filter((role) => role.key !== "owner");
}

/** The invite dialog's first choice: the viewer role, else the first role offered, else none (""). */
export function initialInviteRoleId(roles: readonly Role[]): string {
  const offered = invitableRoles(roles);
  return (offered.find((role) => role.key === "viewer") ?? offered[0])?.id ?? "";
}

/** "Aktiv" for an active member; any other status, known or not, reads "Gesperrt". */
export function memberStatusLabel(status: string): string {
  return status === "active" ? "Aktiv" : "Gesperrt";
}

/** The status the status button asks for: an active member is suspended, any other reactivated. */
export function toggledMemberStatus(status: string): Member["status"] {
  return status === "active" ? "suspended" : "active";
}

export function activeMemberCount(members: readonly Pick<Member, "status">[]): number {
  return members.filter((member) => member.status === "active").length;
}

export function roleMemberCount(members: readonly Pick<Member, "role_id">[], roleId: string): number {
  return members.filter((member) => member.role_id === roleId).length;
}

/** Members whose display name or e-mail address contains the search text (case-insensitive). */
export function matchesMemberSearch(member: Pick<Member, "display_name" | "email">, query: string): boolean {
  const needle = query.trim().toLocaleLowerCase("de-DE");
  if (needle === "") return true;
  return [member.display_name, member.email].some((text) => text.toLocaleLowerCase("de-DE").includes(needle));
}

const calendarDate = new Intl.DateTimeFormat("de-DE", { day: "numeric", month: "numeric", year: "numeric" });

/** A record time as a German calendar date in the device's time zone ("1.3.2026"); "—" when unreadable. */
export function formatCalendarDate(time: string): string {
  const instant = Date.parse(time);
  return Number.isFinite(instant) ? calendarDate.format(instant) : "—";
}

/** The organisation name to send: trimmed; a blank name is none (the save button stays disabled). */
export function organizationNameToSave(text: string): string | null {
  const name = text.trim();
  return name === "" ? null : name;
}
