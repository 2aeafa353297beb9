import { Box, Boxes } from "lucide-react";
import type { DeviceViewProps } from "./DeviceOverviewTab";
import { SnapshotTable } from "./SnapshotTable";

/** Containers and virtual machines of a device, one inventory table each. */
export function DeviceWorkloadsTab({ workspace, device }: DeviceViewProps) {
  return (
    <div className="detail-stack">
      <SnapshotTable
        workspace={workspace}
        device={device}
        category="container"
        title="Container"
        icon={<Boxes aria-hidden="true" />}
      />
      <SnapshotTable
        workspace={workspace}
        device={device}
        category="virtual_machine"
        title="Virtuelle Maschinen"
        icon={<Box aria-hidden="true" />}
      />
    </div>
  );
}
