import { MonitorCog, Plus, Search, SlidersHorizontal } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { CreatedRegistrationCode, DeviceModule, Id, Workspace } from "../api/records";
import { EmptyState } from "../app/EmptyState";
import { IconButton } from "../app/IconButton";
import { PlatformIcon } from "../app/PlatformIcon";
import { platformLabel } from "../app/platformLabel";
import { StatusPill } from "../app/StatusPill";
import { DeviceNetworkTab } from "./DeviceNetworkTab";
import { DeviceOverviewTab, type DeviceViewProps } from "./DeviceOverviewTab";
import { DevicePerformanceTab } from "./DevicePerformanceTab";
import { DeviceModulesTab } from "./DeviceModulesTab";
import { DeviceStorageTab } from "./DeviceStorageTab";
import { DeviceWorkloadsTab } from "./DeviceWorkloadsTab";
import { deviceDetailTabs, type DeviceDetailTabKey } from "./deviceDetailTabs";
import { filterCounts, listedDevices, type ConnectionFilter } from "./deviceList";
import { RegistrationCodeDialog } from "./RegistrationCodeDialog";
import { SnapshotTable } from "./SnapshotTable";

export interface DevicesPageProps {
  workspace: Workspace;
  /** The chosen device; empty or naming no device shows the first one. */
  selectedId: Id;
  onSelect: (deviceId: Id) => void;
  /** For the modules tab. */
  onModuleToggle?: (module: DeviceModule, enabled: boolean) => Promise<unknown>;
  /** For the enrolment dialog. */
  onCreateRegistrationCode?: (deviceName: string) => Promise<CreatedRegistrationCode>;
  onRevokeRegistrationCode?: (codeId: Id) => Promise<unknown>;
}

const filters: ReadonlyArray<{ key: ConnectionFilter; label: string }> = [
  { key: "all", label: "Alle" },
  { key: "online", label: "Online" },
  { key: "offline", label: "Offline" },
];

/** The device's agent modules; a device without an entry has none. */
function deviceModules(workspace: Workspace, deviceId: Id): DeviceModule[] {
  const modules = Object.hasOwn(workspace.modules, deviceId) ? workspace.modules[deviceId] : undefined;
  return Array.isArray(modules) ? modules : [];
}

interface TabViewProps extends DeviceViewProps {
  tab: DeviceDetailTabKey;
  modules: DeviceModule[];
  onModuleToggle?: DevicesPageProps["onModuleToggle"];
}

function TabView({ tab, modules, onModuleToggle, ...view }: TabViewProps): ReactNode {
  switch (tab) {
    case "overview":
      return <DeviceOverviewTab {...view} />;
    case "performance":
      return <DevicePerformanceTab {...view} />;
    case "storage":
      return <DeviceStorageTab {...view} />;
    case "network":
      return <DeviceNetworkTab {...view} />;
    case "workloads":
      return <DeviceWorkloadsTab {...view} />;
    case "processes":
      return <SnapshotTable {...view} category="process" title="Laufende Prozesse" />;
    case "services":
      return <SnapshotTable {...view} category="service" title="Dienste" />;
    case "modules":
      return <DeviceModulesTab modules={modules} onToggle={onModuleToggle} />;
  }
}

/**
 * The device inventory: a searchable, filterable list beside the detail of one device. The root keys
 * the page by the selection, so choosing a device starts tab, search and filter afresh.
 */
export function DevicesPage({
  workspace,
  selectedId,
  onSelect,
  onModuleToggle,
  onCreateRegistrationCode,
  onRevokeRegistrationCode,
}: DevicesPageProps) {
  const [tab, setTab] = useState<DeviceDetailTabKey>("overview");
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<ConnectionFilter>("all");
  const [enrolling, setEnrolling] = useState(false);

  const mayEnroll = workspace.organization.permissions.includes("devices.enroll");
  const devices = workspace.devices;
  const shown = devices.find((device) => device.id === selectedId) ?? devices[0];

  const enrolmentDialog = (
    <RegistrationCodeDialog
      open={enrolling}
      registrationCodes={workspace.registrationCodes}
      onClose={() => setEnrolling(false)}
      onCreate={onCreateRegistrationCode}
      onRevoke={onRevokeRegistrationCode}
    />
  );

  if (!shown) {
    return (
      <div className="page-content">
        <EmptyState
          icon={<MonitorCog />}
          title="Keine Geräte vorhanden"
          detail="Registrieren Sie zuerst einen Tessaline Agenten."
        />
        {mayEnroll ? (
          <button type="button" className="primary-button" onClick={() => setEnrolling(true)}>
            <Plus aria-hidden="true" /> Gerät hinzufügen
          </button>
        ) : null}
        {enrolmentDialog}
      </div>
    );
  }

  const counts = filterCounts(devices);
  const listed = listedDevices(devices, search, filter);

  return (
    <div className="devices-layout">
      <aside className="device-list-pane">
        <div className="device-list-title">
          <div>
            <span className="eyebrow">Inventar</span>
            <h2>Geräte</h2>
          </div>
          {mayEnroll ? (
            <button
              type="button"
              className="icon-button"
              title="Registrierungscode erstellen"
              onClick={() => setEnrolling(true)}
            >
              <Plus aria-hidden="true" />
            </button>
          ) : null}
        </div>
        <label className="search-field">
          <Search aria-hidden="true" />
          <input
            aria-label="Geräte suchen"
            placeholder="Gerät suchen …"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
        </label>
        <div className="device-filter">
          {filters.map((option) => (
            <button
              type="button"
              key={option.key}
              className={option.key === filter ? "active" : undefined}
              onClick={() => setFilter(option.key)}
            >
              {option.label} <span>{counts[option.key]}</span>
            </button>
          ))}
        </div>
        <div className="device-list">
          {listed.map((device) => (
            <button
              type="button"
              key={device.id}
              className={device.id === shown.id ? "selected" : undefined}
              onClick={() => onSelect(device.id)}
            >
              <PlatformIcon platform={device.platform} />
              <span>
                <strong>{device.name}</strong>
                <small>{device.hostname}</small>
              </span>
              <i className={`connection-dot ${device.connection_status}`} />
            </button>
          ))}
        </div>
      </aside>
      <section className="device-detail-pane">
        <header className="device-header">
          <div className="device-heading">
            <PlatformIcon platform={shown.platform} />
            <div>
              <span className="eyebrow">
                {platformLabel(shown.platform)} · {shown.architecture}
              </span>
              <h1>{shown.name}</h1>
              <p>
                {shown.hostname} · {shown.operating_system} {shown.operating_system_version}
              </p>
            </div>
          </div>
          <div className="device-header-actions">
            <StatusPill status={shown.connection_status} />
            <IconButton label="Geräteeinstellungen">
              <SlidersHorizontal />
            </IconButton>
          </div>
        </header>
        <nav className="detail-tabs" aria-label="Gerätedetails">
          {deviceDetailTabs.map((entry) => (
            <button
              type="button"
              key={entry.key}
              className={entry.key === tab ? "active" : undefined}
              onClick={() => setTab(entry.key)}
            >
              {entry.label}
            </button>
          ))}
        </nav>
        <div className="device-detail-content">
          <TabView
            tab={tab}
            workspace={workspace}
            device={shown}
            modules={deviceModules(workspace, shown.id)}
            onModuleToggle={onModuleToggle}
          />
        </div>
      </section>
      {enrolmentDialog}
    </div>
  );
}
