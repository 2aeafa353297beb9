import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { until } from "./until";

// What an X window shows, as the X server has it, for waiting until a window has drawn itself.

const run = promisify(execFile);

/** The X window's pixels as they are now (raw RGB from ImageMagick's `import`). */
async function windowPixels(id: string): Promise<Buffer> {
  const { stdout } = await run("import", ["-window", id, "rgb:-"], {
    encoding: "buffer",
    maxBuffer: 256 * 1024 * 1024,
  });
  return stdout;
}

/**
 * Waits until the X window `id` shows the same picture twice in a row: it has drawn what it shows
 * once opened (a dialog its folder, a list its entries) and is looked at or answered only then.
 */
export async function untilWindowStill(id: string, what: string): Promise<void> {
  let last: Buffer | null = null;
  await until(async () => {
    const now = await windowPixels(id);
    const still = last !== null && now.length > 0 && now.equals(last);
    last = now;
    return still;
  }, `${what} to be drawn and hold still`);
}
