import { afterEach, describe, expect, it, vi } from "vitest";
import { drawsNothing, trimInvisible, trimInvisibleEnd } from "./visibleText";

const flag = "\u{1f1e9}\u{1f1ea}";

describe("trimInvisible and trimInvisibleEnd", () => {
  // Where the first and the last visible code point sit inside a cluster, the cluster stays whole.
  it.each([
    ["blanks around a word", "  Wort \u200b", "Wort", "  Wort"],
    ["nothing visible", " \u200b\u3164\u2800\ufeff ", "", ""],
    [
      "a surrogate pair first and last",
      "\u2800\u{1f4c4} Bericht \u{1f4c4}\u2800",
      "\u{1f4c4} Bericht \u{1f4c4}",
      "\u2800\u{1f4c4} Bericht \u{1f4c4}",
    ],
    ["a flag at each end", `\u200b${flag}x${flag}\u200b`, `${flag}x${flag}`, `\u200b${flag}x${flag}`],
    // An Arabic number sign (a format character) joins the digit after it.
    ["a number sign before a digit", " \u06005 ", "\u06005", " \u06005"],
    // A combining accent after a blank is drawn, on the blank.
    ["an accent on a blank", " \u0301a", " \u0301a", " \u0301a"],
    [
      "a variation selector after the last letter",
      "Stern\u2b50\ufe0f \u200b",
      "Stern\u2b50\ufe0f",
      "Stern\u2b50\ufe0f",
    ],
  ])("keep %s", (_case, text, trimmed, trimmedEnd) => {
    expect(trimInvisible(text)).toBe(trimmed);
    expect(trimInvisibleEnd(text)).toBe(trimmedEnd);
    expect(drawsNothing(text)).toBe(trimmed === "");
  });
});

describe("the work asked of the segmenter", () => {
  const Segmenter = Intl.Segmenter;
  let work = 0;

  /**
   * A segmenter that counts what it is asked, priced as Chromium's engine answers: handing a text over
   * costs its length, each cluster of a walk its length, and `containing(i)` walks from the start to i.
   */
  class PricedSegmenter extends Segmenter {
    segment(text: string): Intl.Segments {
      const segments = super.segment(text);
      work += text.length;
      return {
        containing(index = 0) {
          work += index + 1;
          return segments.containing(index);
        },
        *[Symbol.iterator](): Generator<Intl.SegmentData, undefined> {
          for (const segment of segments) {
            work += segment.segment.length;
            yield segment;
          }
        },
      };
    }
  }

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it.each([
    ["trailing blanks", (n: number) => "Grund" + " ".repeat(n)],
    ["leading blanks", (n: number) => " ".repeat(n) + "Grund"],
    ["zero-width spaces at both ends", (n: number) => "\u200b".repeat(n) + "Grund" + "\u200b".repeat(n)],
  ])("stays in proportion to the text's length with many thousand %s", async (_case, textOf) => {
    vi.stubGlobal("Intl", Object.assign(Object.create(Intl) as typeof Intl, { Segmenter: PricedSegmenter }));
    vi.resetModules();
    const fresh = await import("./visibleText");
    for (const n of [1_000, 16_000]) {
      const text = textOf(n);
      work = 0;
      expect(fresh.trimInvisible(text)).toBe("Grund");
      expect(fresh.trimInvisibleEnd(text).endsWith("Grund")).toBe(true);
      expect(work).toBeGreaterThan(0);
      expect(work).toBeLessThanOrEqual(4 * text.length);
    }
  });
});
