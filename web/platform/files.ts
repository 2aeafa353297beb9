// The shell's save dialog and file write.

import { invoke, malformedAnswerText } from "./bridge";

export interface SaveDialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  /** A bare file name opens the dialog in its usual folder. */
  defaultPath?: string;
  filters?: SaveDialogFilter[];
}

/** Opens the save dialog; completes with the chosen path, or null when the user dismissed it. */
export async function showSaveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  const path = await invoke("plugin:dialog|save", { ...options });
  if (path === null || typeof path === "string") return path;
  throw malformedAnswerText("plugin:dialog|save");
}

/**
 * Writes the bytes to a path the save dialog has just returned. The bytes go to the shell as they
 * are: the bridge hands them over beside the message, without a text of them built on the page.
 */
export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke("plugin:fs|write_file", { path, data });
}
