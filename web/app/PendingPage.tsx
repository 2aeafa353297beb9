import { navigationItems } from "./navigationItems";
import { PageHeader } from "./PageHeader";
import type { PageKey } from "../api/records";

/** Stands in the frame for a page that is not part of the client yet. */
export function PendingPage({ page }: { page: PageKey }) {
  const title = navigationItems.find((item) => item.key === page)?.label ?? "Profil";
  return (
    <div className="page-content">
      <PageHeader title={title} detail="Dieser Bereich folgt in Kürze." />
    </div>
  );
}
