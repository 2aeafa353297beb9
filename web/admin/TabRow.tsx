export interface TabRowProps<Key extends string> {
  /** The row's name for assistive technology. */
  label: string;
  tabs: readonly { key: Key; label: string }[];
  current: Key;
  onChoose: (key: Key) => void;
}

/** A `page-tabs` row of buttons; the current one is marked `active`. */
export function TabRow<Key extends string>({ label, tabs, current, onChoose }: TabRowProps<Key>) {
  return (
    <nav className="page-tabs" aria-label={label}>
      {tabs.map((entry) => (
        <button
          type="button"
          key={entry.key}
          className={entry.key === current ? "active" : undefined}
          aria-current={entry.key === current ? "true" : undefined}
          onClick={() => onChoose(entry.key)}
        >
          {entry.label}
        </button>
      ))}
    </nav>
  );
}
