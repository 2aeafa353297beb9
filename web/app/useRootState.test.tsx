import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RemoteActionRequest, ReportRequest, ReportScheduleRequest, Workspace } from "../api/records";
import { clientFactory, fakeClient, type FakeClient } from "./testing/fakeClient";
import { alert, module, remoteAction, schedule, workspaceOf } from "./kit/testing/workspaceFixture";
import { useRootState } from "./useRootState";
import { toastDurationMs } from "./useToast";
import { deferred } from "./kit/testing/deferred";
import { clearRefreshToken, loadRefreshToken, storeRefreshToken } from "../api/tokenStore";

type Root = ReturnType<typeof useRootState>;

function renderRoot(...clients: FakeClient[]) {
  const createClient = clientFactory(...clients);
  const hook = renderHook(() => useRootState({ createClient }));
  return { ...hook, createClient };
}

/** Signs in on `client` and returns the root holding the loaded workspace of "org-1". */
async function signedIn(client = fakeClient(), ...more: FakeClient[]) {
  const view = renderRoot(client, ...more);
  await act(() => view.result.current.handleLogin("ada@example.com", "pw", undefined));
  expect(view.result.current.workspace?.organization.id).toBe("org-1");
  return { ...view, client };
}

beforeEach(() => {
  window.history.replaceState(null, "", "/");
  localStorage.clear();
  sessionStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

const reportRequest: ReportRequest = {
  kind: "events",
  title: "Wochenbericht",
  device_id: null,
  starts_at: "2026-02-22T08:00:00.000Z",
  ends_at: "2026-03-01T08:00:00.000Z",
  parameters: {},
};
const scheduleRequest: ReportScheduleRequest = {
  name: "Montags",
  kind: "events",
  frequency: "weekly",
  period_days: 7,
  device_id: null,
  timezone: "Europe/Berlin",
  run_hour: 7,
  run_minute: 0,
  weekday: 1,
  day_of_month: null,
  parameters: {},
  is_enabled: true,
};
const terminateRequest: RemoteActionRequest = {
  device_id: "dev-1",
  action_type: "process.terminate",
  parameters: { pid: 42, signal: "TERM" },
  reason: "Speicherleck",
  confirmation: "CONFIRM",
};

interface HandlerCase {
  name: string;
  method: keyof FakeClient;
  answer: (ws: Workspace) => unknown;
  run: (root: Root, ws: Workspace) => Promise<unknown>;
  args: unknown[];
  check: (after: Workspace, before: Workspace) => void;
  toast: string | null;
}

const organizationId = "org-1";
const newAction = {
  ...remoteAction("act-new", organizationId),
  status: "queued" as const,
  requires_approval: false,
};

const handlerCases: HandlerCase[] = [
  {
    name: "module toggle replaces the module of the selected device",
    method: "updateModule",
    answer: () => module("storage.smart", "SMART", false),
    run: (root, ws) => root.handleModuleToggle(ws.modules["dev-1"][1], false),
    args: [organizationId, "dev-1", module("storage.smart", "SMART", true), false],
    check: (after, before) => {
      expect(after.modules["dev-1"].map((entry) => entry.is_enabled)).toEqual([true, false]);
      expect(after.modules["dev-1"][0]).toBe(before.modules["dev-1"][0]);
      expect(after.modules["dev-2"]).toBe(before.modules["dev-2"]);
    },
    toast: "SMART wurde deaktiviert.",
  },
  {
    name: "acknowledging replaces the alert",
    method: "acknowledgeAlert",
    answer: () => ({ ...alert("evt-2", organizationId), status: "acknowledged" }),
    run: (root, ws) => root.handleAcknowledgeAlert(ws.alerts[1]),
    args: [organizationId, "evt-2"],
    check: (after) =>
      expect(after.alerts.map((entry) => [entry.id, entry.status])).toEqual([
        ["evt-1", "open"],
        ["evt-2", "acknowledged"],
      ]),
    toast: "Ereignis wurde bestätigt.",
  },
  {
    name: "updating a member replaces it",
    method: "updateMember",
    answer: (ws) => ({ ...ws.members[1], role_id: "role-admin", role_key: "admin", status: "suspended" }),
    run: (root) => root.handleUpdateMember("mem-2", "role-admin", "suspended"),
    args: [organizationId, "mem-2", "role-admin", "suspended"],
    check: (after) =>
      expect(after.members.map((entry) => [entry.id, entry.role_key, entry.status])).toEqual([
        ["mem-1", "viewer", "active"],
        ["mem-2", "admin", "suspended"],
      ]),
    toast: "Mitglied wurde aktualisiert.",
  },
  {
    name: "an invitation is put first",
    method: "inviteMember",
    answer: (ws) => ({ ...ws.invitations[0], id: "inv-new", email: "bob@example.com" }),
    run: (root) => root.handleInviteMember("bob@example.com", "role-viewer"),
    args: [organizationId, "bob@example.com", "role-viewer"],
    check: (after) => expect(after.invitations.map((entry) => entry.id)).toEqual(["inv-new", "inv-1"]),
    toast: "Einladung wurde versendet.",
  },
  {
    name: "a revoked invitation keeps its row",
    method: "revokeInvitation",
    answer: () => ({ ignored: true }),
    run: (root) => root.handleRevokeInvitation("inv-1"),
    args: [organizationId, "inv-1"],
    check: (after, before) =>
      expect(after.invitations).toEqual([{ ...before.invitations[0], status: "revoked" }]),
    toast: "Einladung wurde widerrufen.",
  },
  {
    name: "a removed member is dropped",
    method: "removeMember",
    answer: () => null,
    run: (root) => root.handleRemoveMember("mem-1"),
    args: [organizationId, "mem-1"],
    check: (after) => expect(after.members.map((entry) => entry.id)).toEqual(["mem-2"]),
    toast: "Mitglied wurde entfernt.",
  },
  {
    name: "renaming replaces the organisation and its entry in the list",
    method: "updateOrganization",
    answer: (ws) => ({ ...ws.organization, name: "Nordlicht AG" }),
    run: (root) => root.handleRenameOrganization("Nordlicht AG"),
    args: [organizationId, "Nordlicht AG"],
    check: (after) => {
      expect(after.organization.name).toBe("Nordlicht AG");
      expect(after.organizations.map((entry) => entry.name)).toEqual(["Nordlicht AG", "Südwind AG"]);
    },
    toast: "Organisation wurde aktualisiert.",
  },
  {
    name: "an activation code is put first with its prefix only",
    method: "createRegistrationCode",
    answer: () => ({
      id: "code-new",
      code: "TLR-AAAAAA-BBBBBB-CCCCCC",
      prefix: "TLR-AAAA",
      expires_at: "2026-03-01T08:15:00.000Z",
    }),
    run: async (root) => {
      const created = await root.handleCreateRegistrationCode("Kasse 2");
      expect(created.code).toBe("TLR-AAAAAA-BBBBBB-CCCCCC");
    },
    args: [organizationId, "Kasse 2"],
    check: (after) => {
      expect(after.registrationCodes.map((entry) => entry.id)).toEqual(["code-new", "code-1"]);
      expect(after.registrationCodes[0]).toMatchObject({
        prefix: "TLR-AAAA",
        desired_device_name: "Kasse 2",
        expires_at: "2026-03-01T08:15:00.000Z",
        used_at: null,
        revoked_at: null,
        status: "pending",
      });
      expect(after.registrationCodes[0]).not.toHaveProperty("code");
    },
    toast: null,
  },
  {
    name: "a revoked activation code keeps its row with the time of revocation",
    method: "revokeRegistrationCode",
    answer: () => null,
    run: (root) => root.handleRevokeRegistrationCode("code-1"),
    args: [organizationId, "code-1"],
    check: (after) => {
      expect(after.registrationCodes[0].status).toBe("revoked");
      expect(Date.now() - Date.parse(after.registrationCodes[0].revoked_at!)).toBeLessThan(60_000);
    },
    toast: "Aktivierungscode wurde widerrufen.",
  },
  {
    name: "a report is put first",
    method: "createReport",
    answer: () => ({ id: "rep-new", title: "Wochenbericht" }),
    run: (root) => root.handleGenerateReport(reportRequest),
    args: [organizationId, reportRequest],
    check: (after) => expect(after.reports.map((entry) => entry.id)).toEqual(["rep-new"]),
    toast: "Bericht wurde erzeugt und gespeichert.",
  },
  {
    name: "a report schedule is appended",
    method: "createReportSchedule",
    answer: () => schedule("sch-new", organizationId, true),
    run: (root) => root.handleCreateReportSchedule(scheduleRequest),
    args: [organizationId, scheduleRequest],
    check: (after) => expect(after.reportSchedules.map((entry) => entry.id)).toEqual(["sch-1", "sch-new"]),
    toast: "Berichtszeitplan wurde gespeichert.",
  },
  {
    name: "toggling a schedule follows the state the backend returns",
    method: "updateReportSchedule",
    // The backend keeps it enabled: the toast says so.
    answer: () => ({ ...schedule("sch-1", organizationId, true), name: "geändert" }),
    run: (root, ws) => root.handleToggleReportSchedule(ws.reportSchedules[0]),
    args: [organizationId, "sch-1", { is_enabled: false }],
    check: (after) => expect(after.reportSchedules.map((entry) => entry.name)).toEqual(["geändert"]),
    toast: "Zeitplan wurde aktiviert.",
  },
  {
    name: "a remote action is put first",
    method: "createRemoteAction",
    answer: () => newAction,
    run: (root) => root.handleCreateRemoteAction(terminateRequest),
    args: [organizationId, terminateRequest],
    check: (after) =>
      expect(after.remoteActions.map((entry) => entry.id)).toEqual(["act-new", "act-1", "act-2"]),
    toast: "Aktion wurde sicher eingeplant.",
  },
  {
    name: "an approved action is replaced",
    method: "approveRemoteAction",
    answer: () => ({ ...remoteAction("act-2", organizationId), status: "queued" }),
    run: (root, ws) => root.handleApproveRemoteAction(ws.remoteActions[1]),
    args: [organizationId, "act-2"],
    check: (after) =>
      expect(after.remoteActions.map((entry) => entry.status)).toEqual(["pending_approval", "queued"]),
    toast: "Aktion wurde geprüft und freigegeben.",
  },
  {
    name: "a cancelled action is replaced",
    method: "cancelRemoteAction",
    answer: () => ({ ...remoteAction("act-1", organizationId), status: "canceled" }),
    run: (root, ws) => root.handleCancelRemoteAction(ws.remoteActions[0]),
    args: [organizationId, "act-1"],
    check: (after) =>
      expect(after.remoteActions.map((entry) => entry.status)).toEqual(["canceled", "pending_approval"]),
    toast: "Aktion wurde abgebrochen.",
  },
];

describe("record handlers against the backend", () => {
  it.each(handlerCases)("$name", async ({ method, answer, run, args, check, toast }) => {
    const { result, client } = await signedIn();
    const before = result.current.workspace!;
    client[method].mockResolvedValue(answer(before));
    await act(() => run(result.current, before) as Promise<void>);
    expect(client[method]).toHaveBeenCalledWith(...args);
    const after = result.current.workspace!;
    check(after, before);
    expect(result.current.toastMessage).toBe(toast);
    // Only the named list changes; the others are the same values as before.
    expect(after.devices).toBe(before.devices);
    expect(after.user).toBe(before.user);
  });

  it.each(handlerCases)("a failure leaves the workspace unchanged: $name", async ({ method, run }) => {
    const { result, client } = await signedIn();
    const before = result.current.workspace!;
    const failure = new Error("Keine Berechtigung.");
    client[method].mockRejectedValue(failure);
    await act(async () => {
      await expect(run(result.current, before)).rejects.toBe(failure);
    });
    expect(result.current.workspace).toBe(before);
    expect(result.current.toastMessage).toBeNull();
  });

  it("toggles a module on with its own text", async () => {
    const { result, client } = await signedIn();
    const off = module("system.processes", "Prozesse", false);
    client.updateModule.mockResolvedValue({ ...off, is_enabled: true });
    await act(() => result.current.handleModuleToggle(off, true));
    expect(result.current.toastMessage).toBe("Prozesse wurde aktiviert.");
  });

  it("updates a member with an unknown role id by sending that id; an unknown member does nothing", async () => {
    const { result, client } = await signedIn();
    client.updateMember.mockResolvedValue(result.current.workspace!.members[0]);
    await act(() => result.current.handleUpdateMember("mem-1", "role-gone", "active"));
    expect(client.updateMember).toHaveBeenCalledWith(organizationId, "mem-1", "role-gone", "active");
    await act(() => result.current.handleUpdateMember("mem-gone", "role-admin", "active"));
    expect(client.updateMember).toHaveBeenCalledTimes(1);
  });

  it("a record of one organisation never lands in the next one", async () => {
    const { result, client } = await signedIn();
    const pending = deferred<unknown>();
    client.acknowledgeAlert.mockReturnValue(pending.promise);
    let acknowledged!: Promise<void>;
    act(() => {
      acknowledged = result.current.handleAcknowledgeAlert(result.current.workspace!.alerts[0]);
    });
    await act(() => result.current.handleSwitchOrganization("org-2"));
    expect(result.current.workspace?.organization.id).toBe("org-2");
    const second = result.current.workspace!;
    await act(async () => {
      pending.resolve({ ...alert("evt-1", "org-1"), status: "acknowledged" });
      await acknowledged;
    });
    expect(result.current.workspace).toBe(second);
    expect(result.current.toastMessage).toBe("Organisation gewechselt: Südwind AG");
  });

  it("overlapping changes to different lists all survive", async () => {
    const { result, client } = await signedIn();
    const ack = deferred<unknown>();
    const removal = deferred<unknown>();
    client.acknowledgeAlert.mockReturnValue(ack.promise);
    client.removeMember.mockReturnValue(removal.promise);
    let both!: Promise<unknown>;
    act(() => {
      both = Promise.all([
        result.current.handleAcknowledgeAlert(result.current.workspace!.alerts[0]),
        result.current.handleRemoveMember("mem-2"),
      ]);
    });
    await act(async () => {
      removal.resolve(null);
      ack.resolve({ ...alert("evt-1", "org-1"), status: "acknowledged" });
      await both;
    });
    expect(result.current.workspace!.alerts[0].status).toBe("acknowledged");
    expect(result.current.workspace!.members.map((entry) => entry.id)).toEqual(["mem-1"]);
  });
});

describe("record handlers in demo mode", () => {
  function demoRoot() {
    window.history.replaceState(null, "", "/?demo=1");
    const view = renderRoot();
    expect(view.result.current.workspace).not.toBeNull();
    expect(view.result.current.client).toBeNull();
    return view;
  }

  it("acknowledges with the current time and sends nothing", async () => {
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const { result, createClient } = demoRoot();
    const open = result.current.workspace!.alerts.find((entry) => entry.status === "open")!;
    await act(() => result.current.handleAcknowledgeAlert(open));
    const updated = result.current.workspace!.alerts.find((entry) => entry.id === open.id)!;
    expect(updated).toEqual({ ...open, status: "acknowledged", acknowledged_at: updated.acknowledged_at });
    expect(Date.now() - Date.parse(updated.acknowledged_at!)).toBeLessThan(60_000);
    expect(result.current.toastMessage).toBe("Ereignis wurde bestätigt.");
    expect(createClient).not.toHaveBeenCalled();
    expect(fetchSpy).not.toHaveBeenCalled();
    fetchSpy.mockRestore();
  });

  it("builds remote actions locally and asks for approval of risky ones", async () => {
    const { result } = demoRoot();
    const ws = result.current.workspace!;
    await act(() =>
      result.current.handleCreateRemoteAction({ ...terminateRequest, device_id: ws.devices[0].id }),
    );
    const created = result.current.workspace!.remoteActions[0];
    expect(created).toMatchObject({
      action_type: "process.terminate",
      status: "pending_approval",
      requested_by_user_id: ws.user.id,
    });
    expect(result.current.toastMessage).toBe("Aktion wartet auf die Freigabe einer zweiten Person.");
    await act(() => result.current.handleCancelRemoteAction(created));
    const canceled = result.current.workspace!.remoteActions[0];
    expect(canceled.status).toBe("canceled");
    expect(canceled.completed_at).toBe(canceled.updated_at);
  });

  it("approves as the current user", async () => {
    const { result } = demoRoot();
    const ws = result.current.workspace!;
    await act(() =>
      result.current.handleCreateRemoteAction({ ...terminateRequest, device_id: ws.devices[0].id }),
    );
    const created = result.current.workspace!.remoteActions[0];
    await act(() => result.current.handleApproveRemoteAction(created));
    expect(result.current.workspace!.remoteActions[0]).toMatchObject({
      id: created.id,
      status: "queued",
      approved_by_user_id: ws.user.id,
    });
  });

  it("creates invitations, activation codes, reports and schedules locally", async () => {
    const { result } = demoRoot();
    const ws = result.current.workspace!;
    await act(() => result.current.handleInviteMember("bob@example.com", "no-such-role"));
    expect(result.current.workspace!.invitations[0]).toMatchObject({
      email: "bob@example.com",
      role_key: "viewer",
    });
    let code!: Awaited<ReturnType<Root["handleCreateRegistrationCode"]>>;
    await act(async () => {
      code = await result.current.handleCreateRegistrationCode("Empfang");
    });
    expect(code.code).toMatch(/^TLR-[0-9A-Z]{6}-[0-9A-Z]{6}-[0-9A-Z]{6}$/);
    expect(result.current.workspace!.registrationCodes[0]).toMatchObject({
      id: code.id,
      prefix: "TLR-DEMO",
      desired_device_name: "Empfang",
    });
    await act(() => result.current.handleRevokeRegistrationCode(code.id));
    expect(result.current.workspace!.registrationCodes[0].status).toBe("revoked");
    await act(() => result.current.handleGenerateReport(reportRequest));
    expect(result.current.workspace!.reports[0]).toMatchObject({
      title: "Wochenbericht",
      organization_id: ws.organization.id,
    });
    await act(() => result.current.handleCreateReportSchedule(scheduleRequest));
    const schedules = result.current.workspace!.reportSchedules;
    expect(schedules[schedules.length - 1]).toMatchObject({
      name: "Montags",
      created_by_user_id: ws.user.id,
    });
    await act(() => result.current.handleToggleReportSchedule(schedules[schedules.length - 1]));
    expect(result.current.toastMessage).toBe("Zeitplan wurde deaktiviert.");
  });

  it("changes members, the organisation and modules locally", async () => {
    const { result } = demoRoot();
    const ws = result.current.workspace!;
    const target = ws.members[ws.members.length - 1];
    const role = ws.roles[0];
    await act(() => result.current.handleUpdateMember(target.id, role.id, "suspended"));
    expect(result.current.workspace!.members.find((entry) => entry.id === target.id)).toEqual({
      ...target,
      role_id: role.id,
      role_key: role.key,
      role_name: role.name,
      status: "suspended",
    });
    await act(() => result.current.handleRemoveMember(target.id));
    expect(result.current.workspace!.members.some((entry) => entry.id === target.id)).toBe(false);
    await act(() => result.current.handleRenameOrganization("Demo GmbH"));
    expect(result.current.workspace!.organization.name).toBe("Demo GmbH");
    const deviceId = result.current.selectedDeviceId;
    const first = result.current.workspace!.modules[deviceId][0];
    await act(() => result.current.handleModuleToggle(first, !first.is_enabled));
    expect(result.current.workspace!.modules[deviceId][0].is_enabled).toBe(!first.is_enabled);
    expect(result.current.toastMessage).toBe(
      `${first.name} wurde ${first.is_enabled ? "deaktiviert" : "aktiviert"}.`,
    );
  });

  it("without a workspace a handler does nothing, and creating a code fails", async () => {
    const { result, createClient } = renderRoot();
    await act(() => result.current.handleAcknowledgeAlert(alert("evt-1", "org-1")));
    expect(result.current.workspace).toBeNull();
    expect(result.current.toastMessage).toBeNull();
    await expect(result.current.handleCreateRegistrationCode("x")).rejects.toThrow(
      "Keine Organisation ausgewählt.",
    );
    expect(createClient).not.toHaveBeenCalled();
  });
});

describe("demo mode from the address", () => {
  it.each([
    { search: "?demo=1", demo: true },
    { search: "?demo=true", demo: false },
    { search: "?demo=0", demo: false },
    { search: "", demo: false },
  ])("$search opens the demo: $demo", ({ search, demo }) => {
    window.history.replaceState(null, "", `/${search}`);
    const { result } = renderRoot();
    expect(result.current.workspace !== null).toBe(demo);
    expect(result.current.client).toBeNull();
  });

  it("enters a fresh demo from the button and leaves it by signing out", async () => {
    const { result } = renderRoot();
    act(() => result.current.handleDemo());
    const first = result.current.workspace!;
    await act(() => result.current.handleRemoveMember(first.members[0].id));
    await act(() => result.current.handleLogout());
    expect(result.current.workspace).toBeNull();
    act(() => result.current.handleDemo());
    expect(result.current.workspace!.members).toEqual(first.members);
  });
});

describe("organisation switch", () => {
  it("selects the new first device, keeps the page and names the organisation", async () => {
    const { result, client } = await signedIn();
    act(() => {
      result.current.setPage("devices");
      result.current.setChosenDeviceId("dev-2");
    });
    expect(result.current.selectedDeviceId).toBe("dev-2");
    client.loadWorkspace.mockResolvedValue(workspaceOf("org-2", "Südwind AG", ["dev-7", "dev-8"]));
    await act(() => result.current.handleSwitchOrganization("org-2"));
    expect(client.loadWorkspace).toHaveBeenLastCalledWith("org-2");
    expect(result.current.selectedDeviceId).toBe("dev-7");
    expect(result.current.page).toBe("devices");
    expect(result.current.toastMessage).toBe("Organisation gewechselt: Südwind AG");
    expect(localStorage.getItem("tessaline.organization-id")).toBe("org-2");
  });

  it("leaves the selection empty for an organisation without devices", async () => {
    const { result, client } = await signedIn();
    client.loadWorkspace.mockResolvedValue(workspaceOf("org-2", "Südwind AG", []));
    await act(() => result.current.handleSwitchOrganization("org-2"));
    expect(result.current.selectedDeviceId).toBe("");
  });

  it("changes nothing when the load fails", async () => {
    const { result, client } = await signedIn();
    act(() => result.current.setChosenDeviceId("dev-2"));
    const before = result.current.workspace;
    client.loadWorkspace.mockRejectedValue(new Error("offline"));
    await act(async () => {
      await expect(result.current.handleSwitchOrganization("org-2")).rejects.toThrow("offline");
    });
    expect(result.current.workspace).toBe(before);
    expect(result.current.selectedDeviceId).toBe("dev-2");
    expect(localStorage.getItem("tessaline.organization-id")).toBe("org-1");
  });

  it("does nothing in demo mode", async () => {
    const { result, createClient } = renderRoot();
    act(() => result.current.handleDemo());
    const before = result.current.workspace;
    await act(() => result.current.handleSwitchOrganization("org-2"));
    expect(result.current.workspace).toBe(before);
    expect(createClient).not.toHaveBeenCalled();
  });

  it("drops a switch that finishes after a sign-out, or after a newer switch", async () => {
    const { result, client } = await signedIn();
    const late = deferred<Workspace>();
    client.loadWorkspace.mockReturnValueOnce(late.promise);
    let switching!: Promise<void>;
    act(() => {
      switching = result.current.handleSwitchOrganization("org-2");
    });
    await act(() => result.current.handleLogout());
    await act(async () => {
      late.resolve(workspaceOf("org-2", "Südwind AG"));
      await switching;
    });
    // Nothing comes back: in particular no workspace without client, which would look like the demo.
    expect(result.current.workspace).toBeNull();
    expect(result.current.client).toBeNull();

    const second = await signedIn(fakeClient());
    const slow = deferred<Workspace>();
    second.client.loadWorkspace.mockReturnValueOnce(slow.promise);
    let older!: Promise<void>;
    act(() => {
      older = second.result.current.handleSwitchOrganization("org-2");
    });
    await act(() => second.result.current.handleSwitchOrganization("org-1"));
    await act(async () => {
      slow.resolve(workspaceOf("org-2", "Südwind AG"));
      await older;
    });
    expect(second.result.current.workspace?.organization.id).toBe("org-1");
  });
});

describe("sign-out, account deletion and the backend address", () => {
  it("drops the query and keeps page, device and toast", async () => {
    window.history.replaceState(null, "", "/verify-email?token=abc#top");
    const { result, client } = await signedIn();
    act(() => {
      result.current.setPage("profile");
      result.current.setChosenDeviceId("dev-2");
      result.current.showToast("Gespeichert.");
    });
    await act(() => result.current.handleLogout());
    expect(client.logout).toHaveBeenCalledTimes(1);
    expect(result.current.workspace).toBeNull();
    expect(result.current.client).toBeNull();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe("/verify-email");
    expect(result.current.page).toBe("profile");
    expect(result.current.toastMessage).toBe("Gespeichert.");
    expect(result.current.selectedDeviceId).toBe("");
  });

  it("after signing in again, the device chosen before is selected when the workspace has it", async () => {
    const first = fakeClient();
    const second = fakeClient();
    const third = fakeClient();
    const { result } = await signedIn(first, second, third);
    act(() => result.current.setChosenDeviceId("dev-2"));
    await act(() => result.current.handleLogout());
    await act(() => result.current.handleLogin("ada@example.com", "pw", undefined));
    expect(result.current.selectedDeviceId).toBe("dev-2");
    await act(() => result.current.handleLogout());
    third.loadWorkspace.mockResolvedValue(workspaceOf("org-2", "Südwind AG", ["dev-9"]));
    await act(() => result.current.handleLogin("ada@example.com", "pw", undefined));
    expect(result.current.selectedDeviceId).toBe("dev-9");
    third.updateModule.mockImplementation(async (_org: string, _device: string, entry: unknown) => entry);
    await act(() => result.current.handleModuleToggle(module("system.processes", "Prozesse", true), false));
    expect(third.updateModule).toHaveBeenCalledWith("org-2", "dev-9", expect.anything(), false);
  });

  it("keeps everything when the sign-out fails", async () => {
    const { result, client } = await signedIn();
    client.logout.mockRejectedValue(new Error("offline"));
    await act(async () => {
      await expect(result.current.handleLogout()).rejects.toThrow("offline");
    });
    expect(result.current.client).not.toBeNull();
    expect(result.current.workspace).not.toBeNull();
  });

  it("deletes the account, or in demo mode only signs out", async () => {
    const { result, client } = await signedIn();
    client.deleteAccount.mockRejectedValueOnce(new Error("Passwort falsch."));
    await act(async () => {
      await expect(result.current.handleDeleteAccount("pw", true)).rejects.toThrow("Passwort falsch.");
    });
    expect(result.current.workspace).not.toBeNull();
    client.deleteAccount.mockResolvedValue(undefined);
    await act(() => result.current.handleDeleteAccount("pw", true));
    expect(client.deleteAccount).toHaveBeenLastCalledWith("pw", true);
    expect(client.logout).not.toHaveBeenCalled();
    expect(result.current.workspace).toBeNull();
    expect(result.current.toastMessage).toBeNull();

    act(() => result.current.handleDemo());
    await act(() => result.current.handleDeleteAccount("pw", false));
    expect(result.current.workspace).toBeNull();
  });

  it.each([
    { address: "https://tessaline.example.net", stored: "https://tessaline.example.net" },
    { address: null, stored: null },
  ])("saving the server $address signs out, also in demo mode", async ({ address, stored }) => {
    localStorage.setItem("tessaline.backend-url", "https://old.example.net");
    const { result } = renderRoot();
    act(() => result.current.handleDemo());
    await act(() => result.current.handleSaveServer(address));
    expect(localStorage.getItem("tessaline.backend-url")).toBe(stored);
    expect(result.current.workspace).toBeNull();
  });

  it("asks for the password-change e-mail, sending nothing in demo mode", async () => {
    const anonymous = fakeClient({ requestPasswordReset: async () => undefined });
    const { result, createClient } = await signedIn(fakeClient(), anonymous);
    await act(() => result.current.handleRequestPasswordReset());
    expect(anonymous.requestPasswordReset).toHaveBeenCalledWith("ada@example.com");
    expect(createClient).toHaveBeenCalledTimes(2);
    expect(result.current.toastMessage).toBe("E-Mail zum Ändern des Passworts wurde angefordert.");

    const demo = renderRoot();
    act(() => demo.result.current.handleDemo());
    await act(() => demo.result.current.handleRequestPasswordReset());
    expect(demo.result.current.toastMessage).toBe("E-Mail zum Ändern des Passworts wurde angefordert.");
    expect(demo.createClient).not.toHaveBeenCalled();
  });
});

describe("sign-in flow", () => {
  it("signs in on the stored backend address and stores the opened organisation", async () => {
    localStorage.setItem("tessaline.backend-url", " http://127.0.0.1:9999 ");
    localStorage.setItem("tessaline.organization-id", "org-gone");
    const client = fakeClient({ loadWorkspace: async () => workspaceOf("org-2", "Südwind AG") });
    const { result, createClient } = renderRoot(client);
    await act(() => result.current.handleLogin("ada@example.com", "pw", "123456"));
    expect(createClient).toHaveBeenCalledWith("http://127.0.0.1:9999");
    expect(client.login).toHaveBeenCalledWith("ada@example.com", "pw", "123456");
    expect(client.loadWorkspace).toHaveBeenCalledWith("org-gone");
    expect(client.acceptInvitation).not.toHaveBeenCalled();
    expect(localStorage.getItem("tessaline.organization-id")).toBe("org-2");
    expect(result.current.client).toBe(client);
  });

  it("installs client and workspace together once the workspace has loaded", async () => {
    const loading = deferred<Workspace>();
    const client = fakeClient({ loadWorkspace: () => loading.promise });
    const { result } = renderRoot(client);
    let signingIn!: Promise<void>;
    act(() => {
      signingIn = result.current.handleLogin("ada@example.com", "pw", undefined);
    });
    await act(async () => {
      await Promise.resolve();
    });
    expect(client.loadWorkspace).toHaveBeenCalled();
    // Still the sign-in screen: no client without workspace, so no set-up screen in between.
    expect(result.current.client).toBeNull();
    expect(result.current.workspace).toBeNull();
    await act(async () => {
      loading.resolve(workspaceOf());
      await signingIn;
    });
    expect(result.current.client).toBe(client);
    expect(result.current.workspace?.organization.id).toBe("org-1");
  });

  it("an account without organisation keeps the client for the set-up", async () => {
    const noOrganization = Object.assign(
      new Error("Für dieses Konto ist noch keine Organisation eingerichtet."),
      {
        name: "NoOrganizationError",
      },
    );
    const client = fakeClient({ loadWorkspace: async () => Promise.reject(noOrganization) });
    const { result } = renderRoot(client);
    await act(() => result.current.handleLogin("ada@example.com", "pw", undefined));
    expect(result.current.client).toBe(client);
    expect(result.current.workspace).toBeNull();
    expect(client.logout).not.toHaveBeenCalled();
  });

  it.each([
    { step: "loadWorkspace" as const, address: "/" },
    { step: "acceptInvitation" as const, address: "/accept-invitation?token=inv-9" },
  ])("a failing $step is reported at once and signs nothing out", async ({ step, address }) => {
    window.history.replaceState(null, "", address);
    localStorage.setItem("tessaline.organization-id", "org-1");
    const failure = new Error("Die Anfrage ist fehlgeschlagen (500).");
    // A sign-out, were one made, would never settle and hold the failure back.
    const client = fakeClient({
      [step]: async () => Promise.reject(failure),
      logout: () => deferred<void>().promise,
    });
    const { result } = renderRoot(client);
    await act(async () => {
      await expect(result.current.handleLogin("ada@example.com", "pw", undefined)).rejects.toBe(failure);
    });
    expect(client.logout).not.toHaveBeenCalled();
    expect(result.current.client).toBeNull();
    expect(result.current.workspace).toBeNull();
    expect(window.location.pathname + window.location.search).toBe(address);
    expect(localStorage.getItem("tessaline.organization-id")).toBe("org-1");
  });

  it("leaves the refresh token that the sign-in stored in the token store when the load fails", async () => {
    // The client stores the token at the sign-in and removes it at a sign-out, as the real one does.
    const failure = new Error("kaputt");
    const client = fakeClient({
      login: async () => storeRefreshToken("rt-" + "1".repeat(40)),
      loadWorkspace: async () => Promise.reject(failure),
      logout: async () => clearRefreshToken(),
    });
    const { result } = renderRoot(client);
    await act(async () => {
      await expect(result.current.handleLogin("ada@example.com", "pw", undefined)).rejects.toBe(failure);
    });
    expect(await loadRefreshToken()).toBe("rt-" + "1".repeat(40));
  });

  it("a refused sign-in installs nothing and signs nothing out", async () => {
    const refused = new Error("E-Mail-Adresse oder Passwort ist falsch.");
    const client = fakeClient({ login: async () => Promise.reject(refused) });
    const { result } = renderRoot(client);
    await act(async () => {
      await expect(result.current.handleLogin("ada@example.com", "wrong", undefined)).rejects.toBe(refused);
    });
    expect(client.loadWorkspace).not.toHaveBeenCalled();
    expect(client.logout).not.toHaveBeenCalled();
    expect(result.current.client).toBeNull();
  });

  it("an address the client refuses fails before any request", async () => {
    const createClient = vi.fn(() => {
      throw new Error("Für entfernte Server ist eine HTTPS-Adresse erforderlich.");
    });
    const { result } = renderHook(() => useRootState({ createClient }));
    await expect(result.current.handleLogin("a@b.de", "pw", undefined)).rejects.toThrow("HTTPS-Adresse");
    await expect(result.current.handleRegister("a@b.de", "pw", "A")).rejects.toThrow("HTTPS-Adresse");
  });

  it.each([
    { address: "/accept-invitation?token=inv%2F9&x=1", accepted: "inv/9", after: "/" },
    { address: "/accept-invitation?token=", accepted: null, after: "/accept-invitation?token=" },
    { address: "/accept-invitation", accepted: null, after: "/accept-invitation" },
    {
      address: "/accept-invitation/more?token=inv-9",
      accepted: null,
      after: "/accept-invitation/more?token=inv-9",
    },
  ])("accepts the invitation of $address", async ({ address, accepted, after }) => {
    window.history.replaceState(null, "", address);
    const client = fakeClient({ acceptInvitation: async () => undefined });
    const { result } = renderRoot(client);
    await act(() => result.current.handleLogin("ada@example.com", "pw", undefined));
    if (accepted === null) expect(client.acceptInvitation).not.toHaveBeenCalled();
    else expect(client.acceptInvitation).toHaveBeenCalledWith(accepted);
    expect(window.location.pathname + window.location.search).toBe(after);
    expect(result.current.workspace).not.toBeNull();
  });

  it("drops a sign-in that finishes after the demo was entered", async () => {
    const loading = deferred<Workspace>();
    const client = fakeClient({ loadWorkspace: () => loading.promise });
    const { result } = renderRoot(client);
    let signingIn!: Promise<void>;
    act(() => {
      signingIn = result.current.handleLogin("ada@example.com", "pw", undefined);
    });
    act(() => result.current.handleDemo());
    const demo = result.current.workspace;
    await act(async () => {
      loading.resolve(workspaceOf());
      await signingIn;
    });
    expect(result.current.workspace).toBe(demo);
    expect(result.current.client).toBeNull();
  });
});

describe("organisation set-up", () => {
  it("creates the trimmed organisation, loads and stores it", async () => {
    const noOrganization = Object.assign(new Error("keine"), { name: "NoOrganizationError" });
    const client = fakeClient();
    client.loadWorkspace.mockRejectedValueOnce(noOrganization);
    client.createOrganization.mockResolvedValue({ ...workspaceOf("org-new").organization });
    const { result } = renderRoot(client);
    await act(() => result.current.handleLogin("ada@example.com", "pw", undefined));
    await act(() => result.current.handleCreateOrganization("  Neue Firma  "));
    expect(client.createOrganization).toHaveBeenCalledWith("Neue Firma");
    expect(client.loadWorkspace).toHaveBeenLastCalledWith("org-new");
    expect(result.current.workspace?.organization.id).toBe("org-new");
    expect(localStorage.getItem("tessaline.organization-id")).toBe("org-new");
  });

  it("needs a session", async () => {
    const { result } = renderRoot();
    await expect(result.current.handleCreateOrganization("Firma")).rejects.toThrow(
      "Bitte melden Sie sich erneut an.",
    );
  });
});

describe("anonymous account operations", () => {
  it("each uses a fresh client on the stored address and touches no state", async () => {
    localStorage.setItem("tessaline.backend-url", "https://backend.example.net");
    const user = workspaceOf().user;
    const clients = [
      fakeClient({ register: async () => user }),
      fakeClient({ requestPasswordReset: async () => undefined }),
      fakeClient({ resetPassword: async () => undefined }),
      fakeClient({ verifyEmail: async () => ({ verified: true }) }),
      fakeClient({ resendEmailVerification: async () => undefined }),
    ];
    const { result, createClient } = renderRoot(...clients);
    await expect(result.current.handleRegister(" a@b.de", "pw ", " Ada ")).resolves.toBe(user);
    await result.current.handleForgotPassword("a@b.de");
    await result.current.handleResetPassword("tok", "new password");
    await expect(result.current.handleVerifyEmail("tok")).resolves.toEqual({ verified: true });
    await result.current.handleResendVerification("a@b.de");
    expect(clients[0].register).toHaveBeenCalledWith(" a@b.de", "pw ", " Ada ");
    expect(clients[1].requestPasswordReset).toHaveBeenCalledWith("a@b.de");
    expect(clients[2].resetPassword).toHaveBeenCalledWith("tok", "new password");
    expect(clients[3].verifyEmail).toHaveBeenCalledWith("tok");
    expect(clients[4].resendEmailVerification).toHaveBeenCalledWith("a@b.de");
    expect(createClient.mock.calls).toEqual(Array(5).fill(["https://backend.example.net"]));
    expect(result.current.client).toBeNull();
    expect(result.current.workspace).toBeNull();
  });
});

describe("toast", () => {
  it("hides a message 2,600 ms after it was shown, and a newer one keeps its full time", () => {
    vi.useFakeTimers();
    const { result } = renderRoot();
    act(() => result.current.showToast("Erste"));
    act(() => {
      vi.advanceTimersByTime(toastDurationMs - 1);
    });
    expect(result.current.toastMessage).toBe("Erste");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(result.current.toastMessage).toBeNull();

    act(() => result.current.showToast("Erste"));
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    act(() => result.current.showToast("Zweite"));
    act(() => {
      vi.advanceTimersByTime(toastDurationMs - 1);
    });
    expect(result.current.toastMessage).toBe("Zweite");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(result.current.toastMessage).toBeNull();
  });

  it("closes at once and no old timer clears a later message", () => {
    vi.useFakeTimers();
    const { result } = renderRoot();
    act(() => result.current.showToast("Erste"));
    act(() => result.current.closeToast());
    expect(result.current.toastMessage).toBeNull();
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    act(() => result.current.showToast("Zweite"));
    act(() => {
      vi.advanceTimersByTime(toastDurationMs - 1);
    });
    expect(result.current.toastMessage).toBe("Zweite");
  });
});
