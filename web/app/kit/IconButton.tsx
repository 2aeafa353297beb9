import type { ReactNode } from "react";

export interface IconButtonProps {
  /** Accessible name (the button shows only its icon). */
  label: string;
  /** As a rule one icon. */
  children: ReactNode;
  /** Without it the button does nothing when clicked. */
  onClick?: () => void;
  /** The ids of what the button is heard with: in a row of a list, the row's title. */
  describedBy?: string;
}

/** A square button that shows one icon and names itself through `aria-label`. */
export function IconButton({ label, children, onClick, describedBy }: IconButtonProps) {
  return (
    <button
      type="button"
      className="icon-button"
      aria-label={label}
      aria-describedby={describedBy}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
