import { CircleCheck, X } from "lucide-react";

export interface ToastProps {
  message: string;
  onClose: () => void;
}

/** The short confirmation at the bottom of the application shell. */
export function Toast({ message, onClose }: ToastProps) {
  return (
    <div className="toast" role="status">
      <CircleCheck aria-hidden="true" />
      <span>{message}</span>
      <button type="button" aria-label="Schließen" onClick={onClose}>
        <X aria-hidden="true" />
      </button>
    </div>
  );
}
