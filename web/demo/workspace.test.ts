import { describe, expect, it } from "vitest";
import type { SeriesPoint, Workspace } from "../api/records";
import { clockAt, demoNow, secondsAgo } from "./clock";
import { createDemoWorkspace, demoOrganizationId, demoUserId } from "./workspace";

const now = Date.UTC(2026, 5, 1, 12, 0, 0, 0);
const at = clockAt(now);
const workspace = createDemoWorkspace(now);

const mac = "a9478d35-e46d-4bd1-8687-651169acb120";
const render = "a0eb3080-adab-43fc-af28-715231129378";
const macbook = "81ce350f-f91f-48bc-b4fb-fc5684657c52";
const legacy = "31d760e7-cdb1-4de7-8385-7f24eebdcf18";

const values = (points: SeriesPoint[]) => points.map((point) => point.value);
const sample = (ws: Workspace, device: string, key: string, labels: Record<string, string> = {}) =>
  ws.metrics[device].find(
    (s) => s.metric_key === key && Object.entries(labels).every(([name, value]) => s.labels[name] === value),
  );

describe("demo clock", () => {
  it("counts back from one instant, into the future for negative ages", () => {
    expect(at(0)).toBe("2026-06-01T12:00:00.000Z");
    expect(at(18)).toBe("2026-06-01T11:59:42.000Z");
    expect(at(-240)).toBe("2026-06-01T12:04:00.000Z");
    expect(at(0.5)).toBe("2026-06-01T11:59:59.500Z");
  });

  it("stands still at the instant read when the script was loaded", () => {
    expect(secondsAgo(0)).toBe(new Date(demoNow).toISOString());
    expect(createDemoWorkspace().devices[0].last_seen_at).toBe(secondsAgo(18));
  });
});

describe("createDemoWorkspace", () => {
  it("holds every list with its fixed number of entries", () => {
    expect({
      organizations: workspace.organizations.length,
      devices: workspace.devices.length,
      alerts: workspace.alerts.length,
      reports: workspace.reports.length,
      reportSchedules: workspace.reportSchedules.length,
      remoteActions: workspace.remoteActions.length,
      roles: workspace.roles.length,
      members: workspace.members.length,
      invitations: workspace.invitations.length,
      registrationCodes: workspace.registrationCodes.length,
    }).toEqual({
      organizations: 1,
      devices: 6,
      alerts: 5,
      reports: 2,
      reportSchedules: 1,
      remoteActions: 3,
      roles: 4,
      members: 4,
      invitations: 0,
      registrationCodes: 0,
    });
    for (const device of workspace.devices) {
      // The demo's own six samples first, then the figures the views read.
      expect(workspace.metrics[device.id].slice(0, 6).map((s) => s.metric_key)).toEqual([
        "cpu.usage_percent",
        "memory.usage_percent",
        "storage.usage_percent",
        "temperature.package_celsius",
        "network.received_megabytes_per_second",
        "uptime.seconds",
      ]);
      expect(workspace.snapshots[device.id].map((s) => s.category)).toEqual([
        "storage",
        "network",
        "process",
        "service",
        "container",
        "virtual_machine",
        "os_update",
      ]);
      expect(workspace.modules[device.id]).toHaveLength(14);
      for (const points of Object.values(workspace.series[device.id])) expect(points).toHaveLength(36);
    }
    expect(Object.keys(workspace.metrics)).toEqual(workspace.devices.map((d) => d.id));
  });

  it("ties every record to the demo organisation and user", () => {
    expect(workspace.organization).toEqual(workspace.organizations[0]);
    expect(workspace.organization.id).toBe(demoOrganizationId);
    expect(workspace.user.id).toBe(demoUserId);
    expect(workspace.user.email).toBe(workspace.members[0].email);
    expect(workspace.members.some((m) => m.user_id === demoUserId)).toBe(false);
    const owned = [
      ...workspace.devices,
      ...workspace.alerts,
      ...workspace.reports,
      ...workspace.reportSchedules,
      ...workspace.remoteActions,
      ...workspace.roles,
      ...workspace.members,
    ];
    for (const record of owned) expect(record.organization_id).toBe(demoOrganizationId);
    expect(workspace.organization.permissions).not.toContain("members.roles.update");
    expect(workspace.organization.permissions).not.toContain("members.remove");
  });

  it("dates devices, alerts, reports, schedule and actions by the demo clock", () => {
    expect(workspace.devices.map((d) => d.last_seen_at)).toEqual([18, 31, 42, 27, 8_460, 184_200].map(at));
    const [cpu, offline, storage, update] = workspace.alerts;
    expect(cpu).toMatchObject({
      device_id: render,
      occurrence_count: 4,
      first_triggered_at: at(2_014),
      last_triggered_at: at(214),
      acknowledged_at: null,
      resolved_at: null,
    });
    expect(offline).toMatchObject({ device_id: macbook, observed_value: 8_460 });
    expect(storage).toMatchObject({
      status: "acknowledged",
      occurrence_count: 1,
      acknowledged_at: at(1_260),
    });
    expect(update).toMatchObject({ status: "resolved", resolved_at: at(13_280), rule_id: "rule-evt-04" });
    expect(workspace.reports[0]).toMatchObject({ expires_at: at(-31_536_000), generated_at: at(1_800) });
    expect(workspace.reportSchedules[0].next_run_at).toBe(at(-345_600));
    expect(workspace.remoteActions.map((a) => a.expires_at)).toEqual([at(1_500), at(-240), at(-210)]);
  });

  it("draws the summary series with their golden values", () => {
    const macCpu = values(workspace.series[mac]["cpu.usage_percent"]);
    expect(macCpu[0]).toBeCloseTo(35.16, 10);
    expect(macCpu[1]).toBeCloseTo(37.894, 3);
    expect(macCpu[2]).toBeCloseTo(39.3443, 4);
    expect(macCpu[35]).toBeCloseTo(32.0167, 4);

    const renderCpu = values(workspace.series[render]["cpu.usage_percent"]);
    expect(renderCpu[31]).toBeCloseTo(103.555, 3);
    expect(Math.max(...renderCpu)).toBeGreaterThan(100);

    expect(values(workspace.series[macbook]["cpu.usage_percent"])).toEqual(Array(36).fill(8));
    expect(values(workspace.series[macbook]["memory.usage_percent"])).toEqual(Array(36).fill(41));
    expect(values(workspace.series[legacy]["memory.usage_percent"])).toEqual(Array(36).fill(0));

    const legacyNetwork = workspace.series[legacy]["network.received_megabytes_per_second"];
    expect(legacyNetwork[0].value).toBe(0);
    expect(legacyNetwork.filter((p) => p.value === 0)).toHaveLength(16);
    expect(Math.max(...values(legacyNetwork))).toBeCloseTo(5.094, 3);
    expect(legacyNetwork[0]).toMatchObject({ value: 0, minimum: 0, maximum: 3, sample_count: 1, labels: {} });

    const times = workspace.series[mac]["cpu.usage_percent"].map((p) => p.observed_at);
    expect(times[0]).toBe(at(4_200));
    expect(times[35]).toBe(at(0));
  });

  it("files figures under the keys the views read, derived from the same bases", () => {
    expect(sample(workspace, mac, "cpu.utilization_percent")?.value).toBe(31);
    const used = sample(workspace, mac, "memory.used_bytes")!.value;
    const total = sample(workspace, mac, "memory.total_bytes")!.value;
    expect((used / total) * 100).toBeCloseTo(54, 6);
    expect(sample(workspace, mac, "temperature.celsius")?.value).toBe(58);
    expect(sample(workspace, mac, "os_update.pending_count")?.value).toBe(2);

    const system = { disk: "disk3s1", mount: "/" };
    const disk = ["total", "used", "available"].map(
      (part) => sample(workspace, mac, `storage.${part}_bytes`, system)!.value,
    );
    expect((disk[1] / disk[0]) * 100).toBeCloseTo(68, 6);
    expect(disk[1] + disk[2]).toBe(disk[0]);
    expect(sample(workspace, render, "storage.total_bytes", { mount: "C:\\" })).toBeDefined();

    // The views' CPU series follows the summary series, capped where a utilisation cannot go.
    const renderCpu = values(workspace.series[render]["cpu.utilization_percent"]);
    const renderSummary = values(workspace.series[render]["cpu.usage_percent"]);
    expect(renderCpu).toEqual(renderSummary.map((v) => Math.min(100, v)));

    const memoryUsed = values(workspace.series[mac]["memory.used_bytes"]);
    const memoryTotal = values(workspace.series[mac]["memory.total_bytes"]);
    values(workspace.series[mac]["memory.usage_percent"]).forEach((percent, i) => {
      expect((memoryUsed[i] / memoryTotal[i]) * 100).toBeCloseTo(percent, 6);
    });
  });

  it("keeps network counters whose rates follow the summary series", () => {
    const received = workspace.series[mac]["network.received_bytes_total"];
    const sent = workspace.series[mac]["network.transmitted_bytes_total"];
    const summary = values(workspace.series[mac]["network.received_megabytes_per_second"]);
    expect(received.every((p) => p.labels.interface === "en0")).toBe(true);
    for (let i = 1; i < 36; i += 1) {
      const rate = (received[i].value - received[i - 1].value) / 120 / 1024 / 1024;
      expect(rate).toBeCloseTo(summary[i], 4);
      expect(sent[i].value).toBeGreaterThanOrEqual(sent[i - 1].value);
      expect(Date.parse(received[i].observed_at) - Date.parse(received[i - 1].observed_at)).toBe(120_000);
    }
    expect(sample(workspace, mac, "network.received_bytes_total", { interface: "en0" })?.value).toBe(
      received[35].value,
    );
    expect(workspace.series[render]["network.received_bytes_total"][0].labels).toEqual({
      interface: "Ethernet",
    });
  });

  it("gives the platform's mounts and interface name to the inventories", () => {
    const storage = (device: string) =>
      (workspace.snapshots[device][0].data.items as { mount: string }[]).map((row) => row.mount);
    const firstInterface = (device: string) =>
      (workspace.snapshots[device][1].data.items as { name: string }[])[0].name;
    expect(storage(mac)).toEqual(["/", "/Volumes/Media"]);
    expect(storage(render)).toEqual(["C:\\", "D:\\"]);
    expect(firstInterface(mac)).toBe("en0");
    expect(firstInterface(render)).toBe("Ethernet");
    expect(workspace.snapshots[legacy][6].data).toEqual({ pending: 2, security: 1, restart_required: false });
    expect(workspace.snapshots[mac][2].observed_at).toBe(at(18));
  });
});

describe("demo workspace isolation", () => {
  it("builds equal data on every call", () => {
    expect(createDemoWorkspace(now)).toEqual(createDemoWorkspace(now));
    expect(createDemoWorkspace()).toEqual(createDemoWorkspace());
  });

  it("gives each device its own module copies", () => {
    const ws = createDemoWorkspace(now);
    const cpuModule = ws.modules[mac].find((m) => m.key === "system.cpu")!;
    cpuModule.is_enabled = false;
    cpuModule.settings.interval = 5;
    for (const device of ws.devices.slice(1)) {
      const same = ws.modules[device.id].find((m) => m.key === "system.cpu")!;
      expect(same.is_enabled).toBe(true);
      expect(same.settings).toEqual({});
    }
  });

  it("starts a new demo session from the untouched workspace", () => {
    const first = createDemoWorkspace(now);
    // Everything a demo session could touch, changed in place on purpose.
    first.devices[0].name = "umbenannt";
    first.alerts[0].status = "acknowledged";
    first.remoteActions[1].parameters.service_name = "other";
    first.modules[mac][0].is_enabled = false;
    first.metrics[mac][0].value = 0;
    first.series[mac]["cpu.usage_percent"][0].value = 0;
    (first.snapshots[mac][2].data.items as { name: string }[])[0].name = "changed";
    first.organization.permissions.push("members.remove");
    first.invitations.push({ ...first.members[0] } as never);

    expect(createDemoWorkspace(now)).toEqual(workspace);
  });
});
