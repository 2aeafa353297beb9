import { Check, ChevronRight, Info, Plus, SlidersHorizontal, TriangleAlert, Zap } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { AlertEvent, Workspace } from "../api/records";
import { formatRelativeTime } from "../app/formatRelativeTime";
import { IconButton } from "../app/IconButton";
import { PageHeader } from "../app/PageHeader";
import { PlatformIcon } from "../app/PlatformIcon";
import { alertTitle } from "./alertTitle";
import {
  alertFilters,
  alertStatusLabel,
  countAlerts,
  formatAlertNumber,
  matchesAlertFilter,
  severityLabel,
  type AlertFilter,
} from "./alertLabels";

export interface AlertsPageProps {
  workspace: Pick<Workspace, "alerts" | "devices">;
  /** The root's acknowledge handler; the page neither waits for nor catches it. */
  onAcknowledge: (alert: AlertEvent) => Promise<unknown>;
}

function StatCard({
  badge,
  icon,
  count,
  label,
}: {
  badge: string;
  icon: ReactNode;
  count: number;
  label: string;
}) {
  return (
    <article>
      <span className={`severity-icon ${badge}`}>{icon}</span>
      <div>
        <strong>{count}</strong>
        <span>{label}</span>
      </div>
    </article>
  );
}

/** Alerts of the organisation: statistics, a status filter and acknowledgement of open alerts. */
export function AlertsPage({ workspace, onAcknowledge }: AlertsPageProps) {
  const [filter, setFilter] = useState<AlertFilter>("active");
  const counts = countAlerts(workspace.alerts);
  const now = Date.now();

  return (
    <div className="page-content">
      <PageHeader
        eyebrow="Monitoring"
        title="Ereignisse und Warnungen"
        detail="Priorisieren, bestätigen und lösen Sie Zustandsänderungen zentral."
        actions={
          <button type="button" className="primary-button">
            <Plus aria-hidden="true" />
            Alarmregel
          </button>
        }
      />
      <section className="alert-stats">
        <StatCard badge="severity-critical" icon={<Zap />} count={counts.critical} label="Kritisch" />
        <StatCard
          badge="severity-warning"
          icon={<TriangleAlert />}
          count={counts.warnings}
          label="Warnungen"
        />
        <StatCard badge="severity-info" icon={<Info />} count={counts.info} label="Hinweise" />
        <StatCard badge="severity-ok" icon={<Check />} count={counts.resolved} label="Gelöst" />
      </section>
      <section className="panel">
        <div className="panel-toolbar">
          <div className="segmented">
            {alertFilters.map((option) => (
              <button
                key={option.key}
                type="button"
                className={option.key === filter ? "active" : undefined}
                onClick={() => setFilter(option.key)}
              >
                {option.label}
              </button>
            ))}
          </div>
          <button type="button" className="secondary-button">
            <SlidersHorizontal aria-hidden="true" />
            Filter
          </button>
        </div>
        <div className="event-table">
          <div className="event-row event-head">
            <span>Priorität</span>
            <span>Ereignis</span>
            <span>Gerät</span>
            <span>Status</span>
            <span>Zuletzt</span>
            <span />
          </div>
          {workspace.alerts
            .filter((alert) => matchesAlertFilter(alert, filter))
            .map((alert) => {
              const device = workspace.devices.find((candidate) => candidate.id === alert.device_id);
              return (
                <div className="event-row" key={alert.id}>
                  <span>
                    <span className={`severity-label severity-${alert.severity}`}>
                      {severityLabel(alert.severity)}
                    </span>
                  </span>
                  <span>
                    <strong>{alertTitle(alert.metric_key)}</strong>
                    <small>
                      {formatAlertNumber(alert.observed_value)} · Schwelle{" "}
                      {formatAlertNumber(alert.threshold_value)}
                    </small>
                  </span>
                  <span className="event-device">
                    <PlatformIcon platform={device?.platform ?? "linux"} />
                    {device?.name ?? "Unbekannt"}
                  </span>
                  <span className={`event-status event-${alert.status}`}>
                    {alertStatusLabel(alert.status)}
                  </span>
                  <span>{formatRelativeTime(alert.last_triggered_at, now)}</span>
                  <span>
                    {alert.status === "open" ? (
                      <button
                        type="button"
                        className="small-button"
                        onClick={() => void onAcknowledge(alert)}
                      >
                        Bestätigen
                      </button>
                    ) : (
                      <IconButton label="Ereignis öffnen">
                        <ChevronRight />
                      </IconButton>
                    )}
                  </span>
                </div>
              );
            })}
        </div>
      </section>
    </div>
  );
}
