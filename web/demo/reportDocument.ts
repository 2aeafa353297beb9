// The demo mode has no server to render report documents, so it writes a small one-page PDF itself:
// the report's title in 20-point Helvetica and a fixed second line below it on an A4 page. The file is
// produced by a fixed text template (no compression, no embedded font), which keeps it byte-for-byte
// reproducible: the same title always gives the same bytes.

const LF = "\n";

/** Escapes a text for a PDF literal string: backslashes first, then both parentheses. */
export function escapePdfText(text: string): string {
  return text.replace(/\\/g, "\\\\").replace(/\(/g, "\\(").replace(/\)/g, "\\)");
}

/**
 * Reduces a title to printable ASCII: letters with diacritics keep their base letter, everything else
 * outside U+0020..U+007E (combining marks, "ß", typographic dashes and quotes, control characters and
 * line breaks) is dropped.
 */
function asciiTitle(title: string): string {
  return title.normalize("NFKD").replace(/[^\x20-\x7e]/g, "");
}

function contentStream(title: string): string {
  return (
    "BT /F1 20 Tf 72 760 Td (" +
    escapePdfText(asciiTitle(title)) +
    ") Tj 0 -32 Td /F1 11 Tf (Tessaline demo report) Tj ET"
  );
}

function objectBodies(title: string): string[] {
  const content = contentStream(title);
  // Every character of the content is ASCII, so its length in characters is its length in bytes.
  return [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    `<< /Length ${content.length} >>${LF}stream${LF}${content}${LF}endstream`,
  ];
}

function xrefEntry(offset: number, generation: string, kind: "f" | "n"): string {
  return `${String(offset).padStart(10, "0")} ${generation} ${kind} ${LF}`;
}

/** Writes the demo report document for a title and returns its bytes. */
export function buildDemoReportPdf(title: string): Uint8Array {
  let text = `%PDF-1.4${LF}`;
  const offsets: number[] = [];
  objectBodies(title).forEach((body, index) => {
    offsets.push(text.length);
    text += `${index + 1} 0 obj${LF}${body}${LF}endobj${LF}`;
  });

  const xrefOffset = text.length;
  text += `xref${LF}0 ${offsets.length + 1}${LF}`;
  text += xrefEntry(0, "65535", "f");
  for (const offset of offsets) text += xrefEntry(offset, "00000", "n");
  text += `trailer${LF}<< /Size ${offsets.length + 1} /Root 1 0 R >>${LF}`;
  text += `startxref${LF}${xrefOffset}${LF}%%EOF${LF}`;

  // The text is pure ASCII, so its UTF-8 encoding is one byte per character.
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return bytes;
}
