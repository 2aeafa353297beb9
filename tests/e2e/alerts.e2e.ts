import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import type { AlertEvent } from "../../web/api/records";
import { browserSuite } from "../support/browserSuite";

// The alert poll in the browser deployment: the list is replaced every 15 s, but outside the desktop
// shell no notification is shown and no permission is asked for.

const suite = browserSuite("alerts");
let page: Page;
const consoleLines: string[] = [];

interface NotificationUse {
  constructed: string[];
  requests: number;
}

beforeEach(async () => {
  page = await suite.open(1440, suite.backend.url);
  await suite.context.addInitScript(() => {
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
  });
  page.on("console", (message) => consoleLines.push(message.text()));
});

describe("alert poll in the browser", () => {
  it("replaces the alert list without a notification or a permission request", async () => {
    await suite.signIn();
    await page.getByRole("button", { name: /Ereignisse/ }).click();

    const raised = suite.backend.addAlert({ metric_key: "e2e.browser_probe" }) as AlertEvent;
    // The next poll is at most 15 s away.
    await page.locator(".event-row strong", { hasText: raised.metric_key }).waitFor({ timeout: 25_000 });
    const polls = suite.backend.requests({ method: "GET" }).filter((r) => r.path.endsWith("/alert-events"));
    expect(polls.length).toBeGreaterThanOrEqual(1);
    expect(polls.every((r) => r.query.limit === "200")).toBe(true);
    await suite.shot("alerts-browser-poll");

    const use = await page.evaluate(
      () => (window as unknown as { __notificationUse: NotificationUse }).__notificationUse,
    );
    expect(use).toEqual({ constructed: [], requests: 0 });
    expect(await page.evaluate(() => Notification.permission)).toBe("default");
    // Neither poll failure was logged.
    expect(consoleLines.filter((line) => line.includes("Tessaline"))).toEqual([]);
  }, 240_000);
});
