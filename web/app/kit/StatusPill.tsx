import { Circle } from "lucide-react";
import type { ConnectionStatus } from "../../api/records";
import { ownEntry } from "./ownEntry";

const statusLabels: Readonly<Record<string, string>> = {
  online: "Online",
  offline: "Offline",
  never_connected: "Nicht verbunden",
};

/** The German name of a connection status; empty for a value outside the known ones. */
export function connectionStatusLabel(status: ConnectionStatus): string {
  return ownEntry(statusLabels, status) ?? "";
}

export interface StatusPillProps {
  /** The device's connection status; a value outside the known ones shows the dot alone. */
  status: ConnectionStatus;
  /** The small form used in dense rows. */
  compact?: boolean;
  /** Whether it is a cell of a grid's row (the dashboard's device grid). */
  cell?: boolean;
}

/** Connection-status badge of a device: a filled dot and the German label. */
export function StatusPill({ status, compact = false, cell = false }: StatusPillProps) {
  const className = `status-pill status-${status}${compact ? " compact" : ""}`;
  const label = connectionStatusLabel(status);
  return (
    <span className={className} role={cell ? "gridcell" : undefined}>
      <Circle fill="currentColor" aria-hidden="true" />
      {label}
    </span>
  );
}
