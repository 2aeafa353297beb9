import { MonitorCog, Plus, SlidersHorizontal } from "lucide-react";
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
import { DeviceStorageTab } from "./DeviceStorageTab";
import { deviceDetailTabs, type DeviceDetailTabKey } from "./deviceDetailTabs";
import { DeviceListPane } from "./DeviceListPane";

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

function TabView({ tab, ...view }: DeviceViewProps & { tab: DeviceDetailTabKey }): ReactNode {
  switch (tab) {
    case "overview":
      return <DeviceOverviewTab {...view} />;
    case "performance":
      return <DevicePerformanceTab {...view} />;
    case "storage":
      return <DeviceStorageTab {...view} />;
    case "network":
      return <DeviceNetworkTab {...view} />;
    default: {
      // Inventory tables and agent modules are not part of the client yet.
      const label = deviceDetailTabs.find((entry) => entry.key === tab)?.label ?? "";
      return <EmptyState icon={<MonitorCog />} title={label} detail="Diese Ansicht folgt in Kürze." />;
    }
  }
}

/**
 * The device inventory: a searchable, filterable list beside the detail of one device. The root keys
 * the page by the selection, so choosing a device starts tab, search and filter afresh.
 */
export function DevicesPage({ workspace, selectedId, onSelect }: DevicesPageProps) {
  const [tab, setTab] = useState<DeviceDetailTabKey>("overview");

  const mayEnroll = workspace.organization.permissions.includes("devices.enroll");
  const devices = workspace.devices;
  const shown = devices.find((device) => device.id === selectedId) ?? devices[0];

  // The enrolment dialog opens from the plus buttons once it is part of the client.
  if (!shown) {
    return (
      <div className="page-content">
        <EmptyState
          icon={<MonitorCog />}
          title="Keine Geräte vorhanden"
          detail="Registrieren Sie zuerst einen Tessaline Agenten."
        />
        {mayEnroll ? (
          <button type="button" className="primary-button">
            <Plus aria-hidden="true" /> Gerät hinzufügen
          </button>
        ) : null}
      </div>
    );
  }

  return (
    <div className="devices-layout">
      <DeviceListPane devices={devices} shownId={shown.id} mayEnroll={mayEnroll} onSelect={onSelect} />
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
          <TabView tab={tab} workspace={workspace} device={shown} />
        </div>
      </section>
    </div>
  );
}
