import { fireEvent } from "@testing-library/react";
import type { ReactNode } from "react";
import { ListViewportContext, type ListViewport } from "../useWindowedRows";

/**
 * jsdom has no layout: this viewport says how far a windowed list is scrolled and how much of it is
 * in view, and records the list's own scrolling. Entries keep the height the list assumes. Like a
 * real scroll position, the offset belongs to one list element: a list drawn anew starts at the top.
 */
export function fakeViewport(height: number) {
  let offset = 0;
  let list: Element | null = null;
  const follow = (start: Element) => {
    if (start.parentElement !== list) {
      list = start.parentElement;
      offset = 0;
    }
  };
  const viewport: ListViewport = {
    measure: (start) => {
      follow(start);
      return { offset, height };
    },
    scrollBy: (start, delta) => {
      follow(start);
      offset += delta;
    },
  };
  return {
    /** The scroll offset, as the list last set it or as the test scrolled. */
    offset: () => offset,
    /** Scrolls to `to` pixels below the list's start, as a user would, and lets the list hear it. */
    scrollTo(to: number) {
      offset = to;
      fireEvent.scroll(window);
    },
    wrap: (children: ReactNode) => (
      <ListViewportContext.Provider value={viewport}>{children}</ListViewportContext.Provider>
    ),
  };
}

/** The heights of the list's spacers: the rows left out before, between and after the drawn ones. */
export function spacerHeights(list: Element): number[] {
  return Array.from(list.querySelectorAll<HTMLElement>(":scope > .list-spacer"), (spacer) =>
    parseFloat(spacer.style.height),
  );
}
