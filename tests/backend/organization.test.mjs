// @ts-check
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { MFA_USER, OPERATOR, OWNER, VIEWER, startFakeBackend } from "./server.mjs";
import { call, signIn } from "./test-helpers.mjs";

/** @type {import("./server.mjs").FakeBackend} */
let backend;
beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());
beforeEach(() => backend.reset());

/** Signs in and returns a caller bound to the account's first organisation. @param {any} account */
async function as(account) {
  const session = await signIn(backend, account);
  const prefix = `/organizations/${session.org.id}`;
  return {
    ...session,
    prefix,
    /** @param {string} method @param {string} path @param {unknown} [body] */
    req: (method, path, body) => call(backend, method, prefix + path, { token: session.token, body }),
  };
}

describe("reading an organisation", () => {
  it("serves every list the workspace loads, in data envelopes", async () => {
    const owner = await as(OWNER);
    expect(owner.organizations.map((o) => o.name)).toEqual(["Marvento Operations", "Marvento Labor"]);
    for (const path of [
      "/devices",
      "/alert-events?limit=200",
      "/members",
      "/invitations",
      "/roles",
      "/reports?limit=200",
      "/report-schedules",
      "/remote-actions?limit=200",
      "/agent-registration-codes",
    ]) {
      const answer = await owner.req("GET", path);
      expect([path, answer.status, Array.isArray(answer.json.data)]).toEqual([path, 200, true]);
      expect(answer.json.data.length).toBeGreaterThan(0);
    }
  });

  it.each([
    ["owner", OWNER, true, true],
    ["operator", OPERATOR, true, false],
    ["viewer", VIEWER, false, false],
  ])("gates members and activation codes by role (%s)", async (_role, account, readMembers, enroll) => {
    const session = await as(account);
    expect(session.org.permissions.includes("members.read")).toBe(readMembers);
    expect(session.org.permissions.includes("devices.enroll")).toBe(enroll);
    expect((await session.req("GET", "/members")).status).toBe(readMembers ? 200 : 403);
    expect((await session.req("GET", "/invitations")).status).toBe(readMembers ? 200 : 403);
    const codes = await session.req("GET", "/agent-registration-codes");
    expect(codes.status).toBe(enroll ? 200 : 403);
    if (!enroll)
      expect(codes.json.error).toEqual({ message: "Dafür fehlt Ihnen die Berechtigung.", code: "forbidden" });
  });

  it("hides organisations the account does not belong to", async () => {
    const operator = await as(OPERATOR);
    const lab = [...backend.db.organizations.values()].find((o) => o.slug === "marvento-labor");
    const answer = await call(backend, "GET", `/organizations/${lab?.id}/devices`, { token: operator.token });
    expect(answer.status).toBe(404);
  });

  it("serves telemetry under the keys the views read, with series inside the asked window", async () => {
    const owner = await as(OWNER);
    const devices = (await owner.req("GET", "/devices")).json.data;
    const online = devices.find((/** @type {any} */ d) => d.connection_status === "online");
    const never = devices.find((/** @type {any} */ d) => d.connection_status === "never_connected");
    expect(never.last_seen_at).toBeNull();

    const latest = (await owner.req("GET", `/devices/${online.id}/telemetry/latest`)).json.data;
    const keys = new Set(latest.map((/** @type {any} */ s) => s.metric_key));
    for (const key of [
      "cpu.utilization_percent",
      "memory.used_bytes",
      "memory.total_bytes",
      "storage.total_bytes",
      "storage.used_bytes",
      "storage.available_bytes",
      "temperature.celsius",
      "network.received_bytes_total",
      "network.transmitted_bytes_total",
      "os_update.pending_count",
    ]) {
      expect(keys).toContain(key);
    }

    const now = backend.now();
    const query = new URLSearchParams({
      metric_key: "network.received_bytes_total",
      starts_at: new Date(now - 7_200_000).toISOString(),
      ends_at: new Date(now).toISOString(),
      resolution: "raw",
      limit: "1000",
    });
    const series = (await owner.req("GET", `/devices/${online.id}/telemetry/series?${query}`)).json.data;
    expect(series.points.length).toBeGreaterThan(100);
    /** @type {Map<string, number>} */
    const lastByInterface = new Map();
    for (const point of series.points) {
      const t = Date.parse(point.observed_at);
      expect(t).toBeGreaterThanOrEqual(now - 7_200_000);
      expect(t).toBeLessThanOrEqual(now);
      // Byte counters never fall.
      expect(point.value).toBeGreaterThanOrEqual(lastByInterface.get(point.labels.interface) ?? 0);
      lastByInterface.set(point.labels.interface, point.value);
    }
    expect((await owner.req("GET", `/devices/${never.id}/telemetry/latest`)).json.data).toEqual([]);
    expect((await owner.req("GET", `/devices/${online.id}/telemetry/series?metric_key=x`)).status).toBe(422);
  });

  it("leaves a switched-off module's inventory out and keeps its settings", async () => {
    const owner = await as(OWNER);
    const hv = backend.db.devices.find((d) => d.hostname === "muc-hv-01");
    const categories = async () =>
      (await owner.req("GET", `/devices/${hv?.id}/telemetry/snapshots`)).json.data.map(
        (/** @type {any} */ s) => s.category,
      );
    expect(await categories()).toContain("container");
    const mod = (
      await owner.req("PATCH", `/devices/${hv?.id}/modules/virtualization.containers`, {
        is_enabled: false,
        settings: { a: 1 },
      })
    ).json.data;
    expect(mod).toMatchObject({ key: "virtualization.containers", is_enabled: false, settings: { a: 1 } });
    expect(await categories()).not.toContain("container");
    const viewer = await as(VIEWER);
    expect(
      (
        await viewer.req("PATCH", `/devices/${hv?.id}/modules/system.cpu`, {
          is_enabled: false,
          settings: {},
        })
      ).status,
    ).toBe(403);
  });
});

describe("changing an organisation", () => {
  it("acknowledges an open alert once", async () => {
    const owner = await as(OWNER);
    const open = backend.db.alerts.find((a) => a.status === "open" && a.organization_id === owner.org.id);
    const acked = await owner.req("POST", `/alert-events/${open?.id}/acknowledge`, {
      note: "In Tessaline Control bestätigt",
    });
    expect(acked.json.data).toMatchObject({
      id: open?.id,
      status: "acknowledged",
      acknowledged_by_user_id: expect.any(String),
      acknowledgment_note: "In Tessaline Control bestätigt",
    });
    expect((await owner.req("POST", `/alert-events/${open?.id}/acknowledge`, { note: "x" })).status).toBe(
      409,
    );
  });

  it("holds remote actions to the four-eyes rule", async () => {
    const owner = await as(OWNER);
    const admin = await as({ ...MFA_USER, mfaCode: MFA_USER.mfaCode });
    const device = backend.db.devices.find((d) => d.hostname === "ber-ws-01");
    const created = await owner.req("POST", `/devices/${device?.id}/remote-actions`, {
      action_type: "service.restart",
      parameters: { service_name: "Spooler" },
      reason: "Druckwarteschlange hängt",
      confirmation: "CONFIRM",
    });
    expect(created.status).toBe(201);
    expect(created.json.data).toMatchObject({
      status: "pending_approval",
      risk_level: "elevated",
      requires_approval: true,
    });
    const id = created.json.data.id;
    const own = await owner.req("POST", `/remote-actions/${id}/approve`, { note: "x" });
    expect(own.status).toBe(403);
    expect(own.json.error.code).toBe("four_eyes_required");
    const approved = await admin.req("POST", `/remote-actions/${id}/approve`, { note: "x" });
    expect(approved.json.data).toMatchObject({ status: "queued", approved_by_user_id: expect.any(String) });
    const canceled = await owner.req("POST", `/remote-actions/${id}/cancel`, { note: "x" });
    expect(canceled.json.data.status).toBe("canceled");
    expect((await owner.req("POST", `/remote-actions/${id}/cancel`, { note: "x" })).status).toBe(409);
  });

  it.each([
    ["an unknown type", { action_type: "shell.run", parameters: {}, reason: "Test" }],
    ["a risky action without confirmation", { action_type: "agent.restart", parameters: {}, reason: "Test" }],
    [
      "a process without pid",
      {
        action_type: "process.terminate",
        parameters: { signal: "TERM" },
        reason: "Test",
        confirmation: "CONFIRM",
      },
    ],
  ])("refuses a remote action with %s", async (_case, body) => {
    const owner = await as(OWNER);
    const device = backend.db.devices[0];
    expect((await owner.req("POST", `/devices/${device.id}/remote-actions`, body)).status).toBe(422);
  });

  it("queues a low-risk action without approval", async () => {
    const operator = await as(OPERATOR);
    const device = backend.db.devices[0];
    const created = await operator.req("POST", `/devices/${device.id}/remote-actions`, {
      action_type: "diagnostics.collect",
      parameters: {},
      reason: "Diagnose für Ticket 4711",
    });
    expect(created.json.data).toMatchObject({
      status: "queued",
      requires_approval: false,
      confirmation_received: false,
    });
  });

  it("creates a report whose download is a valid PDF with the announced size and checksum", async () => {
    const owner = await as(OWNER);
    const device = backend.db.devices[0];
    const created = await owner.req("POST", "/reports", {
      kind: "device",
      title: "Prüfbericht",
      device_id: device.id,
      starts_at: new Date(Date.now() - 7 * 86_400_000).toISOString(),
      ends_at: new Date().toISOString(),
      parameters: {},
    });
    expect(created.status).toBe(201);
    const report = created.json.data;
    expect(report).toMatchObject({
      status: "completed",
      title: "Prüfbericht",
      content_type: "application/pdf",
    });
    expect((await owner.req("GET", "/reports?limit=200")).json.data[0].id).toBe(report.id);

    const response = await fetch(`${backend.url}/api/v1${owner.prefix}/reports/${report.id}/download`, {
      headers: { Authorization: `Bearer ${owner.token}`, Accept: "application/json" },
    });
    expect(response.status).toBe(200);
    expect(response.headers.get("content-type")).toBe("application/pdf");
    const bytes = Buffer.from(await response.arrayBuffer());
    expect(bytes.subarray(0, 8).toString("latin1")).toBe("%PDF-1.4");
    expect(bytes.length).toBe(report.file_size);
    expect(createHash("sha256").update(bytes).digest("hex")).toBe(report.checksum_sha256);
    const dir = await mkdtemp(join(tmpdir(), "fake-backend-"));
    try {
      await writeFile(join(dir, "report.pdf"), bytes);
      const { stdout } = await promisify(execFile)("qpdf", ["--check", join(dir, "report.pdf")]);
      expect(stdout).toMatch(/No syntax or stream encoding errors found/);
    } finally {
      await rm(dir, { recursive: true });
    }
  });

  it("answers a download that is not ready, or unknown, with an error envelope", async () => {
    const owner = await as(OWNER);
    const failed = backend.db.reports.find((r) => r.status === "failed");
    expect((await owner.req("GET", `/reports/${failed?.id}/download`)).json.error.code).toBe(
      "report_not_ready",
    );
    expect((await owner.req("GET", "/reports/unbekannt/download")).status).toBe(404);
  });

  it("creates and switches report schedules", async () => {
    const owner = await as(OWNER);
    const created = await owner.req("POST", "/report-schedules", {
      name: "Täglicher Ereignisbericht",
      kind: "events",
      frequency: "daily",
      period_days: 1,
      device_id: null,
      timezone: "Europe/Berlin",
      run_hour: 7,
      run_minute: 0,
      weekday: null,
      day_of_month: null,
      parameters: {},
      is_enabled: true,
    });
    expect(created.status).toBe(201);
    expect(Date.parse(created.json.data.next_run_at)).toBeGreaterThan(backend.now());
    const off = await owner.req("PATCH", `/report-schedules/${created.json.data.id}`, { is_enabled: false });
    expect(off.json.data.is_enabled).toBe(false);
  });

  it("creates activation codes, lists them without the secret and revokes them", async () => {
    const owner = await as(OWNER);
    const created = (await owner.req("POST", "/agent-registration-codes", { device_name: "Neuer Laptop" }))
      .json.data;
    expect(created).toEqual({
      id: expect.any(String),
      code: expect.stringMatching(/^TSL-/),
      prefix: created.code.slice(0, 8),
      expires_at: expect.any(String),
    });
    const listed = (await owner.req("GET", "/agent-registration-codes")).json.data;
    expect(listed[0]).toMatchObject({
      id: created.id,
      desired_device_name: "Neuer Laptop",
      status: "pending",
    });
    expect(JSON.stringify(listed)).not.toContain(created.code);
    expect((await owner.req("DELETE", `/agent-registration-codes/${created.id}`)).json).toEqual({
      data: null,
    });
    expect(
      (await owner.req("GET", "/agent-registration-codes")).json.data.map((/** @type {any} */ c) => c.id),
    ).not.toContain(created.id);
  });

  it("invites, revokes, and changes and removes members, protecting the owner", async () => {
    const owner = await as(OWNER);
    const roles = (await owner.req("GET", "/roles")).json.data;
    const viewerRole = roles.find((/** @type {any} */ r) => r.key === "viewer");
    const invited = await owner.req("POST", "/invitations", {
      email: "Neu@Example.test",
      role_id: viewerRole.id,
    });
    expect(invited.json.data).toMatchObject({
      email: "neu@example.test",
      role_name: "Beobachter",
      status: "pending",
    });
    expect(
      (await owner.req("POST", "/invitations", { email: "neu@example.test", role_id: viewerRole.id })).status,
    ).toBe(409);
    expect(backend.outbox().at(-1)).toMatchObject({ kind: "invitation", to: "neu@example.test" });
    expect((await owner.req("DELETE", `/invitations/${invited.json.data.id}`)).json).toEqual({ data: null });

    const members = (await owner.req("GET", "/members")).json.data;
    const operator = members.find((/** @type {any} */ m) => m.role_key === "operator");
    const self = members.find((/** @type {any} */ m) => m.role_key === "owner");
    const changed = await owner.req("PATCH", `/members/${operator.id}`, {
      role_id: viewerRole.id,
      status: "suspended",
    });
    expect(changed.json.data).toMatchObject({ role_key: "viewer", status: "suspended" });
    expect(
      (await owner.req("PATCH", `/members/${self.id}`, { role_id: viewerRole.id, status: "active" })).status,
    ).toBe(403);
    expect((await owner.req("DELETE", `/members/${self.id}`)).status).toBe(403);
    expect((await owner.req("DELETE", `/members/${operator.id}`)).json).toEqual({ data: null });

    const renamed = await owner.req("PATCH", "", { name: "Marvento Betrieb" });
    expect(renamed.json.data).toMatchObject({
      name: "Marvento Betrieb",
      slug: "marvento-operations",
      role_key: "owner",
    });
    const viewer = await as(VIEWER);
    expect((await viewer.req("PATCH", "", { name: "Übernahme" })).status).toBe(403);
  });
});
