/** Avatar text of a person: the upper-cased first characters of the first two words (at most two). */
export function initials(text: string): string {
  return text
    .split(/\s+/)
    .filter((word) => word !== "")
    .slice(0, 2)
    .map((word) => (Array.from(word)[0] ?? "").toUpperCase())
    .join("");
}
