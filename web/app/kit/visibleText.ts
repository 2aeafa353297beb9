// Texts as a reader sees them. Blanks, format characters (Unicode category Cf: zero-width spaces, the
// byte-order mark, bidirectional controls), the other code points that fonts draw as nothing (the
// Hangul fillers, variation selectors: Default_Ignorable_Code_Point) and the blank Braille pattern take
// no visible shape, so a reason made of them looks empty. Joiners and non-joiners are format
// characters too, but they spell words ("گزارش‌ها") and emoji ("👨‍👩‍👧"), and tag characters spell
// flags: the text is therefore judged by whole user-perceived characters (grapheme clusters), never by
// its code points one at a time.

const invisibleCharacter = /[\s\p{Cf}\p{Default_Ignorable_Code_Point}\u2800]/u;

/** Bidirectional controls: they can make a text read differently from the characters it holds. */
const directionControls = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;

let segmenter: Intl.Segmenter | undefined;

/** The text's user-perceived characters. */
export function graphemes(text: string): Intl.Segments {
  segmenter ??= new Intl.Segmenter("de", { granularity: "grapheme" });
  return segmenter.segment(text);
}

/** Where the first and the last visible code point of the text start; null when it has none. */
function visibleCodePoints(text: string): { first: number; last: number } | null {
  let first = -1;
  let last = -1;
  let index = 0;
  for (const character of text) {
    if (!invisibleCharacter.test(character)) {
      if (first < 0) first = index;
      last = index;
    }
    index += character.length;
  }
  return first < 0 ? null : { first, last };
}

/**
 * Where the cluster that holds the visible code point at `last` ends. Whether a break falls before an
 * invisible code point depends on that code point and the one before it only (the rules that look
 * further back all end in a visible one), so the text from `last` on is segmented on its own: the
 * segmenter is asked once, and never about positions far into a long text.
 */
function clusterEnd(text: string, last: number): number {
  return last + graphemes(text.slice(last)).containing(0)!.segment.length;
}

/** Where the cluster that holds the visible code point at `first` starts (see `clusterEnd`). */
function clusterStart(text: string, first: number): number {
  const head = text.slice(0, first + (text.codePointAt(first)! > 0xffff ? 2 : 1));
  return graphemes(head).containing(head.length - 1)!.index;
}

/** Whether no code point of the text draws a visible shape. */
export function drawsNothing(text: string): boolean {
  return visibleCodePoints(text) === null;
}

/**
 * The text without the user-perceived characters at either end that are made only of invisible code
 * points. A cluster with a visible base, a flag or a joined emoji say, is kept whole, its joiners and
 * tag characters included. Takes time in proportion to the text's length.
 */
export function trimInvisible(text: string): string {
  const visible = visibleCodePoints(text);
  if (!visible) return "";
  const start = clusterStart(text, visible.first);
  const end = clusterEnd(text, visible.last);
  return start === 0 && end === text.length ? text : text.slice(start, end);
}

/** The text without the invisible user-perceived characters at its end (see `trimInvisible`). */
export function trimInvisibleEnd(text: string): string {
  const visible = visibleCodePoints(text);
  return visible ? text.slice(0, clusterEnd(text, visible.last)) : "";
}

/** The text without bidirectional controls; every other character stays where it is. */
export function withoutDirectionControls(text: string): string {
  return text.replace(directionControls, "");
}
