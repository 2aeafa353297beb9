import type { ReactNode } from "react";

export interface PageHeaderProps {
  /** Small capitals above the title; nothing is rendered for it when absent or empty. */
  eyebrow?: string;
  title: string;
  /** The line below the title; the paragraph is always there, empty without a detail. */
  detail?: string;
  /** Buttons at the header's right end; the container exists only when actions are given. */
  actions?: ReactNode;
}

/** The heading block at the top of a page. */
export function PageHeader({ eyebrow, title, detail = "", actions }: PageHeaderProps) {
  return (
    <header className="page-header">
      <div>
        {eyebrow ? <span className="eyebrow">{eyebrow}</span> : null}
        <h1>{title}</h1>
        <p>{detail}</p>
      </div>
      {actions !== undefined && actions !== null && actions !== false ? (
        <div className="page-actions">{actions}</div>
      ) : null}
    </header>
  );
}
