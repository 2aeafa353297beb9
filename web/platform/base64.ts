// Bytes inside a bridge message's JSON text (an HTTP request's body, and answers where the shell has
// no byte channel) travel as standard Base64 with padding.

const chunkSize = 0x8000;
const paddedBase64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

export function encodeBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += chunkSize) {
    binary += String.fromCharCode(...bytes.subarray(start, start + chunkSize));
  }
  return btoa(binary);
}

/** Decodes padded standard Base64; any other text (unpadded, URL alphabet, blanks) is refused. */
export function decodeBase64(text: string): Uint8Array {
  if (!paddedBase64.test(text)) throw new Error("Die Daten sind kein gültiger Base64-Text.");
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}
