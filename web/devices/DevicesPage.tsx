import { MonitorCog, Plus, SlidersHorizontal } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { CreatedRegistrationCode, DeviceModule, Id, Workspace } from "../api/records";
import { ChoiceRow } from "../app/kit/ChoiceRow";
import { EmptyState } from "../app/kit/EmptyState";
import { IconButton } from "../app/kit/IconButton";
import { ownEntry } from "../app/kit/ownEntry";
import { PlatformIcon } from "../app/kit/PlatformIcon";
import { platformLabel } from "../app/kit/platformLabel";
import { StatusPill } from "../app/kit/StatusPill";
import { DeviceNetworkTab } from "./DeviceNetworkTab";
import { DeviceOverviewTab, type DeviceViewProps } from "./DeviceOverviewTab";
import { DevicePerformanceTab } from "./DevicePerformanceTab";
import { DeviceModulesTab } from "./DeviceModulesTab";
import { DeviceStorageTab } from "./DeviceStorageTab";
import { DeviceWorkloadsTab } from "./DeviceWorkloadsTab";
import { deviceDetailTabs, type DeviceDetailTabKey } from "./deviceDetailTabs";
import { DeviceListPane } from "./DeviceListPane";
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

/** The device's agent modules; a device without an entry has none. */
function deviceModules(workspace: Workspace, deviceId: Id): DeviceModule[] {
  const modules = ownEntry(workspace.modules, deviceId);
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
    // Keyed by tab: each inventory is a table of its own, so its filter box and scroll position
    // start afresh instead of carrying over from the other tab.
    case "processes":
      return <SnapshotTable key="processes" {...view} category="process" title="Laufende Prozesse" />;
    case "services":
      return <SnapshotTable key="services" {...view} category="service" title="Dienste" />;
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

  return (
    <div className="devices-layout">
      <DeviceListPane
        devices={devices}
        shownId={shown.id}
        mayEnroll={mayEnroll}
        onSelect={onSelect}
        onEnrol={() => setEnrolling(true)}
      />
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
        <ChoiceRow
          element="nav"
          className="detail-tabs"
          label="Gerätedetails"
          choices={deviceDetailTabs}
          current={tab}
          onChoose={setTab}
        />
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
