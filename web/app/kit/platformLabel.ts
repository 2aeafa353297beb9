import type { Platform } from "../../api/records";
import { ownEntry } from "./ownEntry";

const labels: Readonly<Record<string, string>> = { windows: "Windows", macos: "macOS", linux: "Linux" };

/** Display name of a platform; empty for a value outside the known platforms. */
export function platformLabel(platform: Platform | (string & {})): string {
  return ownEntry(labels, platform) ?? "";
}
