import type { ReactNode } from "react";

export interface Choice<Key extends string> {
  key: Key;
  /** What the entry's button holds. */
  label: ReactNode;
  /** A class of the entry's own, beside `active`. */
  className?: string;
  title?: string;
}

export interface ChoiceRowProps<Key extends string> {
  /** `nav` for the navigation and the tab rows, `div` (the default) for filters. */
  element?: "nav" | "div";
  className?: string;
  /** The row's name for assistive technology. */
  label?: string;
  choices: readonly Choice<Key>[];
  /** The current entry; none is marked while it names none of them. */
  current: Key | undefined;
  /**
   * How assistive technology is told which entry is current: as the page shown (`page`, the main
   * navigation), or as the current one of its row (`true`, a tab or a filter).
   */
  currentKind?: "page" | "true";
  /** Called with the chosen entry's key; without it the buttons do nothing. */
  onChoose?: (key: Key) => void;
  /** Drawn before the entries: a caption. */
  children?: ReactNode;
}

/**
 * A row of buttons of which one is the current entry, marked with the class `active` for the eye and
 * with `aria-current` for assistive technology: the main navigation, the tab rows and the filters.
 */
export function ChoiceRow<Key extends string>({
  element: Row = "div",
  className,
  label,
  choices,
  current,
  currentKind = "true",
  onChoose,
  children,
}: ChoiceRowProps<Key>) {
  return (
    <Row className={className} aria-label={label}>
      {children}
      {choices.map((choice) => {
        const chosen = choice.key === current;
        const classes = chosen
          ? choice.className
            ? `${choice.className} active`
            : "active"
          : choice.className;
        return (
          <button
            type="button"
            key={choice.key}
            className={classes}
            title={choice.title}
            aria-current={chosen ? currentKind : undefined}
            onClick={onChoose ? () => onChoose(choice.key) : undefined}
          >
            {choice.label}
          </button>
        );
      })}
    </Row>
  );
}
