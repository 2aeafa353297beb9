import { act, renderHook } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import type { AlertEvent, Workspace } from "../api/records";
import { installFakeBridge } from "../platform/testing/fakeBridge";
import {
  installFakePageNotification,
  removePageNotification,
} from "../platform/testing/fakePageNotification";
import { alertPollIntervalMs, alertPollTickLimitMs } from "./alertPoll";
import { clientFactory, fakeClient, type FakeClient } from "./testing/fakeClient";
import { deferred } from "./kit/testing/deferred";
import { alert, workspaceOf } from "./kit/testing/workspaceFixture";
import { useRootState } from "./useRootState";

// The alert poll as the root runs it: started by sign-in, restarted by an organisation switch,
// stopped by sign-out, never in the demo.

function critical(id: string, organizationId = "org-1"): AlertEvent {
  return { ...alert(id, organizationId), severity: "critical", observed_value: 97 };
}

async function signedIn(client: FakeClient = fakeClient()) {
  const createClient = clientFactory(client);
  const view = renderHook(() => useRootState({ createClient }), { wrapper: StrictMode });
  await act(() => view.result.current.handleLogin("ada@example.com", "pw", undefined));
  expect(view.result.current.workspace?.organization.id).toBe("org-1");
  return { ...view, client };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const alertIds = (workspace: Workspace | null) => workspace?.alerts.map((entry) => entry.id);

let errors: MockInstance<typeof console.error>;

beforeEach(() => {
  vi.useFakeTimers();
  window.history.replaceState(null, "", "/");
  localStorage.clear();
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  errors.mockRestore();
  delete window.__TESSALINE_BRIDGE__;
  removePageNotification();
});

describe("the alert poll of the root", () => {
  it("polls 15 s after the workspace is in place and replaces the alerts; outside the shell it asks nothing", async () => {
    const page = installFakePageNotification("default");
    const { result, client } = await signedIn();
    client.listAlerts.mockResolvedValue([critical("new"), ...workspaceOf("org-1").alerts]);
    await advance(alertPollIntervalMs - 1);
    expect(client.listAlerts).not.toHaveBeenCalled();
    await advance(1);
    expect(client.listAlerts).toHaveBeenCalledExactlyOnceWith("org-1");
    expect(alertIds(result.current.workspace)).toEqual(["new", "evt-1", "evt-2"]);
    expect(page).toEqual({ constructed: [], requests: 0 });
    expect(errors).not.toHaveBeenCalled();
  });

  it("inside the shell notifies a new critical alert with its device, once", async () => {
    const bridge = installFakeBridge({
      "plugin:notification|is_permission_granted": () => true,
      "plugin:notification|notify": () => null,
    });
    const page = installFakePageNotification("default");
    const { client } = await signedIn();
    client.listAlerts.mockResolvedValue([critical("new"), ...workspaceOf("org-1").alerts]);
    await advance(2 * alertPollIntervalMs);
    expect(page.constructed).toEqual([
      { title: "Tessaline · Kritisch: CPU-Auslastung", body: "Gerät dev-1: 97 · Schwelle 90" },
    ]);
    expect(bridge.calls.filter(([cmd]) => cmd === "plugin:notification|notify")).toHaveLength(1);
  });

  it("restarts on an organisation switch with a fresh map seeded from the new workspace", async () => {
    const { result, client } = await signedIn();
    const notified: string[] = [];
    installFakeBridge({
      "plugin:notification|is_permission_granted": () => true,
      "plugin:notification|notify": (args) => void notified.push((args.options as { title: string }).title),
    });
    installFakePageNotification("default");
    client.listAlerts.mockResolvedValue(workspaceOf("org-1").alerts);
    await advance(alertPollIntervalMs + 5_000);
    expect(client.listAlerts).toHaveBeenCalledTimes(1);

    // The new organisation already has an open critical alert: it is part of the seed.
    const second = { ...workspaceOf("org-2"), alerts: [critical("org2-known", "org-2")] };
    client.loadWorkspace.mockResolvedValue(second);
    await act(() => result.current.handleSwitchOrganization("org-2"));
    client.listAlerts.mockImplementation(async (org: string) =>
      org === "org-2" ? [critical("org2-known", "org-2")] : [],
    );
    // The old timer is gone: nothing at 30 s after sign-in, the new one fires 15 s after the switch.
    await advance(alertPollIntervalMs - 1);
    expect(client.listAlerts).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(client.listAlerts).toHaveBeenLastCalledWith("org-2");
    expect(notified).toEqual([]);
    expect(alertIds(result.current.workspace)).toEqual(["org2-known"]);
  });

  it("a tick hung in one organisation neither blocks the next organisation's poll nor writes into it", async () => {
    const { result, client } = await signedIn();
    const hung = deferred<AlertEvent[]>();
    client.listAlerts.mockReturnValueOnce(hung.promise);
    await advance(alertPollIntervalMs);
    client.loadWorkspace.mockResolvedValue(workspaceOf("org-2"));
    await act(() => result.current.handleSwitchOrganization("org-2"));
    client.listAlerts.mockResolvedValue([alert("org2-new", "org-2")]);
    await advance(alertPollIntervalMs);
    expect(client.listAlerts).toHaveBeenLastCalledWith("org-2");
    expect(alertIds(result.current.workspace)).toEqual(["org2-new"]);
    await act(async () => hung.resolve([critical("stale")]));
    expect(alertIds(result.current.workspace)).toEqual(["org2-new"]);
    expect(result.current.workspace?.organization.id).toBe("org-2");
  });

  it("a tick that never settles is abandoned after 30 s and the poll goes on", async () => {
    const { result, client } = await signedIn();
    client.listAlerts.mockReturnValueOnce(new Promise(() => undefined));
    client.listAlerts.mockResolvedValue([alert("later", "org-1")]);
    await advance(alertPollIntervalMs + alertPollTickLimitMs);
    expect(errors).toHaveBeenCalledWith(
      "Tessaline-Ereignisse konnten nicht aktualisiert werden.",
      expect.any(Error),
    );
    await advance(alertPollIntervalMs);
    expect(alertIds(result.current.workspace)).toEqual(["later"]);
  });

  it("an acknowledgement made while a tick's request is under way is not undone by it", async () => {
    const { result, client } = await signedIn();
    const stale = deferred<AlertEvent[]>();
    client.listAlerts.mockReturnValueOnce(stale.promise);
    await advance(alertPollIntervalMs);
    const acknowledged = { ...alert("evt-1", "org-1"), status: "acknowledged" as const };
    client.acknowledgeAlert.mockResolvedValue(acknowledged);
    await act(() => result.current.handleAcknowledgeAlert(result.current.workspace!.alerts[0]));
    await act(async () => stale.resolve(workspaceOf("org-1").alerts));
    expect(result.current.workspace!.alerts.map((entry) => entry.status)).toEqual(["acknowledged", "open"]);
    // The next tick takes the backend's list again.
    client.listAlerts.mockResolvedValue(workspaceOf("org-1").alerts);
    await advance(alertPollIntervalMs);
    expect(result.current.workspace!.alerts.map((entry) => entry.status)).toEqual(["open", "open"]);
  });

  it("stops at sign-out: a running tick writes nothing and no further request goes out", async () => {
    const { result, client } = await signedIn();
    const answer = deferred<AlertEvent[]>();
    client.listAlerts.mockReturnValueOnce(answer.promise);
    await advance(alertPollIntervalMs);
    await act(() => result.current.handleLogout());
    await act(async () => answer.resolve([critical("late")]));
    await advance(3 * alertPollIntervalMs);
    expect(result.current.workspace).toBeNull();
    expect(client.listAlerts).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["sign-out", "sign-out"],
    ["an organisation switch", "switch"],
  ] as const)("a tick hung at %s leaves no limit running and logs nothing", async (_case, change) => {
    const { result, client } = await signedIn();
    client.listAlerts.mockReturnValueOnce(new Promise(() => undefined));
    await advance(alertPollIntervalMs);
    if (change === "sign-out") {
      await act(() => result.current.handleLogout());
      expect(vi.getTimerCount()).toBe(0);
    } else {
      client.loadWorkspace.mockResolvedValue(workspaceOf("org-2"));
      client.listAlerts.mockResolvedValue([]);
      await act(() => result.current.handleSwitchOrganization("org-2"));
      // Once the toast is gone, only the new organisation's poll timer is left.
      await advance(5_000);
      expect(vi.getTimerCount()).toBe(1);
    }
    await advance(2 * alertPollTickLimitMs);
    expect(errors).not.toHaveBeenCalled();
  });

  it("does not run in the demo: the alert list never changes by itself", async () => {
    const createClient = clientFactory();
    const { result } = renderHook(() => useRootState({ createClient }));
    act(() => result.current.handleDemo());
    const before = result.current.workspace;
    await advance(10 * alertPollIntervalMs);
    expect(result.current.workspace).toBe(before);
    expect(createClient).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("other changes of the workspace neither restart the poll nor reseed it", async () => {
    const { result, client } = await signedIn();
    client.listAlerts.mockResolvedValue([]);
    await advance(10_000);
    client.updateOrganization.mockResolvedValue({ ...workspaceOf("org-1").organization, name: "Neu" });
    await act(() => result.current.handleRenameOrganization("Neu"));
    await advance(5_000);
    expect(client.listAlerts).toHaveBeenCalledTimes(1);
  });
});
