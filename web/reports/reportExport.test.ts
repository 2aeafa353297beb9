import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeCommand } from "../platform/testing/fakeBridge";
import {
  fallbackReportFileName,
  objectUrlLifetimeMs,
  safeReportFileName,
  savePdf,
  shareTitle,
  sharePdf,
} from "./reportExport";

const bytes = new Uint8Array([37, 80, 68, 70, 45, 49, 46, 52, 10, 0, 255]);
const dialogOptions = (name: string) => ({
  defaultPath: name,
  filters: [{ name: "PDF-Dokument", extensions: ["pdf"] }],
});

/** The bytes of a blob (jsdom's Blob has no arrayBuffer()). */
function blobBytes(blob: Blob): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

interface Download {
  href: string;
  name: string;
  blob: Blob;
}

/** Records the links the browser path clicks, with the document behind each object address. */
function watchDownloads() {
  const downloads: Download[] = [];
  const blobs = new Map<string, Blob>();
  let next = 0;
  const create = vi.fn((blob: Blob) => {
    const href = `blob:test/${++next}`;
    blobs.set(href, blob);
    return href;
  });
  const revoke = vi.fn();
  URL.createObjectURL = create;
  URL.revokeObjectURL = revoke;
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push({ href: this.href, name: this.download, blob: blobs.get(this.href)! });
  });
  return { downloads, revoke };
}

function shareInterface(share: (data: ShareData) => Promise<void>, canShare?: (data: ShareData) => boolean) {
  const shareSpy = vi.fn(share);
  Object.defineProperty(navigator, "share", { value: shareSpy, configurable: true });
  if (canShare) Object.defineProperty(navigator, "canShare", { value: vi.fn(canShare), configurable: true });
  return shareSpy;
}

function desktop(commands: Record<string, FakeCommand>) {
  return installFakeBridge(commands);
}

beforeEach(() => {
  delete window.__TESSALINE_BRIDGE__;
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete window.__TESSALINE_BRIDGE__;
  delete (navigator as { share?: unknown }).share;
  delete (navigator as { canShare?: unknown }).canShare;
});

describe("file names", () => {
  it.each([
    ["bericht.pdf", "bericht.pdf"],
    ["../../x.pdf", "x.pdf"],
    ["/etc/cron.d/job.pdf", "job.pdf"],
    ["a/b", "b.pdf"],
    ["a\\b", "b.pdf"],
    ["C:\\Users\\ada\\..\\r.pdf", "r.pdf"],
    ["Systembericht", "Systembericht.pdf"],
    ["SYSTEM.PDF", "SYSTEM.PDF"],
    ["bericht.pdf.txt", "bericht.pdf.txt.pdf"],
    ["zeile\nneu\u0000.pdf", "zeileneu.pdf"],
    ["", fallbackReportFileName],
    ["   ", fallbackReportFileName],
    ["ordner/", fallbackReportFileName],
    ["..", fallbackReportFileName],
    ["a/.", fallbackReportFileName],
    // Direction controls go: a right-to-left override would show "fdp.exe" as "exe.pdf".
    ["bericht\u202efdp.exe", "berichtfdp.exe.pdf"],
    ["\u2066bericht\u2069.pdf", "bericht.pdf"],
    ["\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069r.pdf", "r.pdf"],
    // Every other format character stays where it is: joiners and non-joiners spell words and emoji.
    [
      "\u06af\u0632\u0627\u0631\u0634\u200c\u0647\u0627.pdf",
      "\u06af\u0632\u0627\u0631\u0634\u200c\u0647\u0627.pdf",
    ],
    ["Team \u{1f468}\u200d\u{1f469}\u200d\u{1f467}.pdf", "Team \u{1f468}\u200d\u{1f469}\u200d\u{1f467}.pdf"],
    ["Kon\u200dtrolle", "Kon\u200dtrolle.pdf"],
    ["\u202dq1\u2066\u200b-\u2069bericht\ufeff.pdf", "q1\u200b-bericht\ufeff.pdf"],
    ["c1\u0085steuer\u009b.pdf", "c1steuer.pdf"],
    // What draws nothing at the end goes before the ending is looked for, whole characters at a time.
    ["bericht.pdf\u200b", "bericht.pdf"],
    ["bericht.pdf\ufeff", "bericht.pdf"],
    ["bericht.PDF \u3164\u2800", "bericht.PDF"],
    ["bericht\u200b", "bericht.pdf"],
    [
      "England \u{1f3f4}\u{e0067}\u{e0062}\u{e0065}\u{e006e}\u{e0067}\u{e007f}",
      "England \u{1f3f4}\u{e0067}\u{e0062}\u{e0065}\u{e006e}\u{e0067}\u{e007f}.pdf",
    ],
    // Nothing before the ending would be a hidden file.
    [".pdf", fallbackReportFileName],
    [".PDF", fallbackReportFileName],
    [" .pdf", fallbackReportFileName],
    ["..pdf", fallbackReportFileName],
    ["\u200b.pdf", fallbackReportFileName],
    ["\u3164\u2800.pdf", fallbackReportFileName],
  ])("the backend's %j is offered as %j", (given, offered) => {
    expect(safeReportFileName(given)).toBe(offered);
    // Reducing again changes nothing, so the share fallback offers the same name.
    expect(safeReportFileName(offered)).toBe(offered);
  });

  const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

  it.each([
    ["300 letters", "a".repeat(300) + ".pdf", "a".repeat(251) + ".pdf"],
    ["300 letters without the ending", "b".repeat(300), "b".repeat(251) + ".pdf"],
    ["an upper-case ending", "c".repeat(300) + ".PDF", "c".repeat(251) + ".PDF"],
    // Two bytes each: 125 of them fill 250 bytes, a 126th would make 252.
    ["umlauts", "ä".repeat(200) + ".pdf", "ä".repeat(125) + ".pdf"],
    // Four bytes and a surrogate pair each: 62 fill 248 bytes.
    ["emoji", "📄".repeat(100) + ".pdf", "📄".repeat(62) + ".pdf"],
    ["a name cut among three-byte characters", "x" + "€".repeat(100) + ".pdf", "x" + "€".repeat(83) + ".pdf"],
    // The cut falls between user-perceived characters only. A non-joiner belongs to the letter before
    // it: the 250th letter with it would make 253 of the 251 bytes before the ending.
    ["a name cut at a non-joiner", "a".repeat(250) + "\u200cb.pdf", "a".repeat(249) + ".pdf"],
    [
      "a name cut inside a joined emoji",
      "e".repeat(240) + "\u{1f468}\u200d\u{1f469}\u200d\u{1f467}.pdf",
      "e".repeat(240) + ".pdf",
    ],
    // A code point cut would keep the man and his joiner (251 bytes), invisible before the ending.
    ["a name cut after a joiner", "e".repeat(244) + "\u{1f468}\u200d\u{1f469}.pdf", "e".repeat(244) + ".pdf"],
    // ... or one of the flag's two regional indicators, or the letter without its accent.
    ["a name cut inside a flag", "f".repeat(247) + "\u{1f1e9}\u{1f1ea}.pdf", "f".repeat(247) + ".pdf"],
    ["a name cut at a combining accent", "g".repeat(250) + "e\u0301.pdf", "g".repeat(250) + ".pdf"],
    ["a name whose accent fits", "g".repeat(248) + "e\u0301.pdf", "g".repeat(248) + "e\u0301.pdf"],
    ["exactly 255 bytes", "d".repeat(251) + ".pdf", "d".repeat(251) + ".pdf"],
  ])("caps %s at 255 bytes of UTF-8, the ending kept", (_case, given, offered) => {
    const name = safeReportFileName(given);
    expect(name).toBe(offered);
    expect(utf8Bytes(name)).toBeLessThanOrEqual(255);
    expect(name).not.toMatch(/\p{Cs}/u);
    expect(safeReportFileName(name)).toBe(name);
  });

  it("is a bare German name when nothing usable is left", () => {
    expect(fallbackReportFileName).toBe("Tessaline-Bericht.pdf");
  });

  it.each([
    ["Bericht.pdf", "Bericht"],
    ["X.PDF", "X"],
    ["a.pdf.pdf", "a.pdf"],
    ["ohne-endung", "ohne-endung"],
  ])("the share title of %j is %j", (name, title) => {
    expect(shareTitle(name)).toBe(title);
  });
});

describe("savePdf in the desktop shell", () => {
  it("writes exactly the path the dialog answered, with the reduced default name", async () => {
    const bridge = desktop({
      "plugin:dialog|save": () => "/home/ada/Dokumente/Wahl.pdf",
      "plugin:fs|write_file": () => null,
    });
    await expect(savePdf("../../x.pdf", bytes)).resolves.toBe(true);
    expect(bridge.calls).toEqual([
      ["plugin:dialog|save", dialogOptions("x.pdf")],
      ["plugin:fs|write_file", { path: "/home/ada/Dokumente/Wahl.pdf", data: bytes }],
    ]);
  });

  it("writes nothing when the dialog is dismissed", async () => {
    const bridge = desktop({ "plugin:dialog|save": () => null, "plugin:fs|write_file": () => null });
    await expect(savePdf("bericht.pdf", bytes)).resolves.toBe(false);
    expect(bridge.calls.map(([cmd]) => cmd)).toEqual(["plugin:dialog|save"]);
  });

  it("fails with the file service's text when the write is refused", async () => {
    desktop({
      "plugin:dialog|save": () => "/home/ada/bericht.pdf",
      "plugin:fs|write_file": () => {
        throw "Keine Berechtigung";
      },
    });
    await expect(savePdf("bericht.pdf", bytes)).rejects.toBe("Keine Berechtigung");
  });
});

describe("savePdf in a browser", () => {
  it("downloads a copy of the bytes under the reduced name and releases the address only later", async () => {
    vi.useFakeTimers();
    const { downloads, revoke } = watchDownloads();
    const source = bytes.slice();
    await expect(savePdf("a\\b", source)).resolves.toBe(true);
    source.fill(0);

    expect(downloads).toHaveLength(1);
    const [download] = downloads;
    expect(download.name).toBe("b.pdf");
    expect(download.blob.type).toBe("application/pdf");
    // Released after the download has started, not in the task that clicked the link.
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(objectUrlLifetimeMs - 1);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith(download.href);
    expect(document.querySelector("a[download]")).toBeNull();
    vi.useRealTimers();
    expect(await blobBytes(download.blob)).toEqual(bytes);
  });
});

describe("sharePdf", () => {
  it("hands title, text and one PDF file to the share sheet", async () => {
    const { downloads } = watchDownloads();
    const share = shareInterface(
      async () => undefined,
      () => true,
    );
    await expect(sharePdf("berichte/Monat.PDF", bytes)).resolves.toBe("shared");
    expect(share).toHaveBeenCalledTimes(1);
    const data = share.mock.calls[0][0];
    expect(Object.keys(data).sort()).toEqual(["files", "text", "title"]);
    expect(data.title).toBe("Monat");
    expect(data.text).toBe("Tessaline Systembericht");
    expect(data.files).toHaveLength(1);
    const [file] = data.files!;
    expect([file.name, file.type]).toEqual(["Monat.PDF", "application/pdf"]);
    expect(await blobBytes(file)).toEqual(bytes);
    expect(downloads).toHaveLength(0);
  });

  it.each([
    ["the share interface is missing", undefined, undefined],
    ["can-share is missing", async () => undefined, undefined],
    ["can-share refuses the file", async () => undefined, () => false],
    [
      "can-share throws",
      async () => undefined,
      () => {
        throw new TypeError("bad data");
      },
    ],
    [
      "the sheet fails with NotAllowedError",
      async () => {
        throw new DOMException("no user activation", "NotAllowedError");
      },
      () => true,
    ],
    [
      "the sheet fails otherwise",
      async () => {
        throw new TypeError("share failed");
      },
      () => true,
    ],
  ])("saves instead when %s", async (_case, share, canShare) => {
    const { downloads } = watchDownloads();
    if (share) shareInterface(share, canShare);
    await expect(sharePdf("bericht.pdf", bytes)).resolves.toBe("saved");
    expect(downloads.map((download) => download.name)).toEqual(["bericht.pdf"]);
  });

  it("counts a dismissed share sheet as shared and saves nothing", async () => {
    const { downloads } = watchDownloads();
    shareInterface(
      async () => {
        throw new DOMException("dismissed", "AbortError");
      },
      () => true,
    );
    await expect(sharePdf("bericht.pdf", bytes)).resolves.toBe("shared");
    expect(downloads).toHaveLength(0);
  });

  it("in the desktop shell without a share sheet falls back to the save dialog", async () => {
    const saved = desktop({
      "plugin:dialog|save": () => "/tmp/bericht.pdf",
      "plugin:fs|write_file": () => null,
    });
    await expect(sharePdf("../bericht", bytes)).resolves.toBe("saved");
    expect(saved.calls).toEqual([
      ["plugin:dialog|save", dialogOptions("bericht.pdf")],
      ["plugin:fs|write_file", { path: "/tmp/bericht.pdf", data: bytes }],
    ]);

    const dismissed = desktop({ "plugin:dialog|save": () => null, "plugin:fs|write_file": () => null });
    await expect(sharePdf("bericht.pdf", bytes)).resolves.toBe("none");
    expect(dismissed.calls.map(([cmd]) => cmd)).toEqual(["plugin:dialog|save"]);
  });
});
