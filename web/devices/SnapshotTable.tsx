import { Activity, Box, Boxes, Search, SlidersHorizontal } from "lucide-react";
import { useMemo, type CSSProperties, type ReactNode } from "react";
import type { Device, JsonObject, Workspace } from "../api/records";
import { EmptyState } from "../app/kit/EmptyState";
import { formatRelativeTime } from "../app/kit/formatRelativeTime";
import { HeadRow } from "../app/kit/HeadRow";
import { ownEntry } from "../app/kit/ownEntry";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { useWindowedRows } from "../app/kit/useWindowedRows";
import { findSnapshot, formatCellValue, snapshotItems } from "./telemetry";

// One table for every inventory the agent reports: the client knows no fixed columns, it shows the
// members the items carry.

/** Member names of all items, in first-seen order: each item's own order, new names appended. */
export function snapshotColumns(items: readonly JsonObject[]): string[] {
  const seen = new Set<string>();
  for (const item of items) {
    for (const name of Object.keys(item)) seen.add(name);
  }
  return [...seen];
}

const germanHeaders: Readonly<Record<string, string>> = {
  name: "Name",
  status: "Status",
  description: "Beschreibung",
};

/** The head of a column: German for the three well-known members, else the member name in capitals. */
export function columnHeader(name: string): string {
  return ownEntry(germanHeaders, name) ?? name.toUpperCase();
}

/** The icon in front of each row's name. */
function rowIcon(category: string): ReactNode {
  switch (category) {
    case "process":
      return <Activity aria-hidden="true" />;
    case "service":
      return <SlidersHorizontal aria-hidden="true" />;
    case "container":
      return <Boxes aria-hidden="true" />;
    default:
      return <Box aria-hidden="true" />;
  }
}

/** The captured time of a snapshot as the sub-title writes it; no snapshot reads as never captured. */
function captureTime(observedAt: unknown, exists: boolean): string {
  if (!exists) return formatRelativeTime(null);
  // A snapshot whose time is no text shows "—" rather than a made-up age.
  return formatRelativeTime(typeof observedAt === "string" ? observedAt : "");
}

function Cell({ column, item, category }: { column: string; item: JsonObject; category: string }) {
  // An item without the member reads "—", also where the column's name is one every object inherits.
  const text = formatCellValue(ownEntry(item, column));
  if (column === "name") {
    return (
      <span className="strong-cell" role="cell">
        <span className="row-app-icon">{rowIcon(category)}</span>
        {text}
      </span>
    );
  }
  if (column === "status") {
    return (
      <span className={`state-cell state-${text.toLowerCase()}`} role="cell">
        {text}
      </span>
    );
  }
  return <span role="cell">{text}</span>;
}

const entryKey = (entry: { key: string }) => entry.key;

export interface SnapshotTableProps {
  workspace: Pick<Workspace, "metrics" | "series" | "snapshots">;
  device: Device;
  category: string;
  title: string;
  /** Shown in front of the title. */
  icon?: ReactNode;
}

/** The inventory of one snapshot category of a device as a table with a column per member. */
export function SnapshotTable({ workspace, device, category, title, icon }: SnapshotTableProps) {
  const snapshot = findSnapshot(workspace, device.id, category);
  const { items, columns, entries } = useMemo(() => {
    const items = snapshotItems(workspace, device.id, category);
    // Items carry no id: a row is known by its name and its place.
    const entries = items.map((item, index) => ({ item, key: `${formatCellValue(item.name)}-${index}` }));
    return { items, columns: snapshotColumns(items), entries };
  }, [workspace, device.id, category]);
  // A server's processes or services can run into thousands: only the rows in view are drawn.
  const [tableRef, rows] = useWindowedRows({
    items: entries,
    rowKey: entryKey,
    rowHeight: 43,
    renderRow: ({ item }, index) => (
      <div className="generic-row" role="row" aria-rowindex={index + 2}>
        {columns.map((column) => (
          <Cell key={column} column={column} item={item} category={category} />
        ))}
      </div>
    ),
  });
  useScrollRegionFocus(tableRef);

  return (
    <article className="panel snapshot-panel">
      <div className="panel-header">
        <div>
          <h2>
            {icon}
            {title}
          </h2>
          <p>
            {items.length} Einträge · {captureTime(snapshot?.observed_at, snapshot !== undefined)}
          </p>
        </div>
        {/* The filter box is a placeholder: typing into it filters nothing. */}
        <label className="table-search">
          <Search aria-hidden="true" />
          <input aria-label={`${title} durchsuchen`} placeholder="Filtern …" />
        </label>
      </div>
      {items.length === 0 ? (
        <EmptyState
          icon={<Box />}
          title="Keine Daten verfügbar"
          detail="Das Modul ist deaktiviert oder hat noch keine Daten geliefert."
        />
      ) : (
        <div
          className="generic-table"
          role="table"
          aria-label={title}
          aria-rowcount={entries.length + 1}
          ref={tableRef}
          style={{ "--column-count": columns.length } as CSSProperties}
        >
          <HeadRow className="generic-row generic-head" columns={columns.map(columnHeader)} />
          {rows}
        </div>
      )}
    </article>
  );
}
