import { describe, expect, it } from "vitest";
import type { Workspace } from "../api/records";
import { alert, module, remoteAction, schedule, workspaceOf } from "./kit/testing/workspaceFixture";
import {
  appendReportSchedule,
  prependRegistrationCode,
  removeMember,
  renameOrganization,
  replaceAlert,
  replaceMember,
  replaceModule,
  replaceRemoteAction,
  replaceReportSchedule,
  revokeInvitation,
  revokeRegistrationCode,
} from "./recordHandlers";

const now = "2026-12-16T10:00:00.000Z";
const before = workspaceOf("org-1");
const [firstMember, secondMember] = before.members;
const [invitation] = before.invitations;
const [code] = before.registrationCodes;

// Each change: the workspace before, the change, and the new values of the fields it may touch.
// Every other field must be the very same value as before.
const cases: {
  name: string;
  change: (current: Workspace) => Workspace;
  changed: Partial<Workspace>;
}[] = [
  {
    name: "a module is replaced by its key in the device's list only",
    change: (current) => replaceModule(current, "dev-2", module("storage.smart", "SMART", false)),
    changed: {
      modules: {
        ...before.modules,
        "dev-2": [module("system.processes", "Prozesse", true), module("storage.smart", "SMART", false)],
      },
    },
  },
  {
    name: "a module of a device without a list leaves an empty list",
    change: (current) => replaceModule(current, "dev-9", module("storage.smart", "SMART", false)),
    changed: { modules: { ...before.modules, "dev-9": [] } },
  },
  {
    name: "an alert is replaced by the id it was asked for",
    change: (current) => replaceAlert(current, "evt-2", alert("evt-2b", "org-1", "acknowledged")),
    changed: { alerts: [before.alerts[0], alert("evt-2b", "org-1", "acknowledged")] },
  },
  {
    name: "a member is replaced in place",
    change: (current) => replaceMember(current, firstMember.id, { ...firstMember, role_id: "role-admin" }),
    changed: { members: [{ ...firstMember, role_id: "role-admin" }, secondMember] },
  },
  {
    name: "a revoked invitation stays with the status revoked",
    change: (current) => revokeInvitation(current, invitation.id),
    changed: { invitations: [{ ...invitation, status: "revoked" }] },
  },
  {
    name: "a removed member leaves the list",
    change: (current) => removeMember(current, firstMember.id),
    changed: { members: [secondMember] },
  },
  {
    name: "a renamed organisation takes its new name in the switch's list too",
    change: (current) => renameOrganization(current, { ...current.organization, name: "Polarstern GmbH" }),
    changed: {
      organization: { ...before.organization, name: "Polarstern GmbH" },
      organizations: [{ ...before.organizations[0], name: "Polarstern GmbH" }, before.organizations[1]],
    },
  },
  {
    name: "a new activation code comes first, with its prefix only",
    change: (current) =>
      prependRegistrationCode(
        current,
        { id: "code-2", prefix: "TLR-CD34", code: "TLR-CD34-SECRET", expires_at: "2026-12-17T10:00:00.000Z" },
        "Kasse 2",
        now,
      ),
    changed: {
      registrationCodes: [
        {
          id: "code-2",
          prefix: "TLR-CD34",
          desired_device_name: "Kasse 2",
          expires_at: "2026-12-17T10:00:00.000Z",
          used_at: null,
          revoked_at: null,
          status: "pending",
          created_at: now,
        },
        code,
      ],
    },
  },
  {
    name: "a revoked activation code stays with the status revoked and the time",
    change: (current) => revokeRegistrationCode(current, code.id, now),
    changed: { registrationCodes: [{ ...code, status: "revoked", revoked_at: now }] },
  },
  {
    name: "a new report schedule comes last",
    change: (current) => appendReportSchedule(current, schedule("sch-2", "org-1", false)),
    changed: { reportSchedules: [before.reportSchedules[0], schedule("sch-2", "org-1", false)] },
  },
  {
    name: "a report schedule is replaced by the record's id",
    change: (current) => replaceReportSchedule(current, schedule("sch-1", "org-1", false)),
    changed: { reportSchedules: [schedule("sch-1", "org-1", false)] },
  },
  {
    name: "a remote action is replaced by the record's id",
    change: (current) =>
      replaceRemoteAction(current, { ...remoteAction("act-2", "org-1"), status: "queued" }),
    changed: {
      remoteActions: [before.remoteActions[0], { ...remoteAction("act-2", "org-1"), status: "queued" }],
    },
  },
];

describe("record changes", () => {
  it.each(cases)("$name", ({ change, changed }) => {
    const snapshot = structuredClone(before);
    const after = change(before);

    expect(after).not.toBe(before);
    for (const key of Object.keys(before) as (keyof Workspace)[]) {
      if (key in changed) expect(after[key], key).toEqual(changed[key]);
      else expect(after[key], key).toBe(before[key]);
    }
    expect(Object.keys(after).sort()).toEqual(Object.keys(before).sort());
    // The workspace it was given is never changed in place.
    expect(before).toEqual(snapshot);
  });

  it("leaves the other entries of a changed list as the same values", () => {
    const after = replaceRemoteAction(before, { ...remoteAction("act-2", "org-1"), status: "queued" });
    expect(after.remoteActions[0]).toBe(before.remoteActions[0]);
    const revoked = revokeRegistrationCode(before, "no-such-code", now);
    expect(revoked.registrationCodes[0]).toBe(code);
  });
});
