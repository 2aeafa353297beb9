import { useLayoutEffect, useRef, type RefObject } from "react";
import { focusLost, focusOn } from "./focusReturn";

/**
 * For a form's submit button that is disabled while its request runs: the webview takes the focus
 * from a control that becomes disabled and leaves it on the page's body. When the request has ended
 * and the form is still there (it failed), the button takes the focus back, so that the next Enter
 * tries again. Only where the button had the focus when the request began and nothing else has taken
 * it since. Returns the ref for the button.
 */
export function useSubmitFocus(busy: boolean): RefObject<HTMLButtonElement | null> {
  const button = useRef<HTMLButtonElement>(null);
  const hadFocus = useRef(false);
  // Only a request that begins while the form is shown counts, not one under way when it appears.
  const wasBusy = useRef(busy);
  useLayoutEffect(() => {
    if (busy === wasBusy.current) return;
    wasBusy.current = busy;
    if (busy) {
      // Disabled by now: the focus is still on it, or has fallen from it already.
      hadFocus.current = document.activeElement === button.current || focusLost();
      return;
    }
    if (hadFocus.current && focusLost()) focusOn(button.current);
    hadFocus.current = false;
  }, [busy]);
  return button;
}
