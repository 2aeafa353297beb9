import {
  createContext,
  Fragment,
  useContext,
  useEffect,
  useEffectEvent,
  useLayoutEffect,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from "react";

/**
 * Where a list's entries stand in the window: `offset` is how far their start lies above the top of
 * the part in view (negative while they start further down), `height` the height of that part.
 */
export interface ListView {
  offset: number;
  height: number;
}

/** How a windowed list learns what is in view, and how it scrolls an entry into view. */
export interface ListViewport {
  /** `start` is the list's first own element: the leading spacer, or the first entry. */
  measure(start: Element): ListView;
  scrollBy(start: Element, delta: number): void;
}

function clipsVertically(element: Element): boolean {
  return getComputedStyle(element).overflowY !== "visible";
}

/**
 * The engine's layout: the part of the window that every clipping ancestor leaves visible. Works
 * alike for a list that scrolls itself and for one inside a scrolling page.
 */
const layoutViewport: ListViewport = {
  measure(start) {
    let top = 0;
    let bottom = window.innerHeight;
    for (
      let element = start.parentElement;
      element && element !== document.body;
      element = element.parentElement
    ) {
      if (clipsVertically(element)) {
        const edge = element.getBoundingClientRect().top + element.clientTop;
        top = Math.max(top, edge);
        bottom = Math.min(bottom, edge + element.clientHeight);
      }
    }
    return { offset: top - start.getBoundingClientRect().top, height: Math.max(0, bottom - top) };
  },
  scrollBy(start, delta) {
    for (let element = start.parentElement; element; element = element.parentElement) {
      if (
        element.scrollHeight > element.clientHeight &&
        /auto|scroll/.test(getComputedStyle(element).overflowY)
      ) {
        element.scrollTop += delta;
        return;
      }
    }
    window.scrollBy(0, delta);
  },
};

/** Lets tests, which have no layout, say what is in view. */
export const ListViewportContext = createContext<ListViewport>(layoutViewport);

/** Entries rendered beyond each edge of the part in view, in rows. */
const overscanRows = 8;

interface Frame {
  /** First and last row in view, overscan included, before clamping to the list. */
  first: number;
  last: number;
  /** Distance from one row to the next, in pixels, and entries per row (a grid may set several). */
  pitch: number;
  columns: number;
}

export interface WindowedRowsOptions<T> {
  items: readonly T[];
  rowKey: (item: T) => string;
  /** Draws an entry; `index` is its place in `items`. */
  renderRow: (item: T, index: number) => ReactNode;
  /** The row pitch assumed until one has been measured, in pixels. */
  rowHeight: number;
  /** The key of an entry scrolled into view when the list first shows. */
  keepInView?: string;
}

/** The row key of a list whose entries are records with an id. */
export const idKey = (item: { id: string }) => item.id;

const isSpacer = (element: Element) => element.classList.contains("list-spacer");

/** The rows in view, without overscan. */
function rowsInView(view: ListView, pitch: number): { first: number; last: number } {
  const height = view.height > 0 ? view.height : window.innerHeight;
  return { first: Math.floor(view.offset / pitch), last: Math.ceil((view.offset + height) / pitch) };
}

/**
 * Whether the rendered rows still serve: they cover the rows in view with a margin of two rows
 * (or up to the list's ends) and are not far more. Otherwise the list draws afresh around the view;
 * so scrolling redraws every few rows, not at every row.
 */
function stillServes(frame: Frame, inView: { first: number; last: number }, rowCount: number): boolean {
  const first = Math.max(0, inView.first - 2);
  const last = Math.min(rowCount - 1, inView.last + 2);
  return (
    Math.max(0, frame.first) <= first &&
    Math.min(rowCount - 1, frame.last) >= last &&
    frame.last - frame.first <= inView.last - inView.first + 4 * overscanRows
  );
}

/**
 * Row pitch and entries per row, read from the rendered entries at the list's start: the pitch is
 * their mean height, so entries that are not all alike in height still give spacers of about the
 * right size. It is kept while it moves by less than a pixel, so that the list does not draw anew
 * for a rounding.
 */
function measureRows(start: Element, previous: Frame): Pick<Frame, "pitch" | "columns"> {
  const rects: DOMRect[] = [];
  let row: Element | null = isSpacer(start) ? start.nextElementSibling : start;
  for (; row && !isSpacer(row); row = row.nextElementSibling) rects.push(row.getBoundingClientRect());
  if (rects.length === 0) return previous;
  const columns = Math.max(1, rects.filter((rect) => rect.top === rects[0].top).length);
  const pitch = (rects[rects.length - 1].bottom - rects[0].top) / Math.ceil(rects.length / columns);
  if (!(pitch > 0)) return previous;
  return { pitch: Math.abs(pitch - previous.pitch) < 1 ? previous.pitch : pitch, columns };
}

/**
 * The entries of a long list that can be seen, plus a margin, between spacers that keep the list's
 * full height: scroll bar, scrolling and the page's layout stay those of the whole list. The page
 * puts the returned content into its own list element (which may hold other children before it,
 * such as a head row) and gives that element the returned ref, so every entry keeps the page's own
 * markup; at the list's top nothing but the entries is added. The focused entry and its neighbours
 * always stay rendered, so keyboard focus moves from entry to entry as before and the engine
 * scrolls it into view.
 */
export function useWindowedRows<T>({
  items,
  rowKey,
  renderRow,
  rowHeight,
  keepInView,
}: WindowedRowsOptions<T>): [RefObject<HTMLDivElement | null>, ReactNode] {
  const viewport = useContext(ListViewportContext);
  const listRef = useRef<HTMLDivElement>(null);
  const indexOf = (key: string | null | undefined) =>
    key === null || key === undefined ? -1 : items.findIndex((item) => rowKey(item) === key);
  const [frame, setFrame] = useState<Frame>(() => {
    const rows = Math.ceil(window.innerHeight / rowHeight);
    const first = Math.max(0, indexOf(keepInView) - Math.floor(rows / 2)) - overscanRows;
    return { first, last: first + rows + 2 * overscanRows, pitch: rowHeight, columns: 1 };
  });
  const [focusedKey, setFocusedKey] = useState<string | null>(null);

  const { pitch, columns } = frame;
  const rowCount = Math.ceil(items.length / columns);
  const first = Math.max(0, Math.min(frame.first, rowCount - 1));
  const last = Math.min(rowCount - 1, Math.max(frame.last, 0));
  // Rows to render in order: those in view, and the focused entry's row with its neighbours.
  const rows: number[] = [];
  for (let row = first; row <= last; row += 1) rows.push(row);
  const focusedIndex = indexOf(focusedKey);
  if (focusedIndex >= 0) {
    const focusedRow = Math.floor(focusedIndex / columns);
    for (let row = Math.max(0, focusedRow - 1); row <= Math.min(rowCount - 1, focusedRow + 1); row += 1) {
      if (row < first || row > last) rows.push(row);
    }
    rows.sort((a, b) => a - b);
  }

  const content: ReactNode[] = [];
  /** The keys of the rendered entries, in order. */
  const keys: string[] = [];
  const spacer = (key: string, rowsLeftOut: number) =>
    content.push(
      <div key={key} className="list-spacer" aria-hidden="true" style={{ height: rowsLeftOut * pitch }} />,
    );
  let next = 0;
  for (const row of rows) {
    if (row > next) spacer(next === 0 ? "start" : `gap-${row}`, row - next);
    for (let index = row * columns; index < Math.min(items.length, (row + 1) * columns); index += 1) {
      const key = rowKey(items[index]);
      keys.push(key);
      content.push(<Fragment key={key}>{renderRow(items[index], index)}</Fragment>);
    }
    next = row + 1;
  }
  if (rowCount > next) spacer("end", rowCount - next);

  // What the effects below do reads the list as the latest render drew it: its frame, its length
  // and its elements (the effect events always see that render).

  /** The list's own elements (spacers included), after whatever the page puts before the entries. */
  const ownElements = (list: Element): Element[] =>
    Array.from(list.children).slice(list.children.length - content.length);

  /** The list's first own element. */
  const startElement = (): Element | null => {
    const list = listRef.current;
    return list && content.length > 0 ? (ownElements(list)[0] ?? null) : null;
  };

  const update = useEffectEvent(() => {
    const start = startElement();
    if (!start) return;
    const measured = measureRows(start, frame);
    const inView = rowsInView(viewport.measure(start), measured.pitch);
    const rowCount = Math.ceil(items.length / measured.columns);
    if (measured.pitch !== pitch || measured.columns !== columns || !stillServes(frame, inView, rowCount)) {
      setFrame({ ...measured, first: inView.first - overscanRows, last: inView.last + overscanRows });
    }
  });

  // The selected entry is brought into view once, when the list first shows it; later the user's
  // scrolling decides.
  const bringIntoView = useEffectEvent(() => {
    const start = startElement();
    const keepIndex = indexOf(keepInView);
    if (start && keepIndex >= 0) {
      const measured = measureRows(start, frame);
      const view = viewport.measure(start);
      const top = Math.floor(keepIndex / measured.columns) * measured.pitch;
      const height = view.height > 0 ? view.height : window.innerHeight;
      if (top < view.offset || top + measured.pitch > view.offset + height) {
        viewport.scrollBy(start, top - view.offset - (height - measured.pitch) / 2);
      }
    }
  });

  /** The focus entered the list at `target`: that entry stays rendered while it holds the focus. */
  const focusEntered = useEffectEvent((list: Element, target: EventTarget | null) => {
    let entry = target as Element | null;
    while (entry && entry.parentElement !== list) entry = entry.parentElement;
    const position = ownElements(list)
      .filter((element) => !isSpacer(element))
      .indexOf(entry as Element);
    setFocusedKey(position >= 0 ? keys[position] : null);
  });

  // Both layout effects measure what the engine laid out (the rows drawn, the part in view) and set
  // the frame from it before the page is painted, which is what a layout effect is for.
  useLayoutEffect(() => {
    bringIntoView();
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the frame follows from the layout just measured
    update();
  }, []);

  // A new length can move the entries in view (and the engine may clamp the scroll position).
  // eslint-disable-next-line react-hooks/set-state-in-effect -- the frame follows from the layout just measured
  useLayoutEffect(() => update(), [items.length]);

  // A page may draw its list element only while there are entries.
  const hasEntries = items.length > 0;
  useEffect(() => {
    const list = listRef.current;
    if (!list) return;
    const onScrollOrResize = () => update();
    const onFocus = (event: FocusEvent) => focusEntered(list, event.target);
    const onBlur = (event: FocusEvent) => {
      if (!list.contains(event.relatedTarget as Node | null)) setFocusedKey(null);
    };
    // Scroll events do not bubble; capturing them on the window hears the list's own and the page's.
    const options = { capture: true, passive: true } as const;
    window.addEventListener("scroll", onScrollOrResize, options);
    window.addEventListener("resize", onScrollOrResize);
    list.addEventListener("focusin", onFocus);
    list.addEventListener("focusout", onBlur);
    return () => {
      window.removeEventListener("scroll", onScrollOrResize, options);
      window.removeEventListener("resize", onScrollOrResize);
      list.removeEventListener("focusin", onFocus);
      list.removeEventListener("focusout", onBlur);
    };
  }, [hasEntries]);

  return [listRef, content];
}
