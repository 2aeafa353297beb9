import type { Device } from "../api/records";

export type ConnectionFilter = "all" | "online" | "offline";

type ListedDevice = Pick<Device, "name" | "hostname" | "connection_status">;

export function passesFilter(device: Pick<Device, "connection_status">, filter: ConnectionFilter): boolean {
  if (filter === "all") return true;
  const online = device.connection_status === "online";
  // Every status other than online (never connected or unknown ones too) counts as offline.
  return filter === "online" ? online : !online;
}

/** Whether name, a blank and host name contain the search text, in any letter case. */
export function matchesSearch(device: Pick<Device, "name" | "hostname">, search: string): boolean {
  return `${device.name} ${device.hostname}`.toLowerCase().includes(search.toLowerCase());
}

/** The devices the list shows, in stored order. */
export function listedDevices<T extends ListedDevice>(
  devices: readonly T[],
  search: string,
  filter: ConnectionFilter,
): T[] {
  return devices.filter((device) => passesFilter(device, filter) && matchesSearch(device, search));
}

/** The numbers on the filter buttons: always over all devices, whatever the search text. */
export function filterCounts(
  devices: ReadonlyArray<Pick<Device, "connection_status">>,
): Record<ConnectionFilter, number> {
  const online = devices.filter((device) => passesFilter(device, "online")).length;
  return { all: devices.length, online, offline: devices.length - online };
}
