import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { buildDemoReportPdf, escapePdfText } from "./reportDocument";

const text = (bytes: Uint8Array) => String.fromCharCode(...bytes);

// The document for the default device report title, written out line by line.
const defaultDeviceDocument = [
  "%PDF-1.4",
  "1 0 obj",
  "<< /Type /Catalog /Pages 2 0 R >>",
  "endobj",
  "2 0 obj",
  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  "endobj",
  "3 0 obj",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
  "endobj",
  "4 0 obj",
  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  "endobj",
  "5 0 obj",
  "<< /Length 100 >>",
  "stream",
  "BT /F1 20 Tf 72 760 Td (Tessaline Geratebericht) Tj 0 -32 Td /F1 11 Tf (Tessaline demo report) Tj ET",
  "endstream",
  "endobj",
  "xref",
  "0 6",
  "0000000000 65535 f ",
  "0000000009 00000 n ",
  "0000000058 00000 n ",
  "0000000115 00000 n ",
  "0000000241 00000 n ",
  "0000000311 00000 n ",
  "trailer",
  "<< /Size 6 /Root 1 0 R >>",
  "startxref",
  "462",
  "%%EOF",
  "",
].join("\n");

const parenthesesTitle = "Straße (Nord) \\ Süd";

const cases = [
  {
    name: "default device title",
    title: "Tessaline Gerätebericht",
    shown: "Tessaline Geratebericht",
    length: 100,
    xref: 462,
    size: 645,
  },
  {
    name: "stored device report",
    title: "Mac Studio – Wochenbericht",
    shown: "Mac Studio  Wochenbericht",
    length: 102,
    xref: 464,
    size: 647,
  },
  {
    name: "stored events report",
    title: "Wöchentliche Ereignisübersicht",
    shown: "Wochentliche Ereignisubersicht",
    length: 107,
    xref: 469,
    size: 652,
  },
  {
    name: "parentheses and a backslash",
    title: parenthesesTitle,
    shown: "Strae \\(Nord\\) \\\\ Sud",
    length: 98,
    xref: 459,
    size: 642,
  },
  { name: "empty title", title: "", shown: "", length: 77, xref: 438, size: 621 },
  { name: "title that vanishes entirely", title: "–„“ß\r\n", shown: "", length: 77, xref: 438, size: 621 },
];

describe("buildDemoReportPdf", () => {
  it("writes the default device report byte for byte", () => {
    expect(text(buildDemoReportPdf("Tessaline Gerätebericht"))).toBe(defaultDeviceDocument);
  });

  it.each(cases)("$name: content line, length, cross-reference position and size", (c) => {
    const bytes = buildDemoReportPdf(c.title);
    const doc = text(bytes);
    expect(bytes.length).toBe(c.size);
    expect(doc).toContain(`<< /Length ${c.length} >>\nstream\n`);
    expect(doc).toContain(
      `\nBT /F1 20 Tf 72 760 Td (${c.shown}) Tj 0 -32 Td /F1 11 Tf (Tessaline demo report) Tj ET\nendstream\n`,
    );
    expect(doc.endsWith(`startxref\n${c.xref}\n%%EOF\n`)).toBe(true);
    expect(doc.slice(c.xref, c.xref + 5)).toBe("xref\n");
  });

  it.each(cases)("$name: every cross-reference entry points at its object", (c) => {
    const doc = text(buildDemoReportPdf(c.title));
    const xref = Number(/startxref\n(\d+)\n/.exec(doc)![1]);
    const table = doc.slice(xref).split("trailer\n")[0];
    expect(table.startsWith("xref\n0 6\n")).toBe(true);
    const entries = table.slice("xref\n0 6\n".length);
    expect(entries.length).toBe(6 * 20);
    expect(entries.slice(0, 20)).toBe("0000000000 65535 f \n");
    for (let n = 1; n <= 5; n += 1) {
      const entry = entries.slice(n * 20, n * 20 + 20);
      expect(entry).toMatch(/^\d{10} 00000 n \n$/);
      const offset = Number(entry.slice(0, 10));
      expect(doc.slice(offset, offset + `${n} 0 obj\n`.length)).toBe(`${n} 0 obj\n`);
    }
  });

  it("uses LF line ends and printable ASCII only, whatever the title holds", () => {
    const bytes = buildDemoReportPdf("Zeile\r\neins\ttab\u0000 – „Zitat“ 😀 ﬁ ①");
    for (const byte of bytes) {
      expect(byte === 10 || (byte >= 0x20 && byte <= 0x7e)).toBe(true);
    }
    expect(bytes.includes(13)).toBe(false);
    // Compatibility characters decompose to their ASCII form; the rest vanishes.
    expect(text(bytes)).toContain("(Zeileeinstab  Zitat  fi 1) Tj");
  });

  it("keeps a long title whole and gives the same bytes for the same title", () => {
    const title = "Bericht ".repeat(40).trim();
    expect(text(buildDemoReportPdf(title))).toContain(`(${title})`);
    expect(buildDemoReportPdf(title)).toEqual(buildDemoReportPdf(title));
  });
});

describe("escapePdfText", () => {
  it.each([
    ["plain", "plain"],
    ["a(b)c", "a\\(b\\)c"],
    ["back\\slash", "back\\\\slash"],
    ["\\(", "\\\\\\("],
    ["", ""],
  ])("%s", (input, expected) => {
    expect(escapePdfText(input)).toBe(expected);
  });
});

describe("demo report documents in a PDF reader", () => {
  const dir = mkdtempSync(join(tmpdir(), "tessaline-demo-pdf-"));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  it.each(cases)("$name passes qpdf, renders and reads back its text", (c) => {
    const file = join(dir, `${c.size}-${cases.indexOf(c)}.pdf`);
    writeFileSync(file, buildDemoReportPdf(c.title));

    // qpdf exits non-zero on any structural error and prints warnings for repaired damage.
    const check = execFileSync("qpdf", ["--check", file], { encoding: "utf8" });
    expect(check).toContain("No syntax or stream encoding errors found");
    expect(check).not.toMatch(/WARNING/i);

    const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
    expect(info).toMatch(/^Pages:\s+1$/m);
    expect(info).toMatch(/^Page size:\s+595 x 842 pts \(A4\)$/m);
    expect(info).toMatch(/^PDF version:\s+1\.4$/m);

    execFileSync("pdftoppm", [
      "-png",
      "-r",
      "40",
      "-singlefile",
      file,
      join(dir, `page-${cases.indexOf(c)}`),
    ]);
    const png = readFileSync(join(dir, `page-${cases.indexOf(c)}.png`));
    expect(png.subarray(1, 4).toString("ascii")).toBe("PNG");
    expect(statSync(join(dir, `page-${cases.indexOf(c)}.png`)).size).toBeGreaterThan(0);

    const shown = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
    expect(shown).toContain("Tessaline demo report");
    // The reader shows the title's words as written, escapes undone.
    const words = c.shown.replace(/\\(.)/g, "$1").split(/\s+/).filter(Boolean);
    for (const word of words) expect(shown).toContain(word);
  });
});
