import { execFile } from "node:child_process";
import { readFile, readdir } from "node:fs/promises";
import { resolve } from "node:path";
import { until } from "./until";
import { openSession, startWebDriver, webdriverCall } from "./webdriverClient.mjs";

/**
 * The desktop suites' view of the shared WebDriver client (./webdriverClient.mjs): WebKitWebDriver
 * starts the real binary in WebKit's automation mode; sessions, elements and the shell's own steps.
 */

/** The shell binary the desktop suites drive. */
export const shellBinary = resolve(
  process.env.TESSALINE_SHELL ?? `${process.env.BUILD_DIR ?? "build"}/shell/tessaline-control`,
);

/** The start page of the shell's own origin. */
export const appStartPage = "tessaline://localhost/index.html";

// A single command (a page script that hands over tens of MiB, a window's start) can take tens of
// seconds on a loaded machine; the limit only keeps a driver that never answers from hanging a run.
const requestTimeoutMs = 120_000;

function call<T>(base: string, method: string, path: string, body?: unknown): Promise<T> {
  return webdriverCall(base, method, path, body, requestTimeoutMs) as Promise<T>;
}

export interface WindowRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What the driver reports of the program behind a new session (among WebDriver's capabilities). */
export interface Capabilities {
  browserName: string;
  browserVersion: string;
}

export class Session {
  constructor(
    readonly base: string,
    readonly id: string,
    readonly capabilities: Capabilities,
  ) {}

  private path(rest: string): string {
    return `/session/${this.id}${rest}`;
  }

  navigate(url: string): Promise<void> {
    return call(this.base, "POST", this.path("/url"), { url });
  }

  url(): Promise<string> {
    return call(this.base, "GET", this.path("/url"));
  }

  title(): Promise<string> {
    return call(this.base, "GET", this.path("/title"));
  }

  windowRect(): Promise<WindowRect> {
    return call(this.base, "GET", this.path("/window/rect"));
  }

  setWindowRect(rect: Partial<WindowRect>): Promise<WindowRect> {
    return call(this.base, "POST", this.path("/window/rect"), rect);
  }

  /** Runs `script` (a function body) in the page and returns its result. */
  execute<T>(script: string, args: unknown[] = []): Promise<T> {
    return call(this.base, "POST", this.path("/execute/sync"), { script, args });
  }

  /** Runs `script` (a function body whose last argument is the callback) and waits for the callback. */
  executeAsync<T>(script: string, args: unknown[] = []): Promise<T> {
    return call(this.base, "POST", this.path("/execute/async"), { script, args });
  }

  /** Calls the shell's bridge from the page; resolves with { ok, value } or { ok: false, error }. */
  invoke<T = unknown>(
    cmd: string,
    args: object = {},
  ): Promise<{ ok: true; value: T } | { ok: false; error: unknown }> {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       const bridge = window.__TESSALINE_BRIDGE__;
       if (!bridge) { done({ ok: false, error: "no bridge" }); return; }
       bridge.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error }));`,
      [cmd, args],
    );
  }

  /** The first element matching a CSS selector (or, with `using` "xpath", an XPath expression). */
  async find(selector: string, using: "css selector" | "xpath" = "css selector"): Promise<Element> {
    const found = await call<Record<string, string>>(this.base, "POST", this.path("/element"), {
      using,
      value: selector,
    });
    return new Element(this, found[elementKey]);
  }

  /** The input inside the `<label>` whose own text is `label` (as a user finds a form field). */
  field(label: string): Promise<Element> {
    return this.find(
      `//label[normalize-space(text()[1])=${xpathLiteral(label)}]//*[self::input or self::select]`,
      "xpath",
    );
  }

  /** The button whose text is `name`. */
  button(name: string): Promise<Element> {
    return this.find(`//button[normalize-space(.)=${xpathLiteral(name)}]`, "xpath");
  }

  /**
   * Presses keys on the keyboard, one after the other; a key given as a list is a chord, pressed in
   * order and released in reverse (["Shift", "Tab"]). Names: see `keyCodes`; any other is typed as is.
   */
  async press(...keys: (string | string[])[]): Promise<void> {
    const actions = keys.flatMap((key) => {
      const chord = (Array.isArray(key) ? key : [key]).map((name) => keyCodes[name] ?? name);
      return [
        ...chord.map((value) => ({ type: "keyDown", value })),
        ...chord.reverse().map((value) => ({ type: "keyUp", value })),
      ];
    });
    await call(this.base, "POST", this.path("/actions"), {
      actions: [{ type: "key", id: "keyboard", actions }],
    });
  }

  /** A click of the mouse's main button at a point of the page's viewport, whatever lies there. */
  async clickAt(x: number, y: number): Promise<void> {
    await call(this.base, "POST", this.path("/actions"), {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
          ],
        },
      ],
    });
  }

  /** @internal */
  elementCall<T>(id: string, method: string, rest: string, body?: unknown): Promise<T> {
    return call(this.base, method, this.path(`/element/${id}${rest}`), body);
  }

  /**
   * Polls `condition` (a function body run in the page) until it returns a truthy value and returns
   * that value; fails naming `what` when the page never gets there. A wait, not a timing check.
   */
  async waitFor<T>(what: string, condition: string, args: unknown[] = []): Promise<T> {
    let value: T | undefined;
    await until(
      async () => Boolean((value = await this.execute<T>(condition, args))),
      `the page to show ${what}`,
    );
    return value!;
  }

  /** Closes the window, as its close button would (the WebDriver command Close Window). */
  async closeWindow(): Promise<void> {
    await call(this.base, "DELETE", this.path("/window"));
  }

  async close(): Promise<void> {
    await call(this.base, "DELETE", this.path("")).catch(() => undefined);
  }
}

/** WebDriver's codes of the keys the suites press. */
const keyCodes: Record<string, string> = {
  Tab: "\uE004",
  Enter: "\uE007",
  Shift: "\uE008",
  Escape: "\uE00C",
};

/** The key under which WebDriver answers carry an element reference. */
const elementKey = "element-6066-11e4-a52e-4f735466cecf";

function xpathLiteral(text: string): string {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

/** An element of the page, driven with real pointer and keyboard input. */
export class Element {
  constructor(
    readonly session: Session,
    readonly id: string,
  ) {}

  click(): Promise<void> {
    return this.session.elementCall(this.id, "POST", "/click", {});
  }

  clear(): Promise<void> {
    return this.session.elementCall(this.id, "POST", "/clear", {});
  }

  /** Types `text` into the element (after focusing it). */
  type(text: string): Promise<void> {
    return this.session.elementCall(this.id, "POST", "/value", { text });
  }

  text(): Promise<string> {
    return this.session.elementCall(this.id, "GET", "/text");
  }

  /** The element's current `value` property. */
  value(): Promise<string> {
    return this.session.elementCall(this.id, "GET", "/property/value");
  }
}

export interface Driver {
  base: string;
  /** Process ids of the programs the driver started (the shell of the current session). */
  started(): Promise<number[]>;
  /** Starts the shell (`binary`, default the built shell) with `--automation` and opens a session. */
  session(options?: { binary?: string; args?: string[] }): Promise<Session>;
  stop(): Promise<void>;
}

/**
 * Starts WebKitWebDriver on a free loopback port and waits until it accepts sessions. The shells it
 * starts inherit its working directory, `cwd` when given (where a save dialog opens for a bare name),
 * and its environment: with `accessibility` their windows are on the session's accessibility bus,
 * which the test session otherwise keeps them off (GTK's bridge to it is switched off there).
 */
export async function startDriver(options: { cwd?: string; accessibility?: boolean } = {}): Promise<Driver> {
  const env = { ...process.env };
  if (options.accessibility) delete env.NO_AT_BRIDGE;
  const driver = await startWebDriver({ timeoutMs: requestTimeoutMs, cwd: options.cwd, env });
  return {
    base: driver.base,
    async started() {
      const pid = driver.pid;
      if (pid === undefined) return [];
      const tasks = await readdir(`/proc/${pid}/task`).catch(() => [] as string[]);
      const lists = await Promise.all(
        tasks.map((t) => readFile(`/proc/${pid}/task/${t}/children`, "utf8").catch(() => "")),
      );
      return lists.flatMap((l) => l.trim().split(/\s+/).filter(Boolean).map(Number));
    },
    async session(options = {}) {
      const opened = await openSession(
        driver,
        options.binary ?? shellBinary,
        options.args ?? ["--automation"],
      );
      return new Session(driver.base, opened.id, opened.capabilities);
    },
    stop: () => driver.stop(),
  };
}

/**
 * Saves a PNG of the whole X screen (the shell's window on it) to `file`. WebKit's own snapshot
 * (the WebDriver screenshot command) does not always finish under Xvfb, so the X server is asked.
 */
export async function screenshot(file: string): Promise<void> {
  await new Promise<void>((resolveShot, reject) =>
    execFile("import", ["-window", "root", file], { timeout: requestTimeoutMs }, (error) =>
      error ? reject(error) : resolveShot(),
    ),
  );
}

/** Types the account into the sign-in form shown in the window and sends it. */
export async function sendSignIn(session: Session, account: { email: string; password: string }) {
  for (const [label, text] of [
    ["E-Mail-Adresse", account.email],
    ["Passwort", account.password],
  ]) {
    const field = await session.field(label);
    await field.clear();
    await field.type(text);
  }
  await (await session.button("Willkommen zurück")).click();
}

/** Types the account into the sign-in form shown in the window, sends it and waits for the workspace. */
export async function signInToShell(session: Session, account: { email: string; password: string }) {
  await sendSignIn(session, account);
  await session.waitFor(
    "the workspace",
    `return document.querySelector(".app-shell .profile-card") !== null;`,
  );
}

/**
 * Resolves once the page has handled what reached it before this call, a command's answer among it
 * (the shell sends the page its answers in order with the driver's scripts), and has drawn two frames
 * since: whatever the page made of it shows in the document by then.
 */
export function caughtUp(session: Session): Promise<unknown> {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
  );
}

/** Resolves once the webview has drawn two frames since the last change (for screenshots). */
export function painted(session: Session): Promise<unknown> {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 250)));`,
  );
}
