import { Check, Cpu, HardDrive, Info, MemoryStick, ShieldCheck, Thermometer } from "lucide-react";
import type { ReactNode } from "react";
import type { Device, Workspace } from "../api/records";
import { formatRelativeTime } from "../app/kit/formatRelativeTime";
import { MetricChart } from "../app/kit/MetricChart";
import { finiteOrUndefined, processorLoad, roundFigure } from "./overviewFigures";
import { flatSeries, metricText } from "./metricText";
import {
  hottestTemperature,
  memoryPercent,
  memoryPercentSeries,
  pendingUpdateCount,
  rootStoragePercent,
  seriesValues,
  smartDevices,
  smartPassed,
  type SmartDevice,
} from "./telemetry";

export type TelemetryViewWorkspace = Pick<Workspace, "metrics" | "series" | "snapshots">;

export interface DeviceViewProps {
  workspace: TelemetryViewWorkspace;
  /** The device the detail shows. */
  device: Device;
}

/** One line on the state of the device's disks, from the SMART passed flags. */
export function smartSummary(devices: readonly SmartDevice[]): string {
  if (devices.length === 0) return "SMART nicht verfügbar";
  const flags = devices.map(smartPassed);
  if (flags.includes(false)) return "SMART meldet ein Problem";
  if (flags.includes(true)) return "SMART-Status unauffällig";
  return "SMART-Daten vorhanden";
}

/** The notice on pending updates; every count reads with the same words. */
export function updateNotice(count: number | undefined): string {
  return count === undefined ? "Update-Status nicht verfügbar" : `${roundFigure(count)} Updates ausstehend`;
}

interface MetricCard {
  label: string;
  icon: ReactNode;
  color: string;
  value: number | undefined;
  unit: string;
  chart: number[];
}

export function DeviceOverviewTab({ workspace, device }: DeviceViewProps) {
  const id = device.id;
  const storage = rootStoragePercent(workspace, id);
  const temperature = finiteOrUndefined(hottestTemperature(workspace, id)?.value);
  const cards: MetricCard[] = [
    {
      label: "CPU",
      icon: <Cpu aria-hidden="true" />,
      color: "#77b7ff",
      value: processorLoad(workspace, id),
      unit: "percent",
      chart: seriesValues(workspace, id, "cpu.utilization_percent"),
    },
    {
      label: "Arbeitsspeicher",
      icon: <MemoryStick aria-hidden="true" />,
      color: "#a993ff",
      value: memoryPercent(workspace, id),
      unit: "percent",
      chart: memoryPercentSeries(workspace, id),
    },
    {
      label: "Speicher",
      icon: <HardDrive aria-hidden="true" />,
      color: "#61d4ab",
      value: storage,
      unit: "percent",
      chart: flatSeries(storage),
    },
    {
      label: "Temperatur",
      icon: <Thermometer aria-hidden="true" />,
      color: "#ffae62",
      value: temperature,
      unit: "celsius",
      chart: flatSeries(temperature),
    },
  ];

  return (
    <div className="detail-stack">
      <section className="detail-metric-grid">
        {cards.map((card) => (
          <article className="detail-metric-card" key={card.label}>
            <div className="metric-title">
              <span style={{ color: card.color }}>{card.icon}</span>
              <span>{card.label}</span>
              <b>{metricText(card.value, card.unit)}</b>
            </div>
            <MetricChart values={card.chart} color={card.color} label={`${card.label}-Verlauf`} />
          </article>
        ))}
      </section>
      <section className="detail-columns">
        <article className="panel info-panel">
          <div className="panel-header">
            <div>
              <h2>System</h2>
              <p>Geräte- und Agenteninformationen</p>
            </div>
          </div>
          <dl className="info-list">
            <div>
              <dt>Betriebssystem</dt>
              <dd>{device.operating_system}</dd>
            </div>
            <div>
              <dt>Version</dt>
              <dd>{device.operating_system_version}</dd>
            </div>
            <div>
              <dt>Architektur</dt>
              <dd>{device.architecture}</dd>
            </div>
            <div>
              <dt>Agent</dt>
              <dd>
                <span className="version-chip">v{device.agent_version}</span>
              </dd>
            </div>
            <div>
              <dt>Letzter Kontakt</dt>
              <dd>{formatRelativeTime(device.last_seen_at)}</dd>
            </div>
          </dl>
        </article>
        <article className="panel health-panel">
          <div className="panel-header">
            <div>
              <h2>Systemzustand</h2>
              <p>Messbare Zustandsinformationen</p>
            </div>
          </div>
          <div className="health-items">
            <span>
              <ShieldCheck aria-hidden="true" /> {smartSummary(smartDevices(workspace, id))}
            </span>
            <span>
              <Check aria-hidden="true" /> Agent v{device.agent_version}
            </span>
            <span className="notice">
              <Info aria-hidden="true" /> {updateNotice(pendingUpdateCount(workspace, id))}
            </span>
          </div>
        </article>
      </section>
    </div>
  );
}
