export interface HeadRowProps {
  className: string;
  /** The columns' names as the head shows them; an empty name is a column without a head. */
  columns: readonly string[];
}

/**
 * The head row of a table drawn as a grid of rows: each name a column header to assistive
 * technology, so that every cell below is heard with its column. A column without a head has no
 * header either.
 */
export function HeadRow({ className, columns }: HeadRowProps) {
  return (
    <div className={className} role="row" aria-rowindex={1}>
      {columns.map((name, index) =>
        name === "" ? (
          <span key={index} aria-hidden="true" />
        ) : (
          <span key={index} role="columnheader">
            {name}
          </span>
        ),
      )}
    </div>
  );
}
