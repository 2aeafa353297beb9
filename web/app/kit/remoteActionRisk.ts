// The risk of each remote action type and the four-eyes rule that follows from it. Shared by the
// action catalogue of the remote actions page and by the demo mode, which builds action records
// locally and must give them the levels the backend would.

import type { RemoteActionType, RiskLevel } from "../../api/records";
import { ownEntry } from "./ownEntry";

export const remoteActionRiskLevels: Readonly<Record<RemoteActionType, RiskLevel>> = {
  "diagnostics.collect": "low",
  "configuration.refresh": "low",
  "service.restart": "elevated",
  "process.terminate": "critical",
  "agent.restart": "elevated",
};

/** The risk of an action type; a type outside the catalogue counts as low. */
export function remoteActionRisk(actionType: string): RiskLevel {
  return ownEntry(remoteActionRiskLevels, actionType) ?? "low";
}

/** Every action whose risk is not low needs the approval of a second person. */
export function requiresApproval(risk: RiskLevel): boolean {
  return risk !== "low";
}
