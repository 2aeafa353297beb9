import { ArrowDown, ArrowUp, Network } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { EmptyState } from "../app/kit/EmptyState";
import { HeadRow } from "../app/kit/HeadRow";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { formatMetricValue } from "../app/kit/formatMetricValue";
import type { DeviceViewProps } from "./DeviceOverviewTab";
import { LargeChart } from "./DevicePerformanceTab";
import { metricText } from "./metricText";
import { latestNetworkRate, networkInterfaces, networkRateSeries } from "./telemetry";

function SummaryTile({ icon, label, value }: { icon: ReactNode; label: string; value: ReactNode }) {
  return (
    <article>
      {icon}
      <div>
        <span>{label}</span>
        <strong>{value}</strong>
      </div>
    </article>
  );
}

const interfaceColumns = [
  "Schnittstelle",
  "Adresse",
  "Geschwindigkeit",
  "Empfangen gesamt",
  "Gesendet gesamt",
  "Status",
];

export function DeviceNetworkTab({ workspace, device }: DeviceViewProps) {
  const id = device.id;
  const interfaces = networkInterfaces(workspace, id);
  const receiving = metricText(
    latestNetworkRate(workspace, id, "network.received_bytes_total"),
    "bytes_per_second",
  );
  const sending = metricText(
    latestNetworkRate(workspace, id, "network.transmitted_bytes_total"),
    "bytes_per_second",
  );
  const online = device.connection_status === "online";
  const table = useRef<HTMLDivElement>(null);
  useScrollRegionFocus(table);

  return (
    <div className="detail-stack">
      <section className="network-summary">
        <SummaryTile icon={<ArrowDown aria-hidden="true" />} label="Empfang" value={receiving} />
        <SummaryTile icon={<ArrowUp aria-hidden="true" />} label="Versand" value={sending} />
        <SummaryTile icon={<Network aria-hidden="true" />} label="Schnittstellen" value={interfaces.length} />
      </section>
      <article className="panel">
        <div className="panel-header">
          <div>
            <h2>Netzwerkschnittstellen</h2>
            <p>Vom Agenten erfasste Schnittstellen und übertragene Daten</p>
          </div>
        </div>
        {interfaces.length === 0 ? (
          <EmptyState
            icon={<Network />}
            title="Keine Netzwerkdaten verfügbar"
            detail="Der Agent hat noch keine Netzwerkschnittstellen gemeldet."
          />
        ) : (
          <div className="data-table" role="table" aria-label="Netzwerkschnittstellen" ref={table}>
            <HeadRow className="data-row data-head" columns={interfaceColumns} />
            {interfaces.map((entry) => (
              <div className="data-row" role="row" key={entry.name}>
                <strong role="cell">
                  <Network aria-hidden="true" />
                  {entry.name}
                </strong>
                {/* No record carries an interface's address or link speed. */}
                <span role="cell">—</span>
                <span role="cell">—</span>
                <span role="cell">{formatMetricValue(entry.received, "bytes")}</span>
                <span role="cell">{formatMetricValue(entry.transmitted, "bytes")}</span>
                <span className={online ? "healthy" : undefined} role="cell">
                  <span className="pulse-dot" />
                  {online ? "Erfasst" : "Offline"}
                </span>
              </div>
            ))}
          </div>
        )}
      </article>
      <LargeChart
        title="Netzwerkaktivität"
        detail="Empfangsrate der letzten zwei Stunden"
        current={receiving}
        values={networkRateSeries(workspace, id, "network.received_bytes_total")}
        color="#61d4ab"
        label="Netzwerkaktivität"
        axis={false}
      />
    </div>
  );
}
