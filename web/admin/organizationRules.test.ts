import { describe, expect, it } from "vitest";
import {
  formatCalendarDate,
  initialInviteRoleId,
  invitableRoles,
  matchesMemberSearch,
  memberRowGates,
  memberStatusLabel,
  organizationNameToSave,
  roleDescription,
  settingsGates,
  toggledMemberStatus,
} from "./organizationRules";
import { adminRole, everyPermission, roles } from "./testing/adminFixture";

describe("permission gates", () => {
  it.each([
    {
      name: "no permission",
      permissions: [],
      gates: { invite: false, editRoles: false, remove: false, rename: false },
    },
    {
      name: "every permission",
      permissions: everyPermission,
      gates: { invite: true, editRoles: true, remove: true, rename: true },
    },
    {
      name: "all but members.read",
      permissions: everyPermission.filter((p) => p !== "members.read"),
      gates: { invite: true, editRoles: true, remove: true, rename: true },
    },
    {
      name: "unrelated permissions only",
      permissions: ["organization.read", "organization.delete", "members.roles.read", "alerts.manage"],
      gates: { invite: false, editRoles: false, remove: false, rename: false },
    },
  ])("$name", ({ permissions, gates }) => {
    expect(settingsGates(permissions)).toEqual(gates);
  });

  it("locks an owner's row even with every permission, and opens any other row", () => {
    const all = settingsGates(everyPermission);
    expect(memberRowGates(all, { role_key: "owner" })).toEqual({
      roleEditable: false,
      statusEditable: false,
      removable: false,
    });
    expect(memberRowGates(all, { role_key: "viewer" })).toEqual({
      roleEditable: true,
      statusEditable: true,
      removable: true,
    });
    expect(memberRowGates(settingsGates(["members.roles.update"]), { role_key: "admin" })).toEqual({
      roleEditable: true,
      statusEditable: false,
      removable: false,
    });
  });
});

describe("invitation roles", () => {
  it.each([
    { name: "the viewer role", list: [roles.owner, roles.admin, roles.viewer], chosen: "role-viewer" },
    {
      name: "the first offered role without a viewer",
      list: [roles.owner, roles.operator, roles.admin],
      chosen: "role-operator",
    },
    { name: "nothing with the owner role alone", list: [roles.owner], chosen: "" },
    { name: "nothing without roles", list: [], chosen: "" },
  ])("preselects $name", ({ list, chosen }) => {
    expect(initialInviteRoleId(list)).toBe(chosen);
  });

  it("never offers the owner role", () => {
    expect(
      invitableRoles([roles.owner, roles.admin, adminRole("viewer", "Leser")]).map((r) => r.name),
    ).toEqual(["Admin", "Leser"]);
  });
});

describe("labels", () => {
  it.each([
    ["active", "Aktiv", "suspended"],
    ["suspended", "Gesperrt", "active"],
    ["invited", "Gesperrt", "active"],
    ["", "Gesperrt", "active"],
  ])("status %j reads %s and the button asks for %s", (status, label, next) => {
    expect(memberStatusLabel(status)).toBe(label);
    expect(toggledMemberStatus(status)).toBe(next);
  });

  it.each([
    ["owner", "Vollständiger Zugriff auf alle Bereiche und Einstellungen."],
    ["admin", "Verwaltet Geräte, Mitglieder und Alarmregeln."],
    ["operator", "Überwacht Geräte und bearbeitet Ereignisse."],
    ["viewer", "Lesender Zugriff auf Geräte und Messwerte."],
    ["auditor", "Lesender Zugriff auf Geräte und Messwerte."],
    ["constructor", "Lesender Zugriff auf Geräte und Messwerte."],
    ["toString", "Lesender Zugriff auf Geräte und Messwerte."],
    ["__proto__", "Lesender Zugriff auf Geräte und Messwerte."],
  ])("role %s is described as %j", (key, description) => {
    expect(roleDescription(key)).toBe(description);
  });

  it.each([
    ["2026-03-05T12:00:00.000Z", "5.3.2026"],
    ["2026-12-24T12:00:00Z", "24.12.2026"],
    ["irgendwann", "—"],
  ])("expiry %s reads %s", (time, shown) => {
    expect(formatCalendarDate(time)).toBe(shown);
  });
});

describe("inputs", () => {
  it.each([
    ["  Nordlicht AG  ", "Nordlicht AG"],
    ["Nordlicht", "Nordlicht"],
    ["", null],
    ["   ", null],
  ])("organisation name %j is saved as %j", (typed, saved) => {
    expect(organizationNameToSave(typed)).toBe(saved);
  });

  it.each([
    ["", true],
    ["grace", true],
    ["  HOPPER ", true],
    ["@nordlicht", true],
    ["turing", false],
  ])("search %j matches Grace Hopper: %s", (query, matches) => {
    expect(
      matchesMemberSearch({ display_name: "Grace Hopper", email: "grace@nordlicht.example" }, query),
    ).toBe(matches);
  });
});
