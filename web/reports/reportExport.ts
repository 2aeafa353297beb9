import { isNativeShell } from "../api/settings";
import { drawsNothing, graphemes, trimInvisibleEnd, withoutDirectionControls } from "../app/kit/visibleText";
import { showSaveDialog, writeFile } from "../platform/files";

// Saving and sharing report documents: through the shell's save dialog and file service in the
// desktop window, through a download link in a browser, and through the Web Share interface wherever
// the engine offers it for files.

const pdfType = "application/pdf";

/** The name a document gets when the backend's name leaves nothing usable. */
export const fallbackReportFileName = "Tessaline-Bericht.pdf";

/** How long a download link's object address stays valid after the click. */
export const objectUrlLifetimeMs = 10_000;

/** The longest file name most file systems take, in bytes of UTF-8. */
const maxFileNameBytes = 255;

const pdfEnding = /\.pdf$/i;
const utf8 = new TextEncoder();

/**
 * The start of the text that fits into the bytes of UTF-8 given, cut only between user-perceived
 * characters: a joined emoji, a flag or a letter with its accents is kept whole or left out whole.
 */
function fittingStart(text: string, bytes: number): string {
  if (utf8.encode(text).length <= bytes) return text;
  let end = 0;
  let budget = bytes;
  for (const { segment, index } of graphemes(text)) {
    budget -= utf8.encode(segment).length;
    if (budget < 0) break;
    end = index + segment.length;
  }
  return text.slice(0, end);
}

/**
 * The backend's file name as a bare name: its last path component (after "/" and "\"), without
 * control characters and bidirectional controls (which would make the name read differently from the
 * file written) and without invisible characters at its end (which would hide the ending), ending in
 * ".pdf" and at most 255 bytes long. Other format characters stay: joiners and non-joiners spell words
 * and emoji. The result is used as the dialog's default name and as the name of a download or shared
 * file, so it can never point into another folder. A name with nothing but dots and invisible
 * characters before the ending (".pdf" itself, which would be a hidden file) gets the default name.
 */
export function safeReportFileName(fileName: string): string {
  const last = trimInvisibleEnd(
    withoutDirectionControls(fileName.split(/[/\\]/).pop() ?? "").replace(/\p{Cc}/gu, ""),
  );
  const found = pdfEnding.exec(last);
  // The ending is kept as it is written (".PDF" too) and is all ASCII: one byte a character.
  const ending = found ? found[0] : ".pdf";
  const stem = fittingStart(found ? last.slice(0, found.index) : last, maxFileNameBytes - ending.length);
  return drawsNothing(stem.replaceAll(".", "")) ? fallbackReportFileName : stem + ending;
}

/** The title of a shared document: its file name without one final ".pdf" (any letter case). */
export function shareTitle(fileName: string): string {
  return fileName.replace(/\.pdf$/i, "");
}

/** A copy of the bytes in a buffer of their own (never a view into a larger or shared one). */
function ownCopy(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  const copy = new Uint8Array(new ArrayBuffer(bytes.byteLength));
  copy.set(bytes);
  return copy;
}

/** Starts the browser's download of the bytes under the file name. */
function downloadInBrowser(fileName: string, bytes: Uint8Array) {
  const address = URL.createObjectURL(new Blob([ownCopy(bytes)], { type: pdfType }));
  const link = document.createElement("a");
  link.href = address;
  link.download = fileName;
  link.rel = "noopener";
  link.click();
  // Some engines cancel a download whose address is released in the task that started it.
  setTimeout(() => URL.revokeObjectURL(address), objectUrlLifetimeMs);
}

/**
 * Saves a PDF document. In the desktop shell the save dialog asks for the place and exactly the path
 * it answers is written; false when the user dismissed the dialog. In a browser the download starts
 * and the answer is always true.
 */
export async function savePdf(fileName: string, bytes: Uint8Array): Promise<boolean> {
  const name = safeReportFileName(fileName);
  if (isNativeShell()) {
    const path = await showSaveDialog({
      defaultPath: name,
      filters: [{ name: "PDF-Dokument", extensions: ["pdf"] }],
    });
    if (path === null) return false;
    await writeFile(path, bytes);
    return true;
  }
  downloadInBrowser(name, bytes);
  return true;
}

/** What became of a share: the share sheet was shown, the fallback saved the file, or nothing. */
export type ShareOutcome = "shared" | "saved" | "none";

function failureName(failure: unknown): string {
  return typeof failure === "object" && failure !== null && "name" in failure ? String(failure.name) : "";
}

/**
 * Hands a PDF document to the system's share sheet where the engine can share the file; otherwise,
 * and when the sheet fails for any reason but the user's dismissal, saves it instead.
 */
export async function sharePdf(fileName: string, bytes: Uint8Array): Promise<ShareOutcome> {
  const name = safeReportFileName(fileName);
  const data: ShareData = {
    title: shareTitle(name),
    text: "Tessaline Systembericht",
    files: [new File([ownCopy(bytes)], name, { type: pdfType })],
  };
  const share = typeof navigator !== "undefined" ? navigator : undefined;
  if (share && typeof share.share === "function" && typeof share.canShare === "function") {
    let accepted: boolean;
    try {
      accepted = share.canShare(data);
    } catch {
      accepted = false;
    }
    if (accepted) {
      try {
        await share.share(data);
        return "shared";
      } catch (failure) {
        // Dismissing the sheet is the user's answer, not a failure.
        if (failureName(failure) === "AbortError") return "shared";
      }
    }
  }
  return (await savePdf(name, bytes)) ? "saved" : "none";
}
