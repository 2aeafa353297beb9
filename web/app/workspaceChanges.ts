import type { Workspace } from "../api/records";

// The ways a handler changes one list of the workspace. Each returns a new list; entries that do not
// match stay in place and keep their identity.

export function replaceWhere<T>(list: readonly T[], matches: (entry: T) => boolean, record: T): T[] {
  return list.map((entry) => (matches(entry) ? record : entry));
}

export function replaceById<T extends { id: string }>(list: readonly T[], id: string, record: T): T[] {
  return replaceWhere(list, (entry) => entry.id === id, record);
}

export function updateById<T extends { id: string }>(
  list: readonly T[],
  id: string,
  change: (entry: T) => T,
): T[] {
  return list.map((entry) => (entry.id === id ? change(entry) : entry));
}

export function removeById<T extends { id: string }>(list: readonly T[], id: string): T[] {
  return list.filter((entry) => entry.id !== id);
}

/** The device chosen when the workspace still holds it, else its first device, else none. */
export function selectDeviceId(workspace: Workspace | null, chosenDeviceId: string): string {
  if (!workspace) return "";
  if (chosenDeviceId !== "" && workspace.devices.some((device) => device.id === chosenDeviceId)) {
    return chosenDeviceId;
  }
  return workspace.devices[0]?.id ?? "";
}

/** The current time as the client writes its own record times. */
export function nowIso(): string {
  return new Date().toISOString();
}
