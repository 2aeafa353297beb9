import type { Device } from "../../api/records";

/**
 * Each device id with the first device of the list that carries it, so that a long list of alerts or
 * actions finds its devices without searching the fleet once per row.
 */
export function devicesById(devices: readonly Device[]): Map<string, Device> {
  const byId = new Map<string, Device>();
  for (const device of devices) if (!byId.has(device.id)) byId.set(device.id, device);
  return byId;
}
