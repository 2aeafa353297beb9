import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { OWNER, startFakeBackend } from "../backend/server.mjs";
import { artifactPath, launchChromium, webBuildDir } from "../support/browser";
import { serveStatic, type StaticServer } from "../support/static-server";

// The alert poll in the browser deployment: the list is replaced every 15 s, but outside the desktop
// shell no notification is shown and no permission is asked for.

type Backend = Awaited<ReturnType<typeof startFakeBackend>>;

let chromium: Awaited<ReturnType<typeof launchChromium>>;
let web: StaticServer;
let backend: Backend;
let page: Page;
const consoleLines: string[] = [];

interface NotificationUse {
  constructed: string[];
  requests: number;
}

beforeAll(async () => {
  chromium = await launchChromium();
  web = await serveStatic(webBuildDir);
  backend = await startFakeBackend();
  const context = await chromium.browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript((url) => {
    localStorage.setItem("tessaline.backend-url", url);
    // Every use of the page's notification interface is counted; the browser's own stays behind it.
    const use = { constructed: [] as string[], requests: 0 };
    (window as unknown as { __notificationUse: typeof use }).__notificationUse = use;
    const Original = window.Notification;
    class Counted extends Original {
      constructor(title: string, options?: NotificationOptions) {
        use.constructed.push(title);
        super(title, options);
      }
      static override requestPermission(callback?: NotificationPermissionCallback) {
        use.requests += 1;
        return Original.requestPermission(callback);
      }
    }
    Object.defineProperty(window, "Notification", { value: Counted, writable: true, configurable: true });
  }, backend.url);
  page = await context.newPage();
  page.on("console", (message) => consoleLines.push(message.text()));
});

afterAll(async () => {
  await chromium?.close();
  await web?.close();
  await backend?.close();
});

describe("alert poll in the browser", () => {
  it("replaces the alert list without a notification or a permission request", async () => {
    await page.goto(`${web.url}/`);
    await page.getByLabel("E-Mail-Adresse").fill(OWNER.email);
    await page.getByLabel("Passwort", { exact: true }).fill(OWNER.password);
    await page.getByRole("button", { name: "Willkommen zurück" }).click();
    await page.locator(".app-shell").waitFor();
    await page.getByRole("button", { name: /Ereignisse/ }).click();

    const raised = backend.addAlert({ metric_key: "e2e.browser_probe" });
    // The next poll is at most 15 s away.
    await page.locator(".event-row strong", { hasText: raised.metric_key }).waitFor({ timeout: 25_000 });
    const polls = backend.requests({ method: "GET" }).filter((r) => r.path.endsWith("/alert-events"));
    expect(polls.length).toBeGreaterThanOrEqual(1);
    expect(polls.every((r) => r.query.limit === "200")).toBe(true);
    await page.screenshot({ path: await artifactPath("e2e", "alerts-browser-poll.png") });

    const use = await page.evaluate(
      () => (window as unknown as { __notificationUse: NotificationUse }).__notificationUse,
    );
    expect(use).toEqual({ constructed: [], requests: 0 });
    expect(await page.evaluate(() => Notification.permission)).toBe("default");
    // Neither poll failure was logged.
    expect(consoleLines.filter((line) => line.includes("Tessaline"))).toEqual([]);
  }, 60_000);
});
