import type { ReactNode } from "react";

export interface IconButtonProps {
  /** Accessible name (the button shows only its icon). */
  label: string;
  /** As a rule one icon. */
  children: ReactNode;
  /** Without it the button does nothing when clicked. */
  onClick?: () => void;
}

/** A square button that shows one icon and names itself through `aria-label`. */
export function IconButton({ label, children, onClick }: IconButtonProps) {
  return (
    <button type="button" className="icon-button" aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}
