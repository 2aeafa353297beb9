import { describe, expect, it } from "vitest";
import type { RemoteActionRequest, RemoteActionType, ReportKind, ReportScheduleRequest } from "../api/records";
import { remoteActionRisk } from "../app/kit/remoteActionRisk";
import {
  buildDemoInvitation,
  buildDemoRegistrationCode,
  buildDemoRemoteAction,
  buildDemoReport,
  buildDemoReportSchedule,
  demoActivationCode,
  reportFileName,
} from "./builders";
import { randomUuid, type RandomSource } from "./random";
import { buildDemoReportPdf } from "./reportDocument";
import { createDemoWorkspace } from "./workspace";

const now = Date.UTC(2026, 5, 1, 12, 0, 0, 0);
const nowIso = "2026-06-01T12:00:00.000Z";
const uuidV4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
/** Matches any random (version 4) UUID in an expected record. */
const anyUuid: unknown = expect.stringMatching(uuidV4);

describe("reportFileName", () => {
  it.each([
    ["Tessaline Gerätebericht", "tessaline-ger-tebericht.pdf"],
    ["Tessaline Zeitraumbericht", "tessaline-zeitraumbericht.pdf"],
    ["Mac Studio – Wochenbericht", "mac-studio-wochenbericht.pdf"],
    ["Wöchentliche Ereignisübersicht", "w-chentliche-ereignis-bersicht.pdf"],
    ["Straße Süd", "stra-e-s-d.pdf"],
    ["ÄÖÜ Bericht", "bericht.pdf"],
    ["Bericht 2026/Q1", "bericht-2026-q1.pdf"],
    ["-Bericht-", "bericht.pdf"],
    ["  --Bericht!!  ", "bericht.pdf"],
    ["?!… –", "tessaline-report.pdf"],
    ["", "tessaline-report.pdf"],
    ["ÄÖÜß", "tessaline-report.pdf"],
  ])("%j gives %s", (title, fileName) => {
    expect(reportFileName(title)).toBe(fileName);
  });
});

const request = (action_type: string, confirmation?: "CONFIRM"): RemoteActionRequest => ({
  device_id: "device-1",
  action_type: action_type as RemoteActionType,
  parameters: {},
  reason: "Prüfen",
  ...(confirmation ? { confirmation } : {}),
});

describe("buildDemoRemoteAction", () => {
  it.each([
    ["diagnostics.collect", "low", false, "queued"],
    ["configuration.refresh", "low", false, "queued"],
    ["service.restart", "elevated", true, "pending_approval"],
    ["process.terminate", "critical", true, "pending_approval"],
    ["agent.restart", "elevated", true, "pending_approval"],
    ["firmware.flash", "low", false, "queued"],
    ["", "low", false, "queued"],
    ["constructor", "low", false, "queued"],
  ])("%j: risk %s, approval %s, status %s", (type, risk, approval, status) => {
    const action = buildDemoRemoteAction("org", "me", request(type, "CONFIRM"), now);
    expect(action).toMatchObject({ risk_level: risk, requires_approval: approval, status });
    expect(remoteActionRisk(type)).toBe(risk);
  });

  it("fills the record from the request, the user and the current time", () => {
    const parameters = { service_name: "tessaline-worker.service" };
    const action = buildDemoRemoteAction(
      "org",
      "me",
      { ...request("service.restart", "CONFIRM"), parameters },
      now,
    );
    expect(action).toEqual({
      id: anyUuid,
      organization_id: "org",
      device_id: "device-1",
      requested_by_user_id: "me",
      approved_by_user_id: null,
      action_type: "service.restart",
      risk_level: "elevated",
      status: "pending_approval",
      parameters,
      reason: "Prüfen",
      requires_approval: true,
      confirmation_received: true,
      expires_at: "2026-06-01T12:05:00.000Z",
      approved_at: null,
      delivered_at: null,
      started_at: null,
      completed_at: null,
      delivery_attempts: 0,
      result: null,
      error_code: null,
      error_message: null,
      created_at: nowIso,
      updated_at: nowIso,
    });
  });

  it("records the confirmation only when it was sent", () => {
    expect(buildDemoRemoteAction("org", "me", request("process.terminate"), now).confirmation_received).toBe(
      false,
    );
  });

  it("gives every record a new id", () => {
    const a = buildDemoRemoteAction("org", "me", request("agent.restart"), now);
    const b = buildDemoRemoteAction("org", "me", request("agent.restart"), now);
    expect(a.id).not.toBe(b.id);
  });
});

describe("buildDemoReport", () => {
  const reportRequest = (kind: ReportKind, title?: string) => ({
    kind,
    ...(title === undefined ? {} : { title }),
    device_id: kind === "device" ? "device-1" : null,
    starts_at: "2026-05-25T12:00:00.000Z",
    ends_at: nowIso,
    parameters: {},
  });

  it.each([
    ["device", undefined, "Tessaline Gerätebericht", "tessaline-ger-tebericht.pdf", 645],
    ["time_range", undefined, "Tessaline Zeitraumbericht", "tessaline-zeitraumbericht.pdf", 647],
    ["events", undefined, "Tessaline Ereignisbericht", "tessaline-ereignisbericht.pdf", 647],
    ["events", "Wöchentliche Ereignisübersicht", "Wöchentliche Ereignisübersicht", "w-chentliche-ereignis-bersicht.pdf", 652],
    // A kind the page should never send is titled like any other unknown kind.
    ["constructor" as ReportKind, undefined, "Tessaline Ereignisbericht", "tessaline-ereignisbericht.pdf", 647],
  ] as const)("%s with title %j", (kind, title, shownTitle, fileName, size) => {
    const report = buildDemoReport("org", reportRequest(kind, title), now);
    expect(report).toMatchObject({ title: shownTitle, file_name: fileName, file_size: size });
    expect(report.file_size).toBe(buildDemoReportPdf(shownTitle).length);
  });

  it("is a completed report of the organisation, valid for a year", () => {
    const report = buildDemoReport("org", reportRequest("device"), now);
    expect(report).toEqual({
      id: anyUuid,
      organization_id: "org",
      created_by_user_id: null,
      schedule_id: null,
      device_id: "device-1",
      kind: "device",
      title: "Tessaline Gerätebericht",
      status: "completed",
      starts_at: "2026-05-25T12:00:00.000Z",
      ends_at: nowIso,
      parameters: {},
      file_name: "tessaline-ger-tebericht.pdf",
      content_type: "application/pdf",
      file_size: 645,
      checksum_sha256: null,
      generated_at: nowIso,
      expires_at: "2027-06-01T12:00:00.000Z",
      failure_message: null,
      created_at: nowIso,
      updated_at: nowIso,
    });
  });
});

describe("buildDemoReportSchedule", () => {
  it("runs first a day after its creation, whatever the frequency", () => {
    const scheduleRequest: ReportScheduleRequest = {
      name: "Monatsbericht",
      kind: "time_range",
      frequency: "monthly",
      period_days: 30,
      device_id: null,
      timezone: "Europe/Berlin",
      run_hour: 7,
      run_minute: 0,
      weekday: null,
      day_of_month: 1,
      parameters: {},
      is_enabled: true,
    };
    const schedule = buildDemoReportSchedule("org", "me", scheduleRequest, now);
    expect(schedule).toEqual({
      ...scheduleRequest,
      id: anyUuid,
      organization_id: "org",
      created_by_user_id: "me",
      next_run_at: "2026-06-02T12:00:00.000Z",
      last_run_at: null,
      created_at: nowIso,
      updated_at: nowIso,
    });
  });
});

describe("buildDemoInvitation", () => {
  const workspace = createDemoWorkspace(now);

  it.each([
    ["role-operator", "operator", "Operator"],
    ["role-admin", "admin", "Admin"],
    ["role-missing", "viewer", "Viewer"],
  ])("role %s gives %s / %s", (roleId, key, name) => {
    const invitation = buildDemoInvitation(workspace, "neu@example.org", roleId, now);
    expect(invitation).toEqual({
      id: anyUuid,
      organization_id: workspace.organization.id,
      email: "neu@example.org",
      role_id: roleId,
      role_key: key,
      role_name: name,
      invited_by_user_id: workspace.user.id,
      expires_at: "2026-06-04T12:00:00.000Z",
      status: "pending",
      created_at: nowIso,
    });
  });
});

describe("activation codes", () => {
  const format = /^TLR-[0-7][0-9A-Z][0-7][0-9A-Z][0-7][0-9A-Z]-([0-7][0-9A-Z]){3}-([0-7][0-9A-Z]){3}$/;

  it("writes nine bytes as padded base-36 pairs in three groups", () => {
    expect(demoActivationCode(Uint8Array.from([0, 1, 35, 36, 255, 128, 10, 200, 71]))).toBe(
      "TLR-00010Z-10733K-0A5K1Z",
    );
  });

  it("draws a new code of the fixed form each time, valid for 15 minutes", () => {
    const codes = Array.from({ length: 20 }, () => buildDemoRegistrationCode(now));
    for (const created of codes) {
      expect(created.code).toMatch(format);
      expect(created.code).toHaveLength(24);
      expect(created).toMatchObject({ prefix: "TLR-DEMO", expires_at: "2026-06-01T12:15:00.000Z" });
      expect(created.id).toMatch(uuidV4);
    }
    expect(new Set(codes.map((c) => c.code)).size).toBe(codes.length);
  });
});

describe("randomUuid", () => {
  it("uses randomUUID where the platform offers it", () => {
    const source: RandomSource = {
      randomUUID: () => "00000000-0000-4000-8000-000000000000",
      getRandomValues: () => {
        throw new Error("not expected");
      },
    };
    expect(randomUuid(source)).toBe("00000000-0000-4000-8000-000000000000");
  });

  it("builds a version-4 UUID from random bytes outside a secure context", () => {
    const allOnes: RandomSource = {
      getRandomValues: <T extends ArrayBufferView | null>(array: T) => {
        new Uint8Array(array!.buffer).fill(0xff);
        return array;
      },
    };
    expect(randomUuid(allOnes)).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    const real: RandomSource = { getRandomValues: (array) => crypto.getRandomValues(array) };
    expect(randomUuid(real)).toMatch(uuidV4);
  });
});
