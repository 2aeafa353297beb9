export interface BrandMarkProps {
  /** The big form of the sign-in and set-up screens. */
  large?: boolean;
}

/** The brand mark: three upright bars of different heights, drawn by the stylesheet. */
export function BrandMark({ large = false }: BrandMarkProps) {
  return (
    <div className={large ? "brand-mark large" : "brand-mark"} aria-hidden="true">
      <span />
      <span />
      <span />
    </div>
  );
}
