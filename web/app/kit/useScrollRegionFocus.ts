import { useLayoutEffect, type RefObject } from "react";
import { tabStops } from "./focusReturn";

/**
 * For a region that scrolls sideways at narrow widths (a wide table in its panel, drawn with a role
 * and a name of its own): the keyboard reaches its hidden columns through its controls, and
 * while it holds none (a table of figures only, or rows without buttons) the region itself is a Tab
 * stop, so that the arrow keys can scroll it. Checked after every drawing of the component; a region
 * that holds the focus itself (given it when its last control went) keeps it until the focus moves on.
 */
export function useScrollRegionFocus(ref: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const region = ref.current;
    if (!region) return;
    if (!region.querySelector(tabStops)) region.tabIndex = 0;
    else if (region !== document.activeElement) region.removeAttribute("tabindex");
  });
}
