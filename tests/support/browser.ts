import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { chromiumFlags } from "./chromiumFlags.mjs";

/** Folder of the production web build the end-to-end suites run against. */
export const webBuildDir = resolve(process.env.TESSALINE_WEB_OUT ?? "build/web-dist");

/** Where suites keep screenshots for people to look at. */
export const artifactsDir = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts");

export async function artifactPath(...parts: string[]): Promise<string> {
  const file = join(artifactsDir, ...parts);
  await mkdir(join(file, ".."), { recursive: true });
  return file;
}

/** Debian's Chromium, headless, with the shared switches. Playwright gives every launch a fresh profile. */
export async function launchChromium(): Promise<{ browser: Browser; close(): Promise<void> }> {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [...chromiumFlags],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}
