import type { ReactNode } from "react";

export interface EmptyStateProps {
  /** An icon element, e.g. `<Server />`; the stylesheet sizes it. */
  icon: ReactNode;
  title: string;
  detail: string;
}

/** The placeholder shown where a list or table has nothing to show. */
export function EmptyState({ icon, title, detail }: EmptyStateProps) {
  return (
    <div className="empty-state">
      <span>{icon}</span>
      <h3>{title}</h3>
      <p>{detail}</p>
    </div>
  );
}
