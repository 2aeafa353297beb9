import { Check, ChevronRight, Info, Plus, SlidersHorizontal, TriangleAlert, Zap } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { AlertEvent, Device, Workspace } from "../api/records";
import { ChoiceRow } from "../app/kit/ChoiceRow";
import { focusFirstControl, useFocusHandOff } from "../app/kit/focusReturn";
import { formatRelativeTime } from "../app/kit/formatRelativeTime";
import { IconButton } from "../app/kit/IconButton";
import { PageHeader } from "../app/kit/PageHeader";
import { PlatformIcon } from "../app/kit/PlatformIcon";
import { alertTitle } from "../app/kit/alertTitle";
import { devicesById } from "../app/kit/devicesById";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { idKey, useWindowedRows } from "../app/kit/useWindowedRows";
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

/** "Bestätigen"; `onFocusHandOff` runs when it goes away while it has the focus. */
function AcknowledgeButton({ onClick, onFocusHandOff }: { onClick: () => void; onFocusHandOff: () => void }) {
  const button = useRef<HTMLButtonElement>(null);
  useFocusHandOff(button, onFocusHandOff);
  return (
    <button ref={button} type="button" className="small-button" onClick={onClick}>
      Bestätigen
    </button>
  );
}

/**
 * One row of the table; without a matching device it reads "Unbekannt" with the Linux glyph. Once
 * acknowledged, its "Bestätigen" gives way to "Ereignis öffnen"; when it had the focus, the next row's
 * button takes it (in the last row the new button of this one), so one can go on down the list.
 */
function AlertRow({
  alert,
  device,
  now,
  onAcknowledge,
}: {
  alert: AlertEvent;
  device: Device | undefined;
  now: number;
  onAcknowledge: AlertsPageProps["onAcknowledge"];
}) {
  const row = useRef<HTMLDivElement>(null);
  const focusToPass = useRef(false);
  useLayoutEffect(() => {
    const element = row.current;
    if (!focusToPass.current || !element) return;
    focusToPass.current = false;
    const next = element.nextElementSibling;
    if (!(next?.classList.contains("event-row") && focusFirstControl(next))) focusFirstControl(element);
  }, [alert.status]);

  return (
    <div className="event-row" ref={row}>
      <span>
        <span className={`severity-label severity-${alert.severity}`}>{severityLabel(alert.severity)}</span>
      </span>
      <span>
        <strong>{alertTitle(alert.metric_key)}</strong>
        <small>
          {formatAlertNumber(alert.observed_value)} · Schwelle {formatAlertNumber(alert.threshold_value)}
        </small>
      </span>
      <span className="event-device">
        <PlatformIcon platform={device?.platform ?? "linux"} />
        {device?.name ?? "Unbekannt"}
      </span>
      <span className={`event-status event-${alert.status}`}>{alertStatusLabel(alert.status)}</span>
      <span>{formatRelativeTime(alert.last_triggered_at, now)}</span>
      <span>
        {alert.status === "open" ? (
          <AcknowledgeButton
            onClick={() => void onAcknowledge(alert)}
            onFocusHandOff={() => (focusToPass.current = true)}
          />
        ) : (
          <IconButton label="Ereignis öffnen">
            <ChevronRight />
          </IconButton>
        )}
      </span>
    </div>
  );
}

/**
 * Alerts of the organisation: statistics, a status filter and acknowledgement of open alerts. The
 * table draws only the rows in view, so a backend that sends thousands of alerts keeps it usable.
 */
export function AlertsPage({ workspace, onAcknowledge }: AlertsPageProps) {
  const [filter, setFilter] = useState<AlertFilter>("active");
  const counts = useMemo(() => countAlerts(workspace.alerts), [workspace.alerts]);
  const devices = useMemo(() => devicesById(workspace.devices), [workspace.devices]);
  const shown = useMemo(
    () => workspace.alerts.filter((alert) => matchesAlertFilter(alert, filter)),
    [workspace.alerts, filter],
  );
  // The rows' relative times ("Vor 5 Min.") are read against the moment the page draws, so that
  // they move on with every redraw.
  // eslint-disable-next-line react-hooks/purity -- the time of drawing is the point
  const now = Date.now();
  const [tableRef, rows] = useWindowedRows({
    items: shown,
    rowKey: idKey,
    rowHeight: 60,
    renderRow: (alert) => (
      <AlertRow alert={alert} device={devices.get(alert.device_id)} now={now} onAcknowledge={onAcknowledge} />
    ),
  });
  useScrollRegionFocus(tableRef);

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
          <ChoiceRow className="segmented" choices={alertFilters} current={filter} onChoose={setFilter} />
          <button type="button" className="secondary-button">
            <SlidersHorizontal aria-hidden="true" />
            Filter
          </button>
        </div>
        <div className="event-table" role="region" aria-label="Ereignisse" ref={tableRef}>
          <div className="event-row event-head">
            <span>Priorität</span>
            <span>Ereignis</span>
            <span>Gerät</span>
            <span>Status</span>
            <span>Zuletzt</span>
            <span />
          </div>
          {rows}
        </div>
      </section>
    </div>
  );
}
