import { mkdir } from "node:fs/promises";
import { join, resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";

/** Folder of the production web build the end-to-end suites run against. */
export const webBuildDir = resolve(process.env.TESSALINE_WEB_OUT ?? "build/web-dist");

/** Where suites keep screenshots for people to look at. */
export const artifactsDir = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts");

export async function artifactPath(...parts: string[]): Promise<string> {
  const file = join(artifactsDir, ...parts);
  await mkdir(join(file, ".."), { recursive: true });
  return file;
}

/**
 * Debian's Chromium, headless. The background-networking switches keep it from dialling out on a
 * machine without network. Playwright gives every launch a fresh temporary profile.
 */
export async function launchChromium(): Promise<{ browser: Browser; close(): Promise<void> }> {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
    },
  };
}
