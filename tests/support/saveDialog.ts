import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { until } from "./until";
import { untilWindowStill } from "./windowPicture";

// The shell's real GTK save dialog, found and answered on the X screen with xdotool.

const run = promisify(execFile);

/** The ids of the visible save dialogs. */
export async function saveDialogs(): Promise<string[]> {
  const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Speichern unter$"]).catch(
    () => ({
      stdout: "",
    }),
  );
  return found.stdout.trim().split("\n").filter(Boolean);
}

/** The save dialog once it is shown and has settled in its folder. */
export async function saveDialog(): Promise<string> {
  let id = "";
  await until(async () => {
    id = (await saveDialogs())[0] ?? "";
    return id !== "";
  }, "the save dialog");
  // The chooser settles in its folder before it is looked at or answered.
  await untilWindowStill(id, "the save dialog");
  return id;
}

/** Accepts (Return) or dismisses (Escape) the dialog `id` and waits until it is gone. */
export async function answerDialog(id: string, key: "Return" | "Escape") {
  await run("xdotool", ["windowfocus", "--sync", id]);
  await run("xdotool", ["key", "--clearmodifiers", key]);
  await until(async () => (await saveDialogs()).length === 0, "the save dialog to close");
}
