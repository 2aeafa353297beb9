import type { Browser, BrowserContext, BrowserContextOptions, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { OWNER, startFakeBackend } from "../backend/server.mjs";
import { artifactPath, launchChromium, webBuildDir } from "./browser";
import { serveStatic, type StaticServer } from "./static-server";

export type FakeBackend = Awaited<ReturnType<typeof startFakeBackend>>;

export interface Account {
  email: string;
  password: string;
  mfaCode?: string;
}

export interface BrowserSuiteOptions {
  /** Extra options of every browser context the suite opens (downloads, for instance). */
  context?: BrowserContextOptions;
  /** Whether the screenshot of a failed test shows the whole page instead of the window. */
  fullPageOnFailure?: boolean;
}

/**
 * What a browser suite works with: Chromium, the web build served on loopback, the fake backend, and
 * the browser contexts the tests open. `browserSuite()` fills it in and tidies it up.
 */
export class BrowserSuite {
  browser!: Browser;
  web!: StaticServer;
  backend!: FakeBackend;
  /** The context opened last, and its page: the one a failed test's screenshot shows. */
  context!: BrowserContext;
  page!: Page;
  /** Every context the current test opened; two are two people at two computers. */
  readonly contexts: BrowserContext[] = [];

  constructor(private readonly contextOptions: BrowserContextOptions = {}) {}

  /**
   * A fresh browser context of the given width with one page. With `backendUrl` the client's backend
   * address is stored before the first script of the page runs; without it the client keeps its
   * built-in address (the demo needs none).
   */
  async open(width: number, backendUrl?: string): Promise<Page> {
    this.context = await this.browser.newContext({
      viewport: { width, height: 900 },
      ...this.contextOptions,
    });
    this.contexts.push(this.context);
    if (backendUrl) {
      await this.context.addInitScript((url) => {
        localStorage.setItem("tessaline.backend-url", url);
      }, backendUrl);
    }
    this.page = await this.context.newPage();
    return this.page;
  }

  /** Fills in the sign-in form on the page as it stands and sends it; waits for nothing. */
  async sendSignIn(account: Account = OWNER, page: Page = this.page): Promise<void> {
    await page.getByLabel("E-Mail-Adresse").fill(account.email);
    await page.getByLabel("Passwort", { exact: true }).fill(account.password);
    if (account.mfaCode) await page.getByLabel("2FA-Code (falls aktiviert)").fill(account.mfaCode);
    await page.getByRole("button", { name: "Willkommen zurück" }).click();
  }

  /** Opens the sign-in screen, signs in and waits for the workspace. */
  async signIn(account: Account = OWNER, page: Page = this.page): Promise<void> {
    await page.goto(`${this.web.url}/`);
    await this.sendSignIn(account, page);
    await page.locator(".app-shell").waitFor();
  }

  /** Saves test-artifacts/e2e/<name>.png: the window, or with `fullPage` the whole page. */
  async shot(name: string, options: { page?: Page; fullPage?: boolean } = {}): Promise<void> {
    const page = options.page ?? this.page;
    await page.screenshot({ path: await artifactPath("e2e", `${name}.png`), fullPage: options.fullPage });
  }
}

/**
 * Sets up a browser suite: before the first test Chromium, the web build and a fake backend start;
 * before each test the previous test's contexts close, the backend returns to its seed, and a failed
 * test leaves test-artifacts/e2e/<name>-failed-<time>.png behind; after the last test all of it stops.
 * Call it at the top of the suite file, before the suite's own hooks.
 */
export function browserSuite(name: string, options: BrowserSuiteOptions = {}): BrowserSuite {
  const suite = new BrowserSuite(options.context);
  let chromium: Awaited<ReturnType<typeof launchChromium>> | undefined;

  beforeAll(async () => {
    chromium = await launchChromium();
    suite.browser = chromium.browser;
    suite.web = await serveStatic(webBuildDir);
    suite.backend = await startFakeBackend();
  });

  afterAll(async () => {
    for (const context of suite.contexts.splice(0)) await context.close();
    await chromium?.close();
    await suite.web?.close();
    await suite.backend?.close();
  });

  beforeEach(async (test) => {
    // The previous test's contexts close here, after its failure screenshot had the chance to be taken.
    for (const context of suite.contexts.splice(0)) await context.close();
    suite.backend.reset();
    test.onTestFailed(async () => {
      await suite.page?.screenshot({
        path: await artifactPath("e2e", `${name}-failed-${Date.now()}.png`),
        fullPage: options.fullPageOnFailure,
      });
    });
  });

  return suite;
}
