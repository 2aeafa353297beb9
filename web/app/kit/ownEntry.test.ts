import { describe, expect, it } from "vitest";
import { ownEntry } from "./ownEntry";

describe("ownEntry", () => {
  const table: Readonly<Record<string, string>> = { online: "Online", "cpu.usage_percent": "CPU" };

  it.each<[string, unknown, string | undefined]>([
    ["a key of the table", "online", "Online"],
    ["a dotted key", "cpu.usage_percent", "CPU"],
    ["an unknown key", "retired", undefined],
    ["the empty text", "", undefined],
    ["constructor", "constructor", undefined],
    ["toString", "toString", undefined],
    ["__proto__", "__proto__", undefined],
    ["hasOwnProperty", "hasOwnProperty", undefined],
    ["valueOf", "valueOf", undefined],
    ["a number", 1, undefined],
    ["nothing", undefined, undefined],
  ])("%s reads %j", (_case, key, expected) => {
    expect(ownEntry(table, key)).toBe(expected);
  });

  it("reads an own member named like an inherited one, as a parsed backend answer can hold it", () => {
    const answer = JSON.parse('{"__proto__": ["a"], "constructor": ["b"]}') as Record<string, string[]>;
    expect(ownEntry(answer, "__proto__")).toEqual(["a"]);
    expect(ownEntry(answer, "constructor")).toEqual(["b"]);
    expect(ownEntry(answer, "toString")).toBeUndefined();
  });

  it("reads nothing from a missing table", () => {
    expect(ownEntry(null, "online")).toBeUndefined();
    expect(ownEntry(undefined, "online")).toBeUndefined();
  });
});
