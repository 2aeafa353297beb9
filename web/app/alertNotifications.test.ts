import { afterEach, describe, expect, it } from "vitest";
import type { AlertEvent } from "../api/records";
import { installFakeBridge, type FakeCommand } from "../platform/testing/fakeBridge";
import {
  installFakePageNotification,
  removePageNotification,
} from "../platform/testing/fakePageNotification";
import {
  alertNotification,
  ensureNotificationPermission,
  metricLabel,
  notifyAlertEvent,
} from "./alertNotifications";
import { alert as alertOf, device } from "./kit/testing/workspaceFixture";

afterEach(() => {
  delete window.__TESSALINE_BRIDGE__;
  removePageNotification();
});

function alert(fields: Partial<AlertEvent>): AlertEvent {
  return { ...alertOf("evt-1", "org-1"), ...fields };
}

const rendernode = { ...device("dev-1", "org-1"), name: "Rendernode 02" };

describe("metricLabel", () => {
  it.each([
    ["cpu.utilization_percent", "CPU-Auslastung"],
    ["cpu.usage_percent", "CPU-Auslastung"],
    ["agent.offline_seconds", "Gerät nicht erreichbar"],
    ["storage.usage_percent", "Speicherauslastung"],
    ["os_update.pending", "Updates verfügbar"],
    ["os_update.pending_count", "Updates verfügbar"],
    ["temperature.celsius", "temperature.celsius"],
    ["CPU.USAGE_PERCENT", "CPU.USAGE_PERCENT"],
    ["toString", "toString"],
    ["", ""],
  ])("%j → %j", (key, label) => {
    expect(metricLabel(key)).toBe(label);
  });
});

describe("notification texts", () => {
  it.each([
    {
      name: "critical, with its device",
      alert: {
        severity: "critical",
        metric_key: "cpu.usage_percent",
        observed_value: 96.4,
        threshold_value: 90,
      },
      device: rendernode,
      title: "Tessaline · Kritisch: CPU-Auslastung",
      body: "Rendernode 02: 96,4 · Schwelle 90",
    },
    {
      name: "critical and acknowledged: still by severity",
      alert: { severity: "critical", status: "acknowledged", metric_key: "agent.offline_seconds" },
      device: rendernode,
      title: "Tessaline · Kritisch: Gerät nicht erreichbar",
      body: "Rendernode 02: 93 · Schwelle 90",
    },
    {
      name: "warning, German numbers rounded to three places and grouped",
      alert: {
        severity: "warning",
        metric_key: "memory.used_bytes",
        observed_value: 1234.5678,
        threshold_value: 184200,
      },
      device: rendernode,
      title: "Tessaline · Warnung: memory.used_bytes",
      body: "Rendernode 02: 1.234,568 · Schwelle 184.200",
    },
    {
      name: "a resolved warning of a device missing from the workspace",
      alert: { severity: "warning", status: "resolved", metric_key: "storage.usage_percent" },
      device: null,
      title: "Tessaline · Speicherauslastung behoben",
      body: "Unbekanntes Gerät: Der überwachte Wert befindet sich wieder im normalen Bereich.",
    },
    {
      name: "a resolved critical alert",
      alert: { severity: "critical", status: "resolved", metric_key: "os_update.pending_count" },
      device: rendernode,
      title: "Tessaline · Updates verfügbar behoben",
      body: "Rendernode 02: Der überwachte Wert befindet sich wieder im normalen Bereich.",
    },
    {
      name: "a value that is not a number",
      alert: { severity: "warning", observed_value: null as unknown as number },
      device: null,
      title: "Tessaline · Warnung: CPU-Auslastung",
      body: "Unbekanntes Gerät: — · Schwelle 90",
    },
  ] as const)("$name", ({ alert: fields, device: on, title, body }) => {
    const text = alertNotification(alert(fields), on);
    expect(text).toEqual({ title, body });
    // The separator is the middle dot between two ordinary blanks.
    expect(`${text!.title} ${text!.body}`).not.toMatch(/[\u00a0\u2022\u22c5]/);
  });

  it("gives info alerts no notification", () => {
    expect(alertNotification(alert({ severity: "info" }), rendernode)).toBeNull();
    expect(alertNotification(alert({ severity: "info", status: "resolved" }), rendernode)).toBeNull();
  });
});

const permissionCommands = (granted: boolean, requested: string): Record<string, FakeCommand> => ({
  "plugin:notification|is_permission_granted": () => granted,
  "plugin:notification|request_permission": () => requested,
  "plugin:notification|notify": () => null,
});

describe("ensureNotificationPermission", () => {
  it("outside the shell answers false and asks nobody", async () => {
    const page = installFakePageNotification("default");
    await expect(ensureNotificationPermission()).resolves.toBe(false);
    await expect(notifyAlertEvent(alert({ severity: "critical" }), rendernode)).resolves.toBe(false);
    expect(page).toEqual({ constructed: [], requests: 0 });
  });

  it.each([
    { state: "granted", expected: true, calls: [] },
    // A decided refusal is not the last word: one request follows.
    { state: "denied", expected: false, calls: ["request_permission"] },
  ] as const)("a decided page permission ($state) is read without asking the shell", async (c) => {
    const bridge = installFakeBridge(permissionCommands(true, "denied"));
    installFakePageNotification(c.state);
    await expect(ensureNotificationPermission()).resolves.toBe(c.expected);
    expect(bridge.calls.map(([cmd]) => cmd.replace("plugin:notification|", ""))).toEqual(c.calls);
  });

  it.each([
    { granted: true, requested: "denied", expected: true, calls: ["is_permission_granted"] },
    {
      granted: false,
      requested: "granted",
      expected: true,
      calls: ["is_permission_granted", "request_permission"],
    },
    {
      granted: false,
      requested: "denied",
      expected: false,
      calls: ["is_permission_granted", "request_permission"],
    },
    {
      granted: false,
      requested: "default",
      expected: false,
      calls: ["is_permission_granted", "request_permission"],
    },
  ])(
    "an undecided page asks the shell (granted $granted), and requests once when not permitted ($requested)",
    async ({ granted, requested, expected, calls }) => {
      const bridge = installFakeBridge(permissionCommands(granted, requested));
      const page = installFakePageNotification("default");
      await expect(ensureNotificationPermission()).resolves.toBe(expected);
      expect(bridge.calls.map(([cmd]) => cmd.replace("plugin:notification|", ""))).toEqual(calls);
      expect(page.requests).toBe(calls.length - 1);
    },
  );

  it("remembers no refusal: every later question asks again", async () => {
    const bridge = installFakeBridge(permissionCommands(false, "default"));
    const page = installFakePageNotification("default");
    for (let i = 0; i < 3; i++) await expect(ensureNotificationPermission()).resolves.toBe(false);
    expect(page.requests).toBe(3);
    expect(bridge.calls.filter(([cmd]) => cmd.endsWith("|is_permission_granted"))).toHaveLength(3);
  });

  it("passes a failing permission query on to the caller", async () => {
    installFakeBridge({
      "plugin:notification|is_permission_granted": () => {
        throw "the session bus is not reachable";
      },
    });
    installFakePageNotification("default");
    await expect(ensureNotificationPermission()).rejects.toBe("the session bus is not reachable");
  });
});

describe("notifyAlertEvent", () => {
  it("hands title and body to the page's notification interface when permitted", async () => {
    const bridge = installFakeBridge(permissionCommands(true, "granted"));
    const page = installFakePageNotification("default");
    const critical = alert({ severity: "critical", observed_value: 96.4, threshold_value: 90 });
    await expect(notifyAlertEvent(critical, rendernode)).resolves.toBe(true);
    expect(page.constructed).toEqual([
      { title: "Tessaline · Kritisch: CPU-Auslastung", body: "Rendernode 02: 96,4 · Schwelle 90" },
    ]);
    expect(bridge.calls.at(-1)).toEqual([
      "plugin:notification|notify",
      {
        options: { title: "Tessaline · Kritisch: CPU-Auslastung", body: "Rendernode 02: 96,4 · Schwelle 90" },
      },
    ]);
  });

  it("answers false without asking for info alerts, and without a notification when not permitted", async () => {
    const bridge = installFakeBridge(permissionCommands(false, "denied"));
    const page = installFakePageNotification("default");
    await expect(notifyAlertEvent(alert({ severity: "info" }), rendernode)).resolves.toBe(false);
    expect(bridge.calls).toEqual([]);
    await expect(notifyAlertEvent(alert({ severity: "warning" }), rendernode)).resolves.toBe(false);
    expect(page.constructed).toEqual([]);
    expect(bridge.calls.map(([cmd]) => cmd)).not.toContain("plugin:notification|notify");
  });

  it("fails clearly inside the shell when the page has no notification interface", async () => {
    installFakeBridge(permissionCommands(true, "granted"));
    await expect(notifyAlertEvent(alert({ severity: "warning" }), null)).rejects.toMatch(
      /Benachrichtigungsschnittstelle/,
    );
  });
});
