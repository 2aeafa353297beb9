import type { ReactNode } from "react";

/** One figure tile of a `.stat-tiles` row: an icon, the figure and its label. */
export function StatTile({ icon, figure, label }: { icon: ReactNode; figure: ReactNode; label: string }) {
  return (
    <article>
      <span>{icon}</span>
      <div>
        <strong>{figure}</strong>
        <small>{label}</small>
      </div>
    </article>
  );
}
