import { useEffect, useRef, useState } from "react";

/** How long a toast stays. */
export const toastDurationMs = 2600;

/**
 * The root's toast: one message at a time. A new message replaces the one showing and gets its full
 * time; closing hides it at once.
 */
export function useToast() {
  const [toastMessage, setToastMessage] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(
    () => () => {
      clearTimeout(timer.current);
    },
    [],
  );

  function showToast(message: string) {
    clearTimeout(timer.current);
    setToastMessage(message);
    timer.current = setTimeout(() => {
      timer.current = undefined;
      setToastMessage(null);
    }, toastDurationMs);
  }

  function closeToast() {
    clearTimeout(timer.current);
    timer.current = undefined;
    setToastMessage(null);
  }

  return { toastMessage, showToast, closeToast };
}
