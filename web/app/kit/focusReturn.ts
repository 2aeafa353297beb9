import { useLayoutEffect, useRef, type RefObject } from "react";

/**
 * Keeping the keyboard focus on the page when the control that held it goes away: an element that
 * leaves the page (or is disabled) while focused hands the focus to the page's body, where the next
 * Tab starts again at the top of the page.
 */

/** Whether the focus has fallen to the page's body, or is nowhere (or on an element that is gone). */
export function focusLost(): boolean {
  const active = document.activeElement;
  return (
    active === null || active === document.body || active === document.documentElement || !active.isConnected
  );
}

/** Focuses `element` when it can take the focus now; tells whether it did. */
export function focusOn(element: Element | null | undefined): boolean {
  if (!(element instanceof HTMLElement) || !element.isConnected) return false;
  element.focus();
  return document.activeElement === element;
}

/**
 * Focuses `element` itself (a list, a dialog, a landmark: no control), making it focusable from
 * script alone for as long as it holds the focus.
 */
export function focusItself(element: HTMLElement): void {
  if (element.hasAttribute("tabindex")) {
    focusOn(element);
    return;
  }
  element.tabIndex = -1;
  element.addEventListener(
    "blur",
    () => {
      if (element.getAttribute("tabindex") === "-1") element.removeAttribute("tabindex");
    },
    { once: true },
  );
  focusOn(element);
}

/** The controls a user reaches with Tab, in the order the page lists them. */
export const tabStops = [
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "a[href]",
  "[tabindex]:not([tabindex='-1'])",
].join(", ");

/** Focuses the first control inside `container` that takes the focus; tells whether one did. */
export function focusFirstControl(container: Element): boolean {
  for (const control of container.querySelectorAll(tabStops)) if (focusOn(control)) return true;
  return false;
}

/**
 * The heading of the page in the main area. It is no Tab stop: it takes the focus from script only
 * (`tabindex` -1), as the place to start from when nothing nearer is left.
 */
function focusPageHeading(): boolean {
  const heading = document.querySelector<HTMLElement>("main h1");
  if (!heading) return false;
  if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  return focusOn(heading);
}

/** A focused control and the elements around it, up to the page's main area, when it was taken. */
export interface FocusOrigin {
  element: HTMLElement;
  /** Innermost first: its row, its list, the page. */
  around: HTMLElement[];
}

/**
 * The control that has the focus now (or `element`, which had it), to give the focus back to later;
 * none while the focus is lost.
 */
export function takeFocusOrigin(element: Element | null = document.activeElement): FocusOrigin | null {
  if (
    !(element instanceof HTMLElement) ||
    element === document.body ||
    element === document.documentElement
  ) {
    return null;
  }
  const around: HTMLElement[] = [];
  for (
    let parent = element.parentElement;
    parent && parent.tagName !== "MAIN" && parent !== document.body;
    parent = parent.parentElement
  ) {
    around.push(parent);
  }
  return { element, around };
}

/**
 * Gives the focus back to `origin`. Where that control is gone, the first control of the nearest
 * element around it that is still on the page (its row, its list) takes it; else the page's heading.
 */
function returnFocus(origin: FocusOrigin | null): void {
  if (origin) {
    if (focusOn(origin.element)) return;
    for (const element of origin.around) {
      if (element.isConnected && focusFirstControl(element)) return;
    }
  }
  focusPageHeading();
}

/**
 * `returnFocus` once the change under way is all on the page, so that what leaves with the focused
 * control (the opener of a dialog, say) is gone by then; and only while the focus is still lost.
 */
export function returnFocusAfterChange(origin: FocusOrigin | null): void {
  queueMicrotask(() => {
    if (focusLost()) returnFocus(origin);
  });
}

/**
 * Calls `handOff` when the component that holds `ref` leaves the page while its element (or an
 * element inside it) has the focus. It runs before the element is removed, so the focus can move on
 * from where it still is.
 */
export function useFocusHandOff(ref: RefObject<HTMLElement | null>, handOff: () => void): void {
  const latest = useRef(handOff);
  useLayoutEffect(() => {
    latest.current = handOff;
  });
  useLayoutEffect(() => {
    const element = ref.current;
    return () => {
      if (element?.contains(document.activeElement)) latest.current();
    };
  }, [ref]);
}
