// The fixed set of remote actions an agent carries out, their labels, and the rules of the history
// list (filter groups, statistics, which row offers which button). Pure data and functions, shared by
// the actions page and the request dialog.

import type { RemoteAction, RemoteActionStatus, RemoteActionType, RiskLevel } from "../api/records";
import { ownEntry } from "../app/kit/ownEntry";
import { remoteActionRiskLevels } from "../app/kit/remoteActionRisk";

export interface RemoteActionTypeEntry {
  type: RemoteActionType;
  label: string;
  detail: string;
  risk: RiskLevel;
}

function entry(type: RemoteActionType, label: string, detail: string): RemoteActionTypeEntry {
  // The risk comes from the one table the demo mode uses as well, so both always agree.
  return Object.freeze({ type, label, detail, risk: remoteActionRiskLevels[type] });
}

/** The catalogue, in the order the request dialog offers it. */
export const remoteActionTypes: readonly RemoteActionTypeEntry[] = Object.freeze([
  entry(
    "diagnostics.collect",
    "Diagnose anfordern",
    "Sichere Systemübersicht für die Fehleranalyse erfassen",
  ),
  entry(
    "configuration.refresh",
    "Konfiguration aktualisieren",
    "Module und Einstellungen erneut vom Server laden",
  ),
  entry(
    "service.restart",
    "Dienst neu starten",
    "Einen genau benannten Systemdienst kontrolliert neu starten",
  ),
  entry("process.terminate", "Prozess beenden", "Einen Prozess über seine Kennung beenden"),
  entry("agent.restart", "Agent neu starten", "Den Tessaline-Agenten sauber beenden und neu starten"),
]);

/** The catalogue entry of an action type; a type outside the catalogue gives the first entry. */
export function remoteActionTypeEntry(actionType: unknown): RemoteActionTypeEntry {
  return remoteActionTypes.find((candidate) => candidate.type === actionType) ?? remoteActionTypes[0];
}

const riskLabels: Readonly<Record<RiskLevel, string>> = {
  low: "Niedrig",
  elevated: "Erhöht",
  critical: "Kritisch",
};

/** German label of a risk level; any other value gives an empty label. */
export function riskLabel(risk: unknown): string {
  return ownEntry(riskLabels, risk) ?? "";
}

export const remoteActionStatusLabels: Readonly<Record<RemoteActionStatus, string>> = Object.freeze({
  pending_approval: "Freigabe ausstehend",
  queued: "Eingeplant",
  delivered: "Zugestellt",
  running: "Wird ausgeführt",
  succeeded: "Erfolgreich",
  failed: "Fehlgeschlagen",
  rejected: "Abgelehnt",
  canceled: "Abgebrochen",
  expired: "Abgelaufen",
});

/** German label of an action status; any other value (also "constructor" and the like) gives "". */
export function remoteActionStatusLabel(status: unknown): string {
  return ownEntry(remoteActionStatusLabels, status) ?? "";
}

export type RemoteActionFilter = "all" | "active" | "approval" | "completed";

const activeStatuses: readonly string[] = ["queued", "delivered", "running"];
const completedStatuses: readonly string[] = ["succeeded", "failed", "rejected", "canceled", "expired"];

export const remoteActionFilters: ReadonlyArray<{ key: RemoteActionFilter; label: string }> = [
  { key: "all", label: "Alle" },
  { key: "active", label: "Aktiv" },
  { key: "approval", label: "Freigaben" },
  { key: "completed", label: "Abgeschlossen" },
];

/** Whether an action belongs to a filter group; a status outside the tables belongs to "all" only. */
export function matchesRemoteActionFilter(
  action: Pick<RemoteAction, "status">,
  filter: RemoteActionFilter,
): boolean {
  switch (filter) {
    case "all":
      return true;
    case "active":
      return activeStatuses.includes(action.status);
    case "approval":
      return action.status === "pending_approval";
    case "completed":
      return completedStatuses.includes(action.status);
  }
}

export interface RemoteActionCounts {
  pending: number;
  active: number;
  succeeded: number;
}

/** The figures of the statistics cards, over every action regardless of the filter. */
export function countRemoteActions(actions: ReadonlyArray<Pick<RemoteAction, "status">>): RemoteActionCounts {
  const counts: RemoteActionCounts = { pending: 0, active: 0, succeeded: 0 };
  for (const action of actions) {
    if (action.status === "pending_approval") counts.pending += 1;
    else if (activeStatuses.includes(action.status)) counts.active += 1;
    else if (action.status === "succeeded") counts.succeeded += 1;
  }
  return counts;
}

/** Whether the signed-in user asked for the action; a record without a requester is nobody's own. */
function isOwnRequest(action: Pick<RemoteAction, "requested_by_user_id">, userId: unknown): boolean {
  const requester: unknown = action.requested_by_user_id;
  return typeof requester === "string" && requester !== "" && requester === userId;
}

export interface RemoteActionButtons {
  /** Absent: no approve button; otherwise whether it may be pressed and its tooltip. */
  approve: { enabled: boolean; title: string } | null;
  cancel: boolean;
}

/**
 * The buttons of a history row. A pending action may be approved by anyone but its requester (the
 * four-eyes rule; the backend enforces it as well) and cancelled; a queued one only cancelled; every
 * other status offers nothing.
 */
export function remoteActionButtons(
  action: Pick<RemoteAction, "status" | "requested_by_user_id">,
  userId: unknown,
): RemoteActionButtons {
  if (action.status === "pending_approval") {
    const own = isOwnRequest(action, userId);
    return {
      approve: own
        ? { enabled: false, title: "Eine zweite Person muss freigeben" }
        : { enabled: true, title: "Prüfen und freigeben" },
      cancel: true,
    };
  }
  return { approve: null, cancel: action.status === "queued" };
}
