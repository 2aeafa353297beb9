import { Activity, ChevronRight, Cpu, MonitorCog, RefreshCw, TriangleAlert } from "lucide-react";
import { useRef, type KeyboardEvent, type ReactNode } from "react";
import type { Id, Workspace } from "../api/records";
import { HeadRow } from "../app/kit/HeadRow";
import { PageHeader } from "../app/kit/PageHeader";
import { PlatformIcon } from "../app/kit/PlatformIcon";
import { StatusPill } from "../app/kit/StatusPill";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { AlertFeedItem } from "./AlertFeedItem";
import { MetricBar } from "./MetricBar";
import { firstName, overviewFigures, processorLoad, roundFigure } from "./overviewFigures";
import { memoryPercent, rootStoragePercent } from "./telemetry";

export interface OverviewPageProps {
  workspace: Pick<
    Workspace,
    "user" | "organization" | "devices" | "alerts" | "metrics" | "series" | "snapshots"
  >;
  /** Opens a device on the devices page. */
  onOpenDevice: (deviceId: Id) => void;
  /** Opens the alerts page. */
  onOpenAlerts: () => void;
}

/** Rows and feed entries shown on the dashboard; the pages behind the links show the rest. */
const shownDevices = 5;
const shownAlerts = 4;

/** Bars are marked strictly above these values. */
const processorWarning = 80;
const memoryWarning = 85;
const storageWarning = 85;

function SummaryCard({
  accent,
  icon,
  label,
  value,
  note,
  link,
}: {
  accent: string;
  icon: ReactNode;
  label: string;
  value: ReactNode;
  note: ReactNode;
  link?: ReactNode;
}) {
  return (
    <article className={`summary-card ${accent}`}>
      <div className="summary-icon">{icon}</div>
      <div>
        <span>{label}</span>
        <strong>{value}</strong>
        <small>{note}</small>
      </div>
      {link}
    </article>
  );
}

const deviceColumns = ["Gerät", "Status", "CPU", "RAM", "Speicher", ""];

/** The arrow keys, Home and End move the focus between the rows of the device grid. */
function moveBetweenRows(event: KeyboardEvent<HTMLElement>) {
  const rows = Array.from(event.currentTarget.querySelectorAll<HTMLElement>("button[role=row]"));
  const from = rows.indexOf(event.target as HTMLElement);
  if (from < 0) return;
  const to = { ArrowDown: from + 1, ArrowUp: from - 1, Home: 0, End: rows.length - 1 }[event.key];
  if (to === undefined || !rows[to]) return;
  event.preventDefault();
  rows[to].focus();
}

function above(value: number | undefined, limit: number): boolean {
  return value !== undefined && value > limit;
}

/** The first page: fleet figures, the first devices with their load and the latest alerts. */
export function OverviewPage({ workspace, onOpenDevice, onOpenAlerts }: OverviewPageProps) {
  const figures = overviewFigures(workspace);
  const mean = figures.meanProcessorLoad;
  const firstDevice = workspace.devices[0];
  const devicePanel = useRef<HTMLElement>(null);
  useScrollRegionFocus(devicePanel);

  return (
    <div className="page-content">
      <PageHeader
        eyebrow="Live-Status"
        title={`Guten Morgen, ${firstName(workspace.user.display_name)}.`}
        detail={`${workspace.organization.name} · Live-Telemetrie`}
        actions={
          // Telemetry arrives with the workspace; there is nothing this button could reload.
          <button type="button" className="secondary-button">
            <RefreshCw aria-hidden="true" /> Aktualisieren
          </button>
        }
      />
      <section className="summary-grid">
        <SummaryCard
          accent="accent-blue"
          icon={<MonitorCog aria-hidden="true" />}
          label="Geräte gesamt"
          value={figures.total}
          note={
            <>
              <b>{figures.online} online</b> · {figures.offline} offline
            </>
          }
        />
        <SummaryCard
          accent="accent-red"
          icon={<TriangleAlert aria-hidden="true" />}
          label="Kritische Ereignisse"
          value={figures.critical}
          note={`${figures.active} aktive Meldungen`}
          link={
            <button type="button" className="card-link" onClick={onOpenAlerts}>
              Anzeigen <ChevronRight aria-hidden="true" />
            </button>
          }
        />
        <SummaryCard
          accent="accent-green"
          icon={<Activity aria-hidden="true" />}
          label="Aktuell erreichbar"
          value={
            <>
              {roundFigure(figures.reachable)} <em>%</em>
            </>
          }
          note="Aktueller Verbindungsstatus der Geräte"
        />
        <SummaryCard
          accent="accent-purple"
          icon={<Cpu aria-hidden="true" />}
          label="Ø CPU-Auslastung"
          value={
            mean === undefined ? (
              "—"
            ) : (
              <>
                {roundFigure(mean)} <em>%</em>
              </>
            )
          }
          note="Über alle Online-Geräte"
        />
      </section>
      <section className="dashboard-columns">
        <article className="panel device-overview-panel" aria-label="Geräte" ref={devicePanel}>
          <div className="panel-header">
            <div>
              <h2>Geräte</h2>
              <p>Aktueller Zustand Ihrer Infrastruktur</p>
            </div>
            {firstDevice ? (
              <button type="button" className="text-button" onClick={() => onOpenDevice(firstDevice.id)}>
                Alle Geräte <ChevronRight aria-hidden="true" />
              </button>
            ) : null}
          </div>
          {/* A grid whose rows are the devices' buttons: each cell is heard with its column. */}
          <div role="grid" aria-label="Geräte" onKeyDown={moveBetweenRows}>
            <HeadRow className="device-table header-row" columns={deviceColumns} />
            {workspace.devices.slice(0, shownDevices).map((device) => {
              const processor = processorLoad(workspace, device.id);
              const memory = memoryPercent(workspace, device.id);
              const storage = rootStoragePercent(workspace, device.id);
              return (
                <button
                  type="button"
                  className="device-table device-row"
                  role="row"
                  key={device.id}
                  onClick={() => onOpenDevice(device.id)}
                >
                  <span className="device-cell" role="gridcell">
                    <PlatformIcon platform={device.platform} />
                    <span>
                      <strong>{device.name}</strong>
                      <small>{device.hostname}</small>
                    </span>
                  </span>
                  <StatusPill status={device.connection_status} compact cell />
                  <MetricBar value={processor} warning={above(processor, processorWarning)} />
                  <MetricBar value={memory} warning={above(memory, memoryWarning)} />
                  <MetricBar value={storage} warning={above(storage, storageWarning)} />
                  <ChevronRight aria-hidden="true" />
                </button>
              );
            })}
          </div>
        </article>
        <article className="panel alerts-panel">
          <div className="panel-header">
            <div>
              <h2>Ereignisse</h2>
              <p>Zuletzt aufgetreten</p>
            </div>
            <button type="button" className="text-button" onClick={onOpenAlerts}>
              Alle <ChevronRight aria-hidden="true" />
            </button>
          </div>
          <div className="alert-feed">
            {workspace.alerts.slice(0, shownAlerts).map((event) => (
              <AlertFeedItem
                key={event.id}
                event={event}
                device={workspace.devices.find((device) => device.id === event.device_id)}
              />
            ))}
          </div>
        </article>
      </section>
    </div>
  );
}
