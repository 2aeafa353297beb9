import { CircleCheck, X } from "lucide-react";
import { useRef, type FocusEvent, type ReactNode } from "react";
import {
  returnFocusAfterChange,
  takeFocusOrigin,
  useFocusHandOff,
  type FocusOrigin,
} from "./kit/focusReturn";

export interface ToastProps {
  message: string;
  onClose: () => void;
}

/**
 * The short confirmation at the bottom of the application shell, drawn into the shell's live region
 * (`ToastRegion`), which announces it. When it goes (closed, or its time is up) while its close button
 * has the focus, the focus goes back to where it came from, or to the page when that is gone.
 */
export function Toast({ message, onClose }: ToastProps) {
  const toast = useRef<HTMLDivElement>(null);
  const cameFrom = useRef<FocusOrigin | null>(null);
  useFocusHandOff(toast, () => {
    (document.activeElement as HTMLElement).blur();
    returnFocusAfterChange(cameFrom.current);
  });

  function rememberOrigin(event: FocusEvent) {
    if (!toast.current?.contains(event.relatedTarget)) {
      cameFrom.current = takeFocusOrigin(event.relatedTarget);
    }
  }

  return (
    <div className="toast" ref={toast} onFocus={rememberOrigin}>
      <CircleCheck aria-hidden="true" />
      <span>{message}</span>
      <button type="button" aria-label="Schließen" onClick={onClose}>
        <X aria-hidden="true" />
      </button>
    </div>
  );
}

/**
 * The live region of the toasts. It is on the page from the start, empty until a message comes, so
 * that assistive technology, which listens to regions it already knows, announces every message.
 */
export function ToastRegion({ children }: { children: ReactNode }) {
  return (
    <div className="toast-region" role="status">
      {children}
    </div>
  );
}
