const labels: Readonly<Record<string, string>> = { windows: "Windows", macos: "macOS", linux: "Linux" };

import type { Platform } from "../api/records";

/** Display name of a platform; empty for a value outside the known platforms. */
export function platformLabel(platform: Platform | (string & {})): string {
  return Object.hasOwn(labels, platform) ? labels[platform] : "";
}
