import { ChevronRight, Info, TriangleAlert, Zap } from "lucide-react";
import type { AlertEvent, Device } from "../api/records";
import { alertTitle } from "../app/kit/alertTitle";
import { formatRelativeTime } from "../app/kit/formatRelativeTime";
import { severityLabel } from "../app/kit/severityLabel";

export interface AlertFeedItemProps {
  event: AlertEvent;
  /** The device the alert belongs to, when it is in the workspace. */
  device: Device | undefined;
}

function SeverityGlyph({ severity }: { severity: string }) {
  if (severity === "critical") return <Zap aria-hidden="true" />;
  if (severity === "warning") return <TriangleAlert aria-hidden="true" />;
  return <Info aria-hidden="true" />;
}

/** One alert of the dashboard's feed: severity tile, title, device and how long ago it last fired. */
export function AlertFeedItem({ event, device }: AlertFeedItemProps) {
  return (
    <div className="alert-feed-item">
      {/* The tile tells the severity by its colour and glyph; assistive technology hears its name. */}
      <span
        className={`severity-icon severity-${event.severity}`}
        role="img"
        aria-label={severityLabel(event.severity)}
      >
        <SeverityGlyph severity={event.severity} />
      </span>
      <div>
        <strong>{alertTitle(event.metric_key)}</strong>
        <span>{device?.name ?? "Unbekanntes Gerät"}</span>
        <small>{formatRelativeTime(event.last_triggered_at)}</small>
      </div>
      <ChevronRight aria-hidden="true" />
    </div>
  );
}
