import { describe, expect, it } from "vitest";
import { MalformedAnswerError } from "./errors";
import { listOf, record, type MemberRule } from "./shapes";

const name = { one: "Probe", many: "Proben" };

describe("member rules", () => {
  // rule, values read as given (value → reading), values refused
  it.each<[MemberRule, [unknown, unknown][], unknown[]]>([
    [
      "required",
      [
        ["", ""],
        ["a", "a"],
      ],
      [null, undefined, 1, {}],
    ],
    [
      "text",
      [
        ["a", "a"],
        [null, ""],
        [undefined, ""],
      ],
      [1, false, ["a"]],
    ],
    [
      "nullableText",
      [
        ["a", "a"],
        [null, null],
        [undefined, null],
      ],
      [1, {}],
    ],
    [
      "number",
      [
        [0, 0],
        [-1.5, -1.5],
      ],
      [null, "1", undefined],
    ],
    [
      "nullableNumber",
      [
        [3, 3],
        [null, null],
        [undefined, null],
      ],
      ["3", true],
    ],
    [
      "boolean",
      [
        [false, false],
        [true, true],
      ],
      [null, "true", 0],
    ],
    [
      "object",
      [
        [{}, {}],
        [{ a: 1 }, { a: 1 }],
      ],
      [null, [], "x"],
    ],
    [
      "textList",
      [
        [["a"], ["a"]],
        [null, []],
        [undefined, []],
      ],
      [["a", 1], "a", {}],
    ],
  ])("%s", (rule, readings, refused) => {
    const shape = record<{ member: unknown }>(name, { member: rule });
    for (const [value, reading] of readings) {
      expect(shape({ member: value, other: 1 })).toEqual({ member: reading, other: 1 });
    }
    for (const value of refused) {
      expect(() => shape({ member: value })).toThrow(
        new MalformedAnswerError("Die Antwort des Servers ist ungültig (Probe, Feld „member“)."),
      );
    }
  });
});

describe("records and lists", () => {
  const shape = record<{ id: string }>(name, { id: "required" });

  it("keeps the answer itself unchanged", () => {
    const answer = { id: "a", description: null };
    expect(shape(answer)).not.toBe(answer);
    expect(answer).toEqual({ id: "a", description: null });
  });

  it.each([
    [null, "erwartet: Probe"],
    ["ok", "erwartet: Probe"],
    [[{ id: "a" }], "erwartet: Probe"],
  ])("refuses %j as a record", (value, where) => {
    expect(() => shape(value)).toThrow(`Die Antwort des Servers ist ungültig (${where}).`);
  });

  it.each([
    [{ id: "a" }, "erwartet: Liste der Proben"],
    [[{ id: "a" }, null], "Proben, Eintrag 2"],
    [[{ id: "a" }, { id: 2 }], "Proben, Eintrag 2, Feld „id“"],
  ])("refuses %j as a list", (value, where) => {
    expect(() => listOf(shape)(value)).toThrow(`Die Antwort des Servers ist ungültig (${where}).`);
  });
});
