// @ts-check
// A small PDF 1.4 writer for the report downloads of the fake backend: one A4 page, the two standard
// Helvetica faces in WinAnsi encoding, an uncompressed content stream and an exact cross-reference
// table, so that `qpdf --check` and every viewer accept the file.

/**
 * @typedef {object} ReportDocument
 * @property {string} title
 * @property {string} subtitle
 * @property {Array<[string, string]>} rows label and value pairs, printed as a two-column table
 * @property {string[]} [notes] paragraphs below the table
 * @property {Date} createdAt
 */

/** WinAnsi code points beyond Latin-1 that our texts use. */
const winAnsiExtras = new Map([
  ["€", 0x80],
  ["‚", 0x82],
  ["„", 0x84],
  ["…", 0x85],
  ["‘", 0x91],
  ["’", 0x92],
  ["“", 0x93],
  ["”", 0x94],
  ["•", 0x95],
  ["–", 0x96],
  ["—", 0x97],
]);

/**
 * Encodes text as a PDF literal string in WinAnsi encoding (as a latin1 "binary" string).
 * @param {string} text
 */
function literal(text) {
  let out = "(";
  for (const ch of text) {
    const cp = /** @type {number} */ (ch.codePointAt(0));
    let byte = winAnsiExtras.get(ch) ?? (cp >= 0x20 && cp <= 0xff && (cp < 0x7f || cp >= 0xa0) ? cp : -1);
    if (ch === "→") {
      out += "->";
      continue;
    }
    if (byte < 0) byte = 0x3f; // "?"
    const c = String.fromCharCode(byte);
    out += c === "(" || c === ")" || c === "\\" ? "\\" + c : c;
  }
  return out + ")";
}

/**
 * Encodes text for the document information dictionary (UTF-16BE with byte-order mark).
 * @param {string} text
 */
function infoString(text) {
  let hex = "FEFF";
  for (let i = 0; i < text.length; i += 1) hex += text.charCodeAt(i).toString(16).padStart(4, "0");
  return `<${hex.toUpperCase()}>`;
}

/** @param {Date} date */
function pdfDate(date) {
  const p = (/** @type {number} */ n) => String(n).padStart(2, "0");
  return (
    `D:${date.getUTCFullYear()}${p(date.getUTCMonth() + 1)}${p(date.getUTCDate())}` +
    `${p(date.getUTCHours())}${p(date.getUTCMinutes())}${p(date.getUTCSeconds())}Z`
  );
}

/**
 * Lays out the page's content stream.
 * @param {ReportDocument} doc
 */
function pageContent(doc) {
  const ops = [];
  // Header band.
  ops.push("0.11 0.23 0.36 rg 0 772 595 70 re f");
  ops.push("BT 1 1 1 rg /F2 20 Tf 48 800 Td " + literal(doc.title) + " Tj ET");
  ops.push("BT 0.85 0.9 0.95 rg /F1 10 Tf 48 782 Td " + literal(doc.subtitle) + " Tj ET");
  let y = 735;
  ops.push("0.2 0.2 0.2 rg");
  for (const [label, value] of doc.rows) {
    ops.push(`BT /F2 10 Tf 48 ${y} Td ${literal(label)} Tj ET`);
    ops.push(`BT /F1 10 Tf 220 ${y} Td ${literal(value)} Tj ET`);
    ops.push(`0.85 0.87 0.9 RG 0.5 w 48 ${y - 6} m 547 ${y - 6} l S`);
    y -= 22;
  }
  y -= 10;
  for (const note of doc.notes ?? []) {
    ops.push(`BT /F1 9 Tf 48 ${y} Td ${literal(note)} Tj ET`);
    y -= 14;
  }
  ops.push(`BT 0.45 0.45 0.45 rg /F1 8 Tf 48 40 Td ${literal("Tessaline Control · Testbericht")} Tj ET`);
  return ops.join("\n") + "\n";
}

/**
 * Writes the document and returns its bytes.
 * @param {ReportDocument} doc
 * @returns {Buffer}
 */
export function buildReportPdf(doc) {
  const content = pageContent(doc);
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " +
      "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
    `<< /Length ${Buffer.byteLength(content, "latin1")} >>\nstream\n${content}endstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
    `<< /Title ${infoString(doc.title)} /Producer (Tessaline fake backend) ` +
      `/CreationDate (${pdfDate(doc.createdAt)}) >>`,
  ];
  let out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  const offsets = [];
  for (let i = 0; i < objects.length; i += 1) {
    offsets.push(Buffer.byteLength(out, "latin1"));
    out += `${i + 1} 0 obj\n${objects[i]}\nendobj\n`;
  }
  const xref = Buffer.byteLength(out, "latin1");
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R /Info ${objects.length} 0 R >>\n`;
  out += `startxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}
