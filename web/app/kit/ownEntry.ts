/**
 * The entry a table holds under a key as its own member; undefined for any other key. The keys come
 * from the backend or the page, so names that every object inherits ("constructor", "toString",
 * "__proto__" and the like) must never read as entries: a plain index would answer a function or the
 * prototype object for them.
 */
export function ownEntry<K extends string, V>(
  table: Readonly<Partial<Record<K, V>>> | null | undefined,
  key: unknown,
): V | undefined {
  if (table === null || table === undefined || typeof key !== "string") return undefined;
  return Object.hasOwn(table, key) ? table[key as K] : undefined;
}
