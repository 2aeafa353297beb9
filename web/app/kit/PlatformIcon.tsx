import type { Platform } from "../../api/records";
import { ownEntry } from "./ownEntry";
import { platformLabel } from "./platformLabel";

const glyphs: Readonly<Record<string, string>> = { macos: "⌘", windows: "⊞" };

export interface PlatformIconProps {
  /** A platform value; anything else shows the Linux diamond with an empty label. */
  platform: Platform;
}

/**
 * A small tile with the platform's glyph, an image to assistive technology named with the platform's
 * name (where it stands alone, in the device header or an alert row, the name is all it says). An
 * unknown platform has no name, so its tile is no image either.
 */
export function PlatformIcon({ platform }: PlatformIconProps) {
  const glyph = ownEntry(glyphs, platform) ?? "◆";
  const label = platformLabel(platform);
  return (
    <span
      className={`platform-icon platform-${platform}`}
      role={label ? "img" : undefined}
      aria-label={label}
    >
      {glyph}
    </span>
  );
}
