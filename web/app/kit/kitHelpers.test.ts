import { describe, expect, it } from "vitest";
import { initials } from "./initials";
import { platformLabel } from "./platformLabel";

describe("initials", () => {
  it.each([
    ["  Mara   van  Delden ", "MV"],
    ["lena", "L"],
    ["", ""],
    ["   ", ""],
    ["élodie\tbrandt", "ÉB"],
  ])("%j gives %j", (text, expected) => {
    expect(initials(text)).toBe(expected);
  });
});

describe("platformLabel", () => {
  it.each([
    ["windows", "Windows"],
    ["macos", "macOS"],
    ["linux", "Linux"],
    ["freebsd", ""],
    ["toString", ""],
  ])("%j is labelled %j", (platform, expected) => {
    expect(platformLabel(platform)).toBe(expected);
  });
});
