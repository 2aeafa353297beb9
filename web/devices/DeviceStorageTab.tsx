import { HardDrive, ShieldCheck } from "lucide-react";
import { EmptyState } from "../app/kit/EmptyState";
import { formatMetricValue } from "../app/kit/formatMetricValue";
import { formatRelativeTime } from "../app/kit/formatRelativeTime";
import { PageHeader } from "../app/kit/PageHeader";
import type { DeviceViewProps } from "./DeviceOverviewTab";
import { metricText } from "./metricText";
import { roundFigure } from "./overviewFigures";
import {
  findSnapshot,
  smartDeviceName,
  smartDevices,
  smartPassed,
  smartPowerOnHours,
  smartTemperature,
  storageVolumes,
} from "./telemetry";

const hoursFormat = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 0, useGrouping: "always" });

/** Power-on hours rounded (halves upward) with German digit grouping: 12345.6 → "12.346 Std.". */
export function formatPowerOnHours(hours: number | undefined): string {
  if (hours === undefined || !Number.isFinite(hours)) return "—";
  const rounded = Math.round(hours);
  return `${hoursFormat.format(Object.is(rounded, -0) ? 0 : rounded)} Std.`;
}

function smartVerdict(passed: boolean | undefined): string {
  if (passed === true) return "SMART OK";
  if (passed === false) return "SMART Fehler";
  return "SMART-Daten";
}

export function DeviceStorageTab({ workspace, device }: DeviceViewProps) {
  const volumes = storageVolumes(workspace, device.id);
  const disks = smartDevices(workspace, device.id);
  const capture = findSnapshot(workspace, device.id, "smart");
  const capturedAt = typeof capture?.observed_at === "string" ? capture.observed_at : null;

  return (
    <div className="detail-stack">
      <PageHeader title="Speicher und Laufwerke" detail="Kapazität, Dateisysteme und SMART-Zustand" />
      {volumes.length === 0 ? (
        <EmptyState
          icon={<HardDrive />}
          title="Keine Laufwerksdaten verfügbar"
          detail="Der Agent hat noch keine Dateisystemmetriken geliefert."
        />
      ) : (
        <div className="disk-grid">
          {volumes.map((volume) => (
            <article className="panel disk-card" key={volume.key}>
              <div className="disk-head">
                <span className="disk-icon">
                  <HardDrive aria-hidden="true" />
                </span>
                <div>
                  <h3>{volume.disk}</h3>
                  <p>{volume.mount}</p>
                </div>
              </div>
              <div className="capacity">
                <strong>{formatMetricValue(volume.used, "bytes")}</strong>
                <span>von {formatMetricValue(volume.total, "bytes")} belegt</span>
              </div>
              <div className="capacity-bar">
                <span style={{ width: `${Math.min(100, volume.percent)}%` }} />
              </div>
              <div className="disk-meta">
                <span>{roundFigure(volume.percent)} % belegt</span>
                <span>{formatMetricValue(volume.available, "bytes")} frei</span>
              </div>
            </article>
          ))}
        </div>
      )}
      <article className="panel">
        <div className="panel-header">
          <div>
            <h2>SMART-Diagnose</h2>
            <p>
              {capture
                ? `Letzte Erfassung ${formatRelativeTime(capturedAt === null ? "" : capturedAt)}`
                : "Keine SMART-Erfassung vorhanden"}
            </p>
          </div>
        </div>
        {disks.length === 0 ? (
          <EmptyState
            icon={<ShieldCheck />}
            title="SMART nicht verfügbar"
            detail="Auf diesem System wurden keine SMART-Daten bereitgestellt. Bei virtuellen Maschinen ist das häufig erwartetes Verhalten."
          />
        ) : (
          <div className="smart-grid">
            {disks.map((disk, position) => {
              const name = smartDeviceName(disk);
              return (
                <div key={`${name}-${position}`}>
                  <span>{name}</span>
                  <strong>{smartVerdict(smartPassed(disk))}</strong>
                  <small>
                    Temperatur: {metricText(smartTemperature(disk), "celsius")} · Betriebsstunden:{" "}
                    {formatPowerOnHours(smartPowerOnHours(disk))}
                  </small>
                </div>
              );
            })}
          </div>
        )}
      </article>
    </div>
  );
}
