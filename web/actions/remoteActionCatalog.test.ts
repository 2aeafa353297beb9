import { describe, expect, it } from "vitest";
import type { RemoteAction, RemoteActionRequest } from "../api/records";
import { buildDemoRemoteAction } from "../demo/builders";
import {
  countRemoteActions,
  matchesRemoteActionFilter,
  remoteActionButtons,
  remoteActionFilters,
  remoteActionStatusLabel,
  remoteActionTypeEntry,
  remoteActionTypes,
  riskLabel,
  type RemoteActionFilter,
} from "./remoteActionCatalog";

const withStatus = (status: string) => ({ status }) as Pick<RemoteAction, "status">;

describe("the action catalogue", () => {
  it("lists the five actions in order with their German texts and risk levels", () => {
    expect(remoteActionTypes.map(({ type, label, risk }) => [type, label, risk])).toEqual([
      ["diagnostics.collect", "Diagnose anfordern", "low"],
      ["configuration.refresh", "Konfiguration aktualisieren", "low"],
      ["service.restart", "Dienst neu starten", "elevated"],
      ["process.terminate", "Prozess beenden", "critical"],
      ["agent.restart", "Agent neu starten", "elevated"],
    ]);
    expect(remoteActionTypeEntry("process.terminate").detail).toBe(
      "Einen Prozess über seine Kennung beenden",
    );
  });

  it("gives demo records the same risk and approval rule as the catalogue", () => {
    for (const entry of remoteActionTypes) {
      const request: RemoteActionRequest = {
        device_id: "dev",
        action_type: entry.type,
        parameters: {},
        reason: "Prüfung",
        ...(entry.risk === "low" ? {} : { confirmation: "CONFIRM" as const }),
      };
      const record = buildDemoRemoteAction("org", "me", request);
      expect([record.risk_level, record.requires_approval]).toEqual([entry.risk, entry.risk !== "low"]);
    }
  });

  it.each([["shell.exec"], ["constructor"], ["__proto__"], [""], [undefined], [null], [42]])(
    "looks up %j as the first entry",
    (type) => {
      expect(remoteActionTypeEntry(type)).toBe(remoteActionTypes[0]);
    },
  );

  it.each([
    ["low", "Niedrig"],
    ["elevated", "Erhöht"],
    ["critical", "Kritisch"],
    ["high", ""],
    ["toString", ""],
    [null, ""],
  ])("riskLabel(%j) = %j", (risk, label) => {
    expect(riskLabel(risk)).toBe(label);
  });

  it.each([
    ["pending_approval", "Freigabe ausstehend"],
    ["queued", "Eingeplant"],
    ["delivered", "Zugestellt"],
    ["running", "Wird ausgeführt"],
    ["succeeded", "Erfolgreich"],
    ["failed", "Fehlgeschlagen"],
    ["rejected", "Abgelehnt"],
    ["canceled", "Abgebrochen"],
    ["expired", "Abgelaufen"],
    ["paused", ""],
    ["hasOwnProperty", ""],
    [undefined, ""],
  ])("remoteActionStatusLabel(%j) = %j", (status, label) => {
    expect(remoteActionStatusLabel(status)).toBe(label);
  });
});

describe("the history filter", () => {
  it("offers its four groups in order", () => {
    expect(remoteActionFilters.map((filter) => filter.label)).toEqual([
      "Alle",
      "Aktiv",
      "Freigaben",
      "Abgeschlossen",
    ]);
  });

  // For each status, the filters under which it is listed.
  it.each<[string, RemoteActionFilter[]]>([
    ["pending_approval", ["all", "approval"]],
    ["queued", ["all", "active"]],
    ["delivered", ["all", "active"]],
    ["running", ["all", "active"]],
    ["succeeded", ["all", "completed"]],
    ["failed", ["all", "completed"]],
    ["rejected", ["all", "completed"]],
    ["canceled", ["all", "completed"]],
    ["expired", ["all", "completed"]],
    ["paused", ["all"]],
    ["", ["all"]],
  ])("lists %j under %j", (status, groups) => {
    const listed = remoteActionFilters
      .map((filter) => filter.key)
      .filter((key) => matchesRemoteActionFilter(withStatus(status), key));
    expect(listed).toEqual(groups);
  });
});

describe("the statistics", () => {
  it("counts waiting, active and succeeded actions over the whole list", () => {
    const statuses = [
      "pending_approval",
      "pending_approval",
      "queued",
      "delivered",
      "running",
      "succeeded",
      "failed",
      "canceled",
      "expired",
      "rejected",
      "paused",
    ];
    expect(countRemoteActions(statuses.map(withStatus))).toEqual({ pending: 2, active: 3, succeeded: 1 });
    expect(countRemoteActions([])).toEqual({ pending: 0, active: 0, succeeded: 0 });
  });
});

describe("the four-eyes rule on the row buttons", () => {
  const disabled = { enabled: false, title: "Eine zweite Person muss freigeben" };
  const enabled = { enabled: true, title: "Prüfen und freigeben" };

  it.each<[string, string, unknown, unknown, ReturnType<typeof remoteActionButtons>]>([
    [
      "the requester's pending action",
      "pending_approval",
      "user-1",
      "user-1",
      { approve: disabled, cancel: true },
    ],
    [
      "another member's pending action",
      "pending_approval",
      "user-2",
      "user-1",
      { approve: enabled, cancel: true },
    ],
    [
      "a pending action without requester",
      "pending_approval",
      null,
      "user-1",
      { approve: enabled, cancel: true },
    ],
    // A workspace without user id must not make a requester-less record the user's own.
    [
      "no requester and no user id",
      "pending_approval",
      undefined,
      undefined,
      { approve: enabled, cancel: true },
    ],
    ["an empty requester and user id", "pending_approval", "", "", { approve: enabled, cancel: true }],
    ["a queued action", "queued", "user-1", "user-1", { approve: null, cancel: true }],
    ["a queued action of another member", "queued", "user-2", "user-1", { approve: null, cancel: true }],
    ["a delivered action", "delivered", "user-2", "user-1", { approve: null, cancel: false }],
    ["a running action", "running", "user-2", "user-1", { approve: null, cancel: false }],
    ["a succeeded action", "succeeded", "user-2", "user-1", { approve: null, cancel: false }],
    ["a canceled action", "canceled", "user-1", "user-1", { approve: null, cancel: false }],
    ["an unknown status", "paused", "user-2", "user-1", { approve: null, cancel: false }],
  ])("%s", (_case, status, requester, userId, buttons) => {
    const action = { status, requested_by_user_id: requester } as Pick<
      RemoteAction,
      "status" | "requested_by_user_id"
    >;
    expect(remoteActionButtons(action, userId)).toEqual(buttons);
  });
});
