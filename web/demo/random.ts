// Random identifiers for records the demo mode builds locally. The browser deployment may be served
// outside a secure context, where `crypto.randomUUID` does not exist; `crypto.getRandomValues` is
// available everywhere, so version-4 UUIDs are assembled from it when needed.

export type RandomSource = Pick<Crypto, "getRandomValues"> & { randomUUID?: () => string };

function defaultSource(): RandomSource {
  return globalThis.crypto;
}

/** Fills a fresh byte array of the given length from the cryptographic random source. */
export function randomBytes(length: number, source: RandomSource = defaultSource()): Uint8Array {
  const bytes = new Uint8Array(length);
  source.getRandomValues(bytes);
  return bytes;
}

/** A new random UUID of version 4 (RFC 9562), lower-case, in the 8-4-4-4-12 form. */
export function randomUuid(source: RandomSource = defaultSource()): string {
  if (typeof source.randomUUID === "function") return source.randomUUID();
  const bytes = randomBytes(16, source);
  bytes[6] = (bytes[6] & 0x0f) | 0x40; // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80; // variant 10xx
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
