export type DeviceDetailTabKey =
  "overview" | "performance" | "storage" | "network" | "workloads" | "processes" | "services" | "modules";

export interface DeviceDetailTab {
  key: DeviceDetailTabKey;
  label: string;
}

/** The tabs of the device detail, in the order the tab strip shows them. */
export const deviceDetailTabs: readonly DeviceDetailTab[] = [
  { key: "overview", label: "Übersicht" },
  { key: "performance", label: "Leistung" },
  { key: "storage", label: "Speicher" },
  { key: "network", label: "Netzwerk" },
  { key: "workloads", label: "Container & VMs" },
  { key: "processes", label: "Prozesse" },
  { key: "services", label: "Dienste" },
  { key: "modules", label: "Module" },
];
