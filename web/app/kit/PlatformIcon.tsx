import type { Platform } from "../../api/records";
import { ownEntry } from "./ownEntry";
import { platformLabel } from "./platformLabel";

const glyphs: Readonly<Record<string, string>> = { macos: "⌘", windows: "⊞" };

export interface PlatformIconProps {
  /** A platform value; anything else shows the Linux diamond with an empty label. */
  platform: Platform;
}

/** A small tile with the platform's glyph, labelled with the platform's name. */
export function PlatformIcon({ platform }: PlatformIconProps) {
  const glyph = ownEntry(glyphs, platform) ?? "◆";
  return (
    <span className={`platform-icon platform-${platform}`} aria-label={platformLabel(platform)}>
      {glyph}
    </span>
  );
}
