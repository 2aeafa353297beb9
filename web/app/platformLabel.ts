const labels: Readonly<Record<string, string>> = { windows: "Windows", macos: "macOS", linux: "Linux" };

/** Display name of a platform; empty for a value outside the known platforms. */
export function platformLabel(platform: string): string {
  return Object.hasOwn(labels, platform) ? labels[platform] : "";
}
