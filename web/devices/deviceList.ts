import type { Device } from "../api/records";

export type ConnectionFilter = "all" | "online" | "offline";

type ListedDevice = Pick<Device, "name" | "hostname" | "connection_status">;

function passesFilter(device: Pick<Device, "connection_status">, filter: ConnectionFilter): boolean {
  if (filter === "all") return true;
  const online = device.connection_status === "online";
  // Every status other than online (never connected or unknown ones too) counts as offline.
  return filter === "online" ? online : !online;
}

/** What the search looks through: name, a blank and host name, in lower case. */
export function searchText(device: Pick<Device, "name" | "hostname">): string {
  return `${device.name} ${device.hostname}`.toLowerCase();
}

/**
 * The devices the list shows, in stored order: those that pass the filter and whose name, a blank
 * and host name contain the search text, in any letter case. `texts` are the devices' `searchText`s, which a
 * caller that searches the same devices again and again keeps instead of making them anew.
 */
export function listedDevices<T extends ListedDevice>(
  devices: readonly T[],
  search: string,
  filter: ConnectionFilter,
  texts: readonly string[] = devices.map(searchText),
): T[] {
  const needle = search.toLowerCase();
  return devices.filter((device, index) => passesFilter(device, filter) && texts[index].includes(needle));
}

/** The numbers on the filter buttons: always over all devices, whatever the search text. */
export function filterCounts(
  devices: ReadonlyArray<Pick<Device, "connection_status">>,
): Record<ConnectionFilter, number> {
  const online = devices.filter((device) => passesFilter(device, "online")).length;
  return { all: devices.length, online, offline: devices.length - online };
}
