import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AlertEvent, AlertStatus, Device, Workspace } from "../api/records";
import {
  alertPollIntervalMs,
  alertPollTickLimitMs,
  alertStatusMap,
  compareAlerts,
  keepLocalChanges,
  notificationFailedText,
  startAlertPoll,
  updateFailedText,
} from "./alertPoll";
import { alert as alertOf, workspaceOf } from "./kit/testing/workspaceFixture";
import { deferred } from "./kit/testing/deferred";

function alert(id: string, severity: AlertEvent["severity"], status: AlertStatus): AlertEvent {
  return { ...alertOf(id, "org-1", status), severity };
}

describe("the notify rule", () => {
  type Entry = [id: string, severity: AlertEvent["severity"], status: AlertStatus];
  it.each<{ name: string; known: [string, AlertStatus][]; list: Entry[]; notified: string[] }>([
    {
      name: "alerts already loaded never notify as new",
      known: [
        ["a", "open"],
        ["b", "acknowledged"],
      ],
      list: [
        ["a", "critical", "open"],
        ["b", "warning", "acknowledged"],
      ],
      notified: [],
    },
    { name: "a new info alert gives nothing", known: [], list: [["a", "info", "open"]], notified: [] },
    {
      name: "a new warning arriving resolved gives nothing",
      known: [],
      list: [["a", "warning", "resolved"]],
      notified: [],
    },
    {
      name: "a new critical alert arriving acknowledged notifies",
      known: [],
      list: [["a", "critical", "acknowledged"]],
      notified: ["a"],
    },
    { name: "a new open warning notifies", known: [], list: [["a", "warning", "open"]], notified: ["a"] },
    {
      name: "known open → acknowledged gives nothing",
      known: [["a", "open"]],
      list: [["a", "critical", "acknowledged"]],
      notified: [],
    },
    {
      name: "known resolved → open gives nothing",
      known: [["a", "resolved"]],
      list: [["a", "critical", "open"]],
      notified: [],
    },
    {
      name: "known open → resolved notifies",
      known: [["a", "open"]],
      list: [["a", "warning", "resolved"]],
      notified: ["a"],
    },
    {
      name: "known acknowledged → resolved notifies",
      known: [["a", "acknowledged"]],
      list: [["a", "critical", "resolved"]],
      notified: ["a"],
    },
    {
      name: "known resolved stays resolved: nothing",
      known: [["a", "resolved"]],
      list: [["a", "critical", "resolved"]],
      notified: [],
    },
    {
      name: "an info alert becoming resolved gives nothing",
      known: [["a", "open"]],
      list: [["a", "info", "resolved"]],
      notified: [],
    },
    {
      name: "two new criticals notify in list order",
      known: [["old", "open"]],
      list: [
        ["second", "critical", "open"],
        ["old", "critical", "open"],
        ["first", "critical", "open"],
      ],
      notified: ["second", "first"],
    },
  ])("$name", ({ known, list, notified }) => {
    const fetched = list.map(([id, severity, status]) => alert(id, severity, status));
    const { next, notify } = compareAlerts(new Map(known), fetched);
    expect(notify.map((entry) => entry.id)).toEqual(notified);
    expect([...next]).toEqual(list.map(([id, , status]) => [id, status]));
  });

  it("forgets an alert that drops out of the list, so it notifies as new when it comes back", () => {
    const a = alert("a", "critical", "open");
    const first = compareAlerts(alertStatusMap([a]), []);
    expect(first).toEqual({ next: new Map(), notify: [] });
    expect(compareAlerts(first.next, [a]).notify).toEqual([a]);
  });
});

describe("keepLocalChanges", () => {
  it("keeps a record that changed while the request was under way and takes every other from the list", () => {
    const a = alert("a", "critical", "open");
    const b = alert("b", "warning", "open");
    const acknowledged = { ...a, status: "acknowledged" as const };
    const fetched = [alert("new", "warning", "open"), { ...a }, { ...b, occurrence_count: 4 }];
    const merged = keepLocalChanges(fetched, [a, b], [acknowledged, b]);
    expect(merged).toEqual([fetched[0], acknowledged, fetched[2]]);
    // Nothing changed locally: the list as fetched.
    expect(keepLocalChanges(fetched, [a, b], [a, b])).toEqual(fetched);
    // An alert that left the list stays gone, even if it changed locally.
    expect(keepLocalChanges([], [a], [acknowledged])).toEqual([]);
  });
});

describe("a poll subscription", () => {
  let root: { workspace: Workspace | null };
  let log: ReturnType<typeof vi.fn<(message: string, error: unknown) => void>>;
  let notify: ReturnType<typeof vi.fn<(alert: AlertEvent, device: Device | null) => Promise<boolean>>>;

  beforeEach(() => {
    vi.useFakeTimers();
    root = { workspace: workspaceOf("org-1") };
    log = vi.fn();
    notify = vi.fn(async () => true);
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function start(listAlerts: (org: string) => Promise<AlertEvent[]>) {
    const client = { listAlerts: vi.fn(listAlerts) };
    const stop = startAlertPoll({
      client,
      workspace: root.workspace!,
      currentWorkspace: () => root.workspace,
      setWorkspace: (next) => (root.workspace = next),
      notify,
      log,
    });
    return { client, stop };
  }

  it("sends no request before 15 s, the first at 15 s and then one every 15 s", async () => {
    const { client } = start(async () => []);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs - 1);
    expect(client.listAlerts).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(client.listAlerts).toHaveBeenCalledExactlyOnceWith("org-1");
    await vi.advanceTimersByTimeAsync(2 * alertPollIntervalMs);
    expect(client.listAlerts).toHaveBeenCalledTimes(3);
  });

  it("notifies one at a time in list order, then replaces the alerts and keeps the rest", async () => {
    const before = root.workspace!;
    const first = alert("n1", "critical", "open");
    const second = { ...alert("n2", "warning", "open"), device_id: "gone" };
    const waits = [deferred<boolean>(), deferred<boolean>()];
    notify.mockImplementation(() => waits[notify.mock.calls.length - 1].promise);
    const fetched = [first, ...before.alerts, second];
    start(async () => fetched);

    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(notify.mock.calls).toEqual([[first, before.devices[0]]]);
    waits[0].resolve(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(notify.mock.calls.map(([entry]) => entry)).toEqual([first, second]);
    // The device of the second alert is not in the workspace.
    expect(notify.mock.calls[1][1]).toBeNull();
    expect(root.workspace).toBe(before);
    waits[1].resolve(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(root.workspace!.alerts).toEqual(fetched);
    expect({ ...root.workspace!, alerts: before.alerts }).toEqual(before);
    expect(log).not.toHaveBeenCalled();

    // The map was replaced: the same list notifies nothing more.
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(notify).toHaveBeenCalledTimes(2);
  });

  it("drops a tick that comes while the previous one is still running", async () => {
    const answer = deferred<AlertEvent[]>();
    const { client } = start(() => answer.promise);
    await vi.advanceTimersByTimeAsync(2 * alertPollIntervalMs);
    expect(client.listAlerts).toHaveBeenCalledTimes(1);
    answer.resolve([]);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(client.listAlerts).toHaveBeenCalledTimes(2);
  });

  it("abandons a hung tick after its limit, drops its late result, and the next tick runs", async () => {
    const hung = deferred<AlertEvent[]>();
    const answers = [hung.promise, Promise.resolve([alert("fresh", "warning", "open")])];
    const { client } = start(() => answers.shift()!);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs + alertPollTickLimitMs - 1);
    expect(client.listAlerts).toHaveBeenCalledTimes(1);
    expect(log).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(log).toHaveBeenCalledExactlyOnceWith(updateFailedText, expect.any(Error));

    // The next expiry runs a tick of its own.
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(client.listAlerts).toHaveBeenCalledTimes(2);
    expect(root.workspace!.alerts.map((entry) => entry.id)).toEqual(["fresh"]);
    expect(notify).toHaveBeenCalledTimes(1);

    // The hung request finally answers: nothing of it is used.
    hung.resolve([alert("late", "critical", "open")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(root.workspace!.alerts.map((entry) => entry.id)).toEqual(["fresh"]);
    expect(notify).toHaveBeenCalledTimes(1);
    expect(log).toHaveBeenCalledTimes(1);
  });

  it("a tick hung on a notification is abandoned too, and changes nothing afterwards", async () => {
    const before = root.workspace!;
    const pending = deferred<boolean>();
    notify.mockReturnValueOnce(pending.promise);
    start(async () => [alert("n1", "critical", "open")]);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs + alertPollTickLimitMs);
    expect(log).toHaveBeenCalledWith(updateFailedText, expect.any(Error));
    pending.resolve(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(root.workspace).toBe(before);
  });

  it("after a tick abandoned on a hung notification, the next raises only what that tick had not shown", async () => {
    const [shown, unshown] = [alert("n1", "critical", "open"), alert("n2", "warning", "open")];
    const hung = deferred<boolean>();
    notify.mockReturnValueOnce(hung.promise);
    start(async () => [shown, unshown]);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs + alertPollTickLimitMs);
    expect(log).toHaveBeenCalledExactlyOnceWith(updateFailedText, expect.any(Error));
    expect(notify.mock.calls.map(([entry]) => entry)).toEqual([shown]);

    // The next tick shows the alert the abandoned one never reached, and installs the list.
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(notify.mock.calls.map(([entry]) => entry)).toEqual([shown, unshown]);
    expect(root.workspace!.alerts).toEqual([shown, unshown]);

    // The hung notification returns at last: the abandoned tick raises nothing more.
    hung.resolve(true);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(notify).toHaveBeenCalledTimes(2);
  });

  it("writes nothing after the teardown, and polls no more", async () => {
    const before = root.workspace!;
    const answer = deferred<AlertEvent[]>();
    const { client, stop } = start(() => answer.promise);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    stop();
    answer.resolve([alert("n1", "critical", "open")]);
    await vi.advanceTimersByTimeAsync(5 * alertPollIntervalMs);
    expect(root.workspace).toBe(before);
    expect(notify).not.toHaveBeenCalled();
    expect(client.listAlerts).toHaveBeenCalledTimes(1);
    expect(log).not.toHaveBeenCalled();
  });

  it.each([
    ["its request", "request"],
    ["a notification", "notification"],
  ] as const)("a tick hung on %s at the teardown leaves no timer and never logs", async (_case, where) => {
    const before = root.workspace!;
    const request = deferred<AlertEvent[]>();
    const notification = deferred<boolean>();
    notify.mockReturnValueOnce(notification.promise);
    const { stop } = start(() =>
      where === "request" ? request.promise : Promise.resolve([alert("n1", "critical", "open")]),
    );
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    stop();
    expect(vi.getTimerCount()).toBe(0);

    await vi.advanceTimersByTimeAsync(2 * alertPollTickLimitMs);
    // What it hung on fails at last: an ended subscription reports that neither.
    if (where === "request") request.reject(new Error("offline"));
    else notification.reject(new Error("the session bus is gone"));
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(log).not.toHaveBeenCalled();
    expect(root.workspace).toBe(before);
  });

  it("stops after a notification when the teardown came meanwhile", async () => {
    const before = root.workspace!;
    const pending = deferred<boolean>();
    notify.mockReturnValueOnce(pending.promise);
    const { stop } = start(async () => [alert("n1", "critical", "open"), alert("n2", "critical", "open")]);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    stop();
    pending.resolve(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(notify).toHaveBeenCalledTimes(1);
    expect(root.workspace).toBe(before);
  });

  it("never writes into the workspace of another organisation", async () => {
    const answer = deferred<AlertEvent[]>();
    start(() => answer.promise);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    const other = workspaceOf("org-2");
    root.workspace = other;
    answer.resolve([alert("n1", "critical", "open")]);
    await vi.advanceTimersByTimeAsync(0);
    expect(root.workspace).toBe(other);
    expect(notify).not.toHaveBeenCalled();
  });

  it("logs a failed notification and goes on; the alert is not offered again", async () => {
    notify.mockRejectedValueOnce("the session bus is not reachable");
    const fetched = [alert("n1", "critical", "open"), alert("n2", "warning", "open")];
    start(async () => fetched);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(log).toHaveBeenCalledExactlyOnceWith(notificationFailedText, "the session bus is not reachable");
    expect(notify).toHaveBeenCalledTimes(2);
    expect(root.workspace!.alerts).toEqual(fetched);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(notify).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["a failed request", () => Promise.reject(new Error("offline"))],
    ["an answer that is no list", async () => ({ data: [] }) as unknown as AlertEvent[]],
    ["a list with a broken entry", async () => [null] as unknown as AlertEvent[]],
  ])("logs %s and keeps list and map; the next tick tries again", async (_name, failing) => {
    const before = root.workspace!;
    const { client } = start(failing);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(log).toHaveBeenCalledExactlyOnceWith(updateFailedText, expect.anything());
    expect(root.workspace).toBe(before);
    // The map stayed: the seeded alerts are still known and notify nothing.
    client.listAlerts.mockImplementation(async () => before.alerts);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(notify).not.toHaveBeenCalled();
    expect(client.listAlerts).toHaveBeenCalledTimes(2);
  });

  it("keeps an acknowledgement made while the request was under way until a later tick fetches it", async () => {
    const seeded = root.workspace!.alerts[0];
    const stale = deferred<AlertEvent[]>();
    const { client } = start(() => stale.promise);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    const acknowledged = { ...seeded, status: "acknowledged" as const };
    root.workspace = { ...root.workspace!, alerts: [acknowledged, root.workspace!.alerts[1]] };
    stale.resolve([{ ...seeded }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(root.workspace.alerts).toEqual([acknowledged]);

    // The next tick's answer is the backend's word again.
    const later = { ...seeded, status: "acknowledged" as const, acknowledgment_note: "vom Server" };
    client.listAlerts.mockImplementation(async () => [later]);
    await vi.advanceTimersByTimeAsync(alertPollIntervalMs);
    expect(root.workspace.alerts).toEqual([later]);
  });
});
