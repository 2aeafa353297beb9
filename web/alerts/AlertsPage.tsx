import { Check, ChevronRight, Info, Plus, SlidersHorizontal, TriangleAlert, Zap } from "lucide-react";
import { useId, useMemo, useState, type ReactNode } from "react";
import type { AlertEvent, Device, Workspace } from "../api/records";
import { ChoiceRow } from "../app/kit/ChoiceRow";
import { formatRelativeTime } from "../app/kit/formatRelativeTime";
import { HeadRow } from "../app/kit/HeadRow";
import { IconButton } from "../app/kit/IconButton";
import { PageHeader } from "../app/kit/PageHeader";
import { PlatformIcon } from "../app/kit/PlatformIcon";
import { severityLabel } from "../app/kit/severityLabel";
import { alertTitle } from "../app/kit/alertTitle";
import { devicesById } from "../app/kit/devicesById";
import { useFocusKeeper } from "../app/kit/useFocusKeeper";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { idKey, useWindowedRows } from "../app/kit/useWindowedRows";
import {
  alertFilters,
  alertStatusLabel,
  countAlerts,
  formatAlertNumber,
  matchesAlertFilter,
  type AlertFilter,
} from "./alertLabels";

export interface AlertsPageProps {
  workspace: Pick<Workspace, "alerts" | "devices">;
  /** The root's acknowledge handler; the page neither waits for nor catches it. */
  onAcknowledge: (alert: AlertEvent) => Promise<unknown>;
}

const eventColumns = ["Priorität", "Ereignis", "Gerät", "Status", "Zuletzt", ""];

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

/**
 * One row of the table; without a matching device it reads "Unbekannt" with the Linux glyph. Its
 * button is described by the row's title and device, so that it is heard with the alert it is for.
 * Once acknowledged, "Bestätigen" gives way to "Ereignis öffnen", which takes over its focus (the
 * table's focus keeper).
 */
function AlertRow({
  alert,
  device,
  now,
  position,
  onAcknowledge,
}: {
  alert: AlertEvent;
  device: Device | undefined;
  now: number;
  /** The row's place in the table, the head row being the first. */
  position: number;
  onAcknowledge: AlertsPageProps["onAcknowledge"];
}) {
  const id = useId();
  const described = `${id}t ${id}d`;
  return (
    <div className="event-row" role="row" aria-rowindex={position}>
      <span role="cell">
        <span className={`severity-label severity-${alert.severity}`}>{severityLabel(alert.severity)}</span>
      </span>
      <span role="cell">
        <strong id={`${id}t`}>{alertTitle(alert.metric_key)}</strong>
        <small>
          {formatAlertNumber(alert.observed_value)} · Schwelle {formatAlertNumber(alert.threshold_value)}
        </small>
      </span>
      <span className="event-device" role="cell" id={`${id}d`}>
        <PlatformIcon platform={device?.platform ?? "linux"} />
        {device?.name ?? "Unbekannt"}
      </span>
      <span className={`event-status event-${alert.status}`} role="cell">
        {alertStatusLabel(alert.status)}
      </span>
      <span role="cell">{formatRelativeTime(alert.last_triggered_at, now)}</span>
      <span role="cell">
        {alert.status === "open" ? (
          <button
            type="button"
            className="small-button"
            aria-describedby={described}
            onClick={() => void onAcknowledge(alert)}
          >
            Bestätigen
          </button>
        ) : (
          <IconButton label="Ereignis öffnen" describedBy={described}>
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
    renderRow: (alert, index) => (
      <AlertRow
        alert={alert}
        device={devices.get(alert.device_id)}
        now={now}
        position={index + 2}
        onAcknowledge={onAcknowledge}
      />
    ),
  });
  useScrollRegionFocus(tableRef);
  useFocusKeeper(tableRef);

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
        <div
          className="event-table"
          role="table"
          aria-label="Ereignisse"
          aria-rowcount={shown.length + 1}
          ref={tableRef}
        >
          <HeadRow className="event-row event-head" columns={eventColumns} />
          {rows}
        </div>
      </section>
    </div>
  );
}
