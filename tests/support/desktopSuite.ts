import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach } from "vitest";
import { startFakeBackend } from "../backend/server.mjs";
import { artifactPath } from "./browser";
import type { FakeBackend } from "./browserSuite";
import { appStartPage, painted, screenshot, startDriver, type Driver, type Session } from "./webdriver";

/**
 * Where a shell's window is brought before a test uses it: the start page loaded; the sign-in form,
 * with the backend's address stored where there is a backend; or the demo workspace open.
 */
export type ShellStart = "start page" | "sign-in form" | "demo";

export interface DesktopSuiteOptions {
  /** A fake backend for the suite. */
  backend?: boolean;
  /**
   * Whether the backend returns to its seed before each test (the default); not where a shell
   * signed in once stays signed in across the suite's tests.
   */
  resetBackend?: boolean;
  /** A throw-away folder as the shells' working directory, where the save dialog opens for a bare name. */
  folder?: boolean;
  /** The suite's own shell, opened before the first test and brought to this place. */
  start?: ShellStart;
  /** Whether the shells' windows are on the accessibility bus, where a test reads what they expose. */
  accessibility?: boolean;
}

/**
 * What a desktop suite works with: WebKitWebDriver, which starts the built shell in automation mode,
 * the suite's shell session, a fake backend and a working folder. `desktopSuite()` fills it in and
 * tidies it up.
 */
export class DesktopSuite {
  driver!: Driver;
  backend!: FakeBackend;
  folder!: string;
  /**
   * The suite's shell: opened before the first test where the suite names a `start`, else whatever
   * the suite sets here; closed after the last test.
   */
  session!: Session;

  /**
   * A shell of its own in a new session of the driver, brought to `start`. `backend` is the one whose
   * address the sign-in form uses (default the suite's); `args` the shell's arguments.
   */
  async open(start: ShellStart, options: { backend?: FakeBackend; args?: string[] } = {}): Promise<Session> {
    const session = await this.driver.session(options.args ? { args: options.args } : {});
    await this.bring(session, start, options.backend);
    return session;
  }

  /** Brings the window of `session` to `start` (see `open`). */
  async bring(session: Session, start: ShellStart, backend: FakeBackend | undefined = this.backend) {
    await session.navigate(appStartPage);
    if (start === "start page") return;
    if (backend) {
      // Automation sessions start with empty local storage: the address is set from the page, and
      // the next load reads it.
      await session.execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backend.url]);
      await session.navigate(appStartPage);
    }
    await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
    if (start === "demo") {
      await (await session.button("Demo öffnen")).click();
      await session.waitFor("the workspace", `return document.querySelector(".app-shell") !== null;`);
    }
  }

  /** Saves test-artifacts/desktop/<name>.png: the X screen, once the window has drawn the page's last change. */
  async shot(name: string, session: Session = this.session): Promise<void> {
    await painted(session);
    await screenshot(await artifactPath("desktop", `${name}.png`));
  }
}

/**
 * Sets up a desktop suite: before the first test the backend and the driver start (in the folder, if
 * any) and the suite's shell opens; before each test the backend returns to its seed, and a failed
 * test leaves test-artifacts/desktop/<name>-failed-<time>.png (the X screen) behind; after the last
 * test all of it stops. Call it at the top of the suite file, or of the describe block whose tests
 * share the shell, before the suite's own hooks.
 */
export function desktopSuite(name: string, options: DesktopSuiteOptions = {}): DesktopSuite {
  const suite = new DesktopSuite();

  beforeAll(async () => {
    if (options.backend) suite.backend = await startFakeBackend();
    if (options.folder) suite.folder = await mkdtemp(join(tmpdir(), `tessaline-${name}-`));
    suite.driver = await startDriver({
      ...(options.folder ? { cwd: suite.folder } : {}),
      accessibility: options.accessibility,
    });
    if (options.start) suite.session = await suite.open(options.start);
  });

  afterAll(async () => {
    await suite.session?.close();
    await suite.driver?.stop();
    await suite.backend?.close();
    if (suite.folder) await rm(suite.folder, { recursive: true, force: true });
  });

  beforeEach(async (test) => {
    if (options.backend && options.resetBackend !== false) suite.backend.reset();
    test.onTestFailed(async () => {
      await screenshot(await artifactPath("desktop", `${name}-failed-${Date.now()}.png`));
    });
  });

  return suite;
}
