// Texts as a reader sees them. Blanks and format characters (Unicode category Cf: zero-width spaces,
// the byte-order mark, bidirectional controls) take no room on screen, so a reason made of them looks
// empty. Joiners and non-joiners are format characters too, but they spell words ("گزارش‌ها") and
// emoji ("👨‍👩‍👧"), and tag characters spell flags: the text is therefore judged by whole
// user-perceived characters, never by its code points one at a time.

const invisible = /^[\s\p{Cf}]+$/u;

/** Bidirectional controls: they can make a text read differently from the characters it holds. */
const directionControls = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;

let graphemes: Intl.Segmenter | undefined;

/**
 * The text without the user-perceived characters (grapheme clusters) at either end that are made
 * only of blanks and format characters. A cluster with a visible base, a flag or a joined emoji say,
 * is kept whole, its joiners and tag characters included.
 */
export function trimInvisible(text: string): string {
  graphemes ??= new Intl.Segmenter("de", { granularity: "grapheme" });
  const clusters = graphemes.segment(text);
  let start = text.length;
  for (const { segment, index } of clusters) {
    if (!invisible.test(segment)) {
      start = index;
      break;
    }
  }
  // From the end backwards, one cluster at a time, so that a long text is not walked twice.
  let end = text.length;
  while (end > start) {
    const last = clusters.containing(end - 1)!;
    if (!invisible.test(last.segment)) break;
    end = last.index;
  }
  return start === 0 && end === text.length ? text : text.slice(start, end);
}

/** The text without bidirectional controls; every other character stays where it is. */
export function withoutDirectionControls(text: string): string {
  return text.replace(directionControls, "");
}
