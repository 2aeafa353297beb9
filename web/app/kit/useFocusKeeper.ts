import { useLayoutEffect, useRef, type RefObject } from "react";
import { focusItself, focusLost, focusOn, tabStops } from "./focusReturn";

const { DOCUMENT_POSITION_FOLLOWING: following, DOCUMENT_POSITION_CONTAINED_BY: inside } = Node;

/**
 * Where, in the container, the part that took the focused control with it stood: a test for the
 * elements that come after that place. `change` removed `gone` (or an element around it).
 */
function afterPlaceOf(change: MutationRecord): (element: Element) => boolean {
  const { target, previousSibling: before, nextSibling: next } = change;
  // After the element that stood before it (and not inside that one).
  if (before?.parentNode === target) {
    return (element) => {
      const position = before.compareDocumentPosition(element);
      return (position & following) !== 0 && (position & inside) === 0;
    };
  }
  // Where it stood first, or where the element before it has gone as well: from the one after it on.
  if (before && next?.parentNode === target) {
    return (element) => next === element || (next.compareDocumentPosition(element) & following) !== 0;
  }
  // From the start of the element that held it: whatever came in at its place, and all after.
  return (element) => (target.compareDocumentPosition(element) & following) !== 0;
}

/**
 * For a list, a table or a dialog whose controls go away under the keyboard focus (a row's button
 * that its own action removes, a row that leaves the list): the nearest control that remains takes
 * the focus, which is the first one after the place where the gone control stood (the same row's
 * next control, else a later row's), else the element itself. So the focus never falls to the page's
 * body while the element lives. Nothing moves where something else took the focus meanwhile.
 * Checked after every drawing of the component, as the element may come and go with its content.
 */
export function useFocusKeeper(ref: RefObject<HTMLElement | null>): void {
  const watched = useRef<{ element: HTMLElement; stop: () => void } | null>(null);

  useLayoutEffect(() => {
    const element = ref.current;
    if (watched.current?.element === element) return;
    watched.current?.stop();
    watched.current = element ? { element, stop: watch(element) } : null;
  });
  useLayoutEffect(
    () => () => {
      watched.current?.stop();
      watched.current = null;
    },
    [],
  );
}

function watch(container: HTMLElement): () => void {
  /** The control inside that had the focus last. */
  let focused: Element | null = null;
  const onFocusIn = (event: FocusEvent) => {
    focused = event.target as Element;
  };
  // Focus that moved elsewhere on purpose is no longer the container's to keep; focus lost along
  // with its control (no new target) still is.
  const onFocusOut = (event: FocusEvent) => {
    if (event.relatedTarget instanceof Node && !container.contains(event.relatedTarget)) focused = null;
  };
  // Runs once the whole change is on the page, so that what replaces the gone control is there.
  const observer = new MutationObserver((changes) => {
    const gone = focused;
    if (!gone || gone.isConnected) return;
    focused = null;
    if (!focusLost()) return;
    const change = changes.findLast((record) =>
      Array.from(record.removedNodes).some((node) => node === gone || node.contains(gone)),
    );
    if (change && container.contains(change.target)) {
      const after = afterPlaceOf(change);
      for (const control of container.querySelectorAll(tabStops)) {
        if (after(control) && focusOn(control)) return;
      }
    }
    focusItself(container);
  });
  observer.observe(container, { childList: true, subtree: true });
  container.addEventListener("focusin", onFocusIn);
  container.addEventListener("focusout", onFocusOut);
  return () => {
    observer.disconnect();
    container.removeEventListener("focusin", onFocusIn);
    container.removeEventListener("focusout", onFocusOut);
  };
}
