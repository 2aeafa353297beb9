import { useEffectEvent, useLayoutEffect, useRef, type RefObject } from "react";
import {
  focusFirstControl,
  focusLost,
  focusOn,
  returnFocusAfterChange,
  tabStops,
  takeFocusOrigin,
} from "./focusReturn";

export interface ModalDialogOptions {
  /** Whether the dialog is drawn now; by default it is (a dialog drawn only while it is open). */
  open?: boolean;
  /** The field that takes the focus when the dialog opens; without it, the dialog's first field. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Given, Escape closes the dialog wherever the focus is while it is open; without it no key does. */
  onEscape?: () => void;
}

/** Elements that draw nothing and so need no marking. */
const undrawn = new Set(["SCRIPT", "STYLE", "LINK", "META", "TEMPLATE", "NOSCRIPT"]);

/**
 * Live regions (the toasts' region, whose messages are a status) keep speaking while a dialog is open,
 * since an inert element is taken out of what assistive technology hears; only the controls inside
 * them are made inert, as the backdrop covers them, also those that arrive while the dialog is open.
 */
function isLiveRegion(element: Element): boolean {
  const live = element.getAttribute("aria-live");
  if (live !== null) return live !== "off";
  return ["status", "alert", "log"].includes(element.getAttribute("role") ?? "");
}

/**
 * Marks everything of the page outside `dialog` inert, wherever in the page's tree the dialog is
 * drawn: at each level from the dialog up to the body, the elements beside the way up. The sidebar
 * (the bottom tab bar at narrow widths) is among them, and so is what the page adds there while the
 * dialog is open (a toast, say). Returns the undoing, which clears exactly the marks it set.
 */
function makeRestInert(dialog: Element): () => void {
  const marked: Element[] = [];
  const mark = (element: Element) => {
    if (element.hasAttribute("inert")) return;
    element.setAttribute("inert", "");
    marked.push(element);
  };
  // Controls arriving in a live region (the toast in its region) are made inert as they come.
  const liveArrivals = new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (!(node instanceof Element)) continue;
        if (node.matches(tabStops)) mark(node);
        node.querySelectorAll(tabStops).forEach(mark);
      }
    }
  });
  const markBeside = (element: Element) => {
    if (undrawn.has(element.tagName)) return;
    if (isLiveRegion(element)) {
      element.querySelectorAll(tabStops).forEach(mark);
      liveArrivals.observe(element, { childList: true, subtree: true });
    } else mark(element);
  };

  const wayUp: Element[] = [];
  for (let element = dialog; element.parentElement && element !== document.body;) {
    wayUp.push(element);
    element = element.parentElement;
  }
  for (const element of wayUp) {
    for (const beside of element.parentElement!.children) if (beside !== element) markBeside(beside);
  }
  const arrivals = new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node instanceof Element && !wayUp.includes(node)) markBeside(node);
      }
    }
  });
  for (const element of wayUp) arrivals.observe(element.parentElement!, { childList: true });

  return () => {
    arrivals.disconnect();
    liveArrivals.disconnect();
    for (const element of marked) element.removeAttribute("inert");
  };
}

/** The dialog's first field: a choice, a text or a text area that takes input. */
function firstField(dialog: Element): Element | null {
  return dialog.querySelector(
    "input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled])",
  );
}

/**
 * What every modal dialog of the client does besides its own content, for the dialog's outermost
 * element (the backdrop), which the returned ref is given to:
 * - while it is open, the rest of the page is inert, so neither Tab nor the pointer reaches what lies
 *   behind it;
 * - on opening the focus moves in, to `initialFocus` or else the first field (else the first control);
 * - a press on the backdrop leaves the focus where it is in the dialog;
 * - on closing, whichever way, the focus goes back to the control that had it before (or, where that
 *   is gone, the nearest one left: see `returnFocus`), unless it has moved elsewhere meanwhile;
 * - with `onEscape`, Escape closes it from anywhere while it is open.
 */
export function useModalDialog<T extends HTMLElement>({
  open = true,
  initialFocus,
  onEscape,
}: ModalDialogOptions = {}): RefObject<T | null> {
  const ref = useRef<T>(null);
  const escape = useEffectEvent(() => onEscape?.());
  // The field to focus is the one named when the dialog opens.
  const takeFocusIn = useEffectEvent((dialog: Element) => {
    if (!focusOn(initialFocus?.current) && !focusOn(firstField(dialog))) focusFirstControl(dialog);
  });

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!open || !dialog) return;
    const origin = takeFocusOrigin();
    const undoInert = makeRestInert(dialog);
    takeFocusIn(dialog);
    // The backdrop takes no focus, so a press on it would hand the focus to the page's body; it stays
    // where it was in the dialog instead.
    const keepFocus = (event: MouseEvent) => {
      if (event.target === dialog) event.preventDefault();
    };
    dialog.addEventListener("mousedown", keepFocus);
    return () => {
      dialog.removeEventListener("mousedown", keepFocus);
      // The dialog may already have left the page, and the focus with it.
      const focusWasInside = dialog.contains(document.activeElement) || focusLost();
      undoInert();
      if (focusWasInside) {
        // Out of the dialog now, so that the focus is lost, not in it, when it leaves the page.
        if (dialog.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
        returnFocusAfterChange(origin);
      }
    };
  }, [open]);

  // Listening from the moment the dialog is drawn, so that Escape right after opening closes it too.
  const closesOnEscape = onEscape !== undefined;
  useLayoutEffect(() => {
    if (!open || !closesOnEscape) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) escape();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [open, closesOnEscape]);

  return ref;
}
