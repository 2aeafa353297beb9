import { Cpu, MemoryStick, Network } from "lucide-react";
import type { ReactNode } from "react";
import { ChoiceRow } from "../app/kit/ChoiceRow";
import { MetricChart } from "../app/kit/MetricChart";
import type { DeviceViewProps } from "./DeviceOverviewTab";
import { metricText } from "./metricText";
import { processorLoad } from "./overviewFigures";
import {
  latestNetworkRate,
  memoryPercent,
  memoryPercentSeries,
  networkRateSeries,
  seriesValues,
} from "./telemetry";

const timeRanges = ["1 Std.", "2 Std.", "24 Std.", "7 Tage"] as const;
const axisMarks = ["vor 2 Std.", "vor 90 Min.", "vor 60 Min.", "vor 30 Min.", "Jetzt"] as const;

export function LargeChart({
  title,
  icon,
  detail,
  current,
  values,
  color,
  label,
  axis,
}: {
  title: string;
  icon?: ReactNode;
  detail: string;
  current: string;
  values: number[];
  color: string;
  label: string;
  axis: boolean;
}) {
  return (
    <article className="panel large-chart">
      <div className="panel-header">
        <div>
          <h2>
            {icon}
            {icon ? " " : null}
            {title}
          </h2>
          <p>{detail}</p>
        </div>
        <div className="chart-current">
          <span>Aktuell</span>
          <strong>{current}</strong>
        </div>
      </div>
      <MetricChart values={values} color={color} height={180} label={label} />
      {axis ? (
        <div className="chart-axis">
          {axisMarks.map((mark) => (
            <span key={mark}>{mark}</span>
          ))}
        </div>
      ) : null}
    </article>
  );
}

export function DevicePerformanceTab({ workspace, device }: DeviceViewProps) {
  const id = device.id;
  const charts = [
    {
      title: "CPU-Auslastung",
      icon: <Cpu aria-hidden="true" />,
      color: "#77b7ff",
      current: metricText(processorLoad(workspace, id), "percent"),
      values: seriesValues(workspace, id, "cpu.utilization_percent"),
    },
    {
      title: "Arbeitsspeicher",
      icon: <MemoryStick aria-hidden="true" />,
      color: "#a993ff",
      current: metricText(memoryPercent(workspace, id), "percent"),
      values: memoryPercentSeries(workspace, id),
    },
    {
      title: "Netzwerkempfang",
      icon: <Network aria-hidden="true" />,
      color: "#61d4ab",
      current: metricText(
        latestNetworkRate(workspace, id, "network.received_bytes_total"),
        "bytes_per_second",
      ),
      values: networkRateSeries(workspace, id, "network.received_bytes_total"),
    },
  ];
  return (
    <div className="detail-stack">
      {/* The workspace holds the last two hours only; the other ranges are not offered yet. */}
      <ChoiceRow
        className="time-range"
        choices={timeRanges.map((range) => ({ key: range, label: range }))}
        current="2 Std."
      >
        <span>Zeitraum</span>
      </ChoiceRow>
      {charts.map((chart) => (
        <LargeChart
          key={chart.title}
          title={chart.title}
          icon={chart.icon}
          detail="Messwerte der letzten zwei Stunden"
          current={chart.current}
          values={chart.values}
          color={chart.color}
          label={`${chart.title} der letzten zwei Stunden`}
          axis
        />
      ))}
    </div>
  );
}
