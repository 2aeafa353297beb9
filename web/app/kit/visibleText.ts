// Texts as a reader sees them. Format characters (Unicode category Cf: zero-width spaces and joiners,
// bidirectional controls, the byte-order mark) take no room on screen, so a reason made of them
// looks empty, and a file name holding them can read differently from the name it has.

const invisible = /^[\s\p{Cf}]$/u;
const formatCharacters = /\p{Cf}/gu;

/** The text without blanks and format characters at either end. */
export function trimInvisible(text: string): string {
  // A walk over the code points, not one pattern with an anchored end: that would take quadratic
  // time over a long text with many blanks inside it.
  const characters = Array.from(text);
  let start = 0;
  let end = characters.length;
  while (start < end && invisible.test(characters[start])) start += 1;
  while (end > start && invisible.test(characters[end - 1])) end -= 1;
  return start === 0 && end === characters.length ? text : characters.slice(start, end).join("");
}

/** The text without any format character. */
export function withoutFormatCharacters(text: string): string {
  return text.replace(formatCharacters, "");
}
