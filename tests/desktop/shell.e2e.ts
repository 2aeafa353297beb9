import { execFile, spawn } from "node:child_process";
import { chmod, mkdtemp, readFile, readlink, stat, writeFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { homedir, tmpdir } from "node:os";
import { basename, join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { tokenItem } from "../support/secretService";
import { appStartPage, screenshot, shellBinary, startDriver } from "../support/webdriver";

const run = promisify(execFile);

/** Properties of the visible top-level window named "Tessaline Control", as xprop reports them. */
async function windowProperties(): Promise<string> {
  const { stdout: ids } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Tessaline Control$"]);
  const id = ids.trim().split("\n")[0];
  const { stdout } = await run("xprop", ["-id", id, "WM_NAME", "WM_NORMAL_HINTS", "WM_CLASS"]);
  return stdout;
}

/** The sizes of the icons the window hands the window manager (_NET_WM_ICON), in order. */
async function windowIconSizes(): Promise<string[]> {
  const { stdout: ids } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Tessaline Control$"]);
  const id = ids.trim().split("\n")[0];
  const { stdout } = await run("xprop", ["-id", id, "-notype", "32c", "_NET_WM_ICON"], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const values = stdout
    .slice(stdout.indexOf("=") + 1)
    .split(",")
    .map(Number);
  const sizes: string[] = [];
  for (let at = 0; at + 1 < values.length; at += 2 + values[at] * values[at + 1]) {
    sizes.push(`${values[at]}x${values[at + 1]}`);
  }
  return sizes;
}

async function screenSize(): Promise<{ width: number; height: number }> {
  const { stdout } = await run("xwininfo", ["-root"]);
  const width = Number(/Width: (\d+)/.exec(stdout)?.[1]);
  const height = Number(/Height: (\d+)/.exec(stdout)?.[1]);
  return { width, height };
}

describe("desktop shell", () => {
  const suite = desktopSuite("shell", { start: "start page" });
  let probe: Server;
  let probeHits = 0;

  beforeAll(async () => {
    probe = createServer((_, res) => {
      probeHits++;
      res.writeHead(200, { "access-control-allow-origin": "*" }).end("reached");
    });
    await new Promise<void>((r) => probe.listen(0, "127.0.0.1", () => r()));
  });

  afterAll(async () => {
    await new Promise((r) => probe?.close(r));
  });

  it("opens one window titled Tessaline Control, centred at 1440 × 900, never smaller than 1120 × 720", async () => {
    await screenshot(await artifactPath("desktop", "shell-window.png"));
    const props = await windowProperties();
    expect(props).toContain('WM_NAME(STRING) = "Tessaline Control"');
    expect(props).toContain("program specified minimum size: 1120 by 720");
    // The icon at every size drawn at build time, none scaled at start-up (the 512 raster, the
    // default icon, is larger than GDK hands an X window manager).
    expect(await windowIconSizes()).toEqual([
      "16x16",
      "24x24",
      "32x32",
      "48x48",
      "64x64",
      "128x128",
      "256x256",
    ]);

    const rect = await suite.session.windowRect();
    const screen = await screenSize();
    expect(rect).toMatchObject({ width: 1440, height: 900 });
    expect(rect.x).toBe((screen.width - 1440) / 2);
    expect(rect.y).toBe((screen.height - 900) / 2);

    const shrunk = await suite.session.setWindowRect({ width: 800, height: 600 });
    expect(shrunk.width).toBeGreaterThanOrEqual(1120);
    expect(shrunk.height).toBeGreaterThanOrEqual(720);
    const grown = await suite.session.setWindowRect({ width: 1300, height: 800 });
    expect(grown).toMatchObject({ width: 1300, height: 800 });
    await suite.session.setWindowRect({ width: 1440, height: 900 });
  });

  it("serves the page from the embedded table on the application's origin with its script and style", async () => {
    expect(await suite.session.url()).toBe(appStartPage);
    expect(await suite.session.title()).toBe("Tessaline Control");
    const loaded = await suite.session.execute<{ scripts: string[]; unloadedSheets: string[]; root: number }>(
      `return {
         scripts: [...document.scripts].map((s) => s.src),
         unloadedSheets: [...document.querySelectorAll('link[rel="stylesheet"]')]
           .filter((l) => !l.sheet).map((l) => l.href),
         root: document.getElementById("root").childElementCount,
       };`,
    );
    expect(loaded.scripts).toEqual([
      expect.stringMatching(/^tessaline:\/\/localhost\/assets\/index-.+\.js$/),
    ]);
    // Every stylesheet the page links arrived with the CSS content type.
    expect(loaded.unloadedSheets).toEqual([]);
    // The module script ran: React rendered into the root.
    expect(loaded.root).toBeGreaterThan(0);
  });

  it("answers an address without a file of its own with the start page, also one that does not decode", async () => {
    // What a reload at such an address gets: the page with its script, under the address itself.
    try {
      for (const address of [
        "tessaline://localhost/",
        "tessaline://localhost/reset-password",
        "tessaline://localhost/%zz",
        "tessaline://localhost/a%00b",
        "tessaline://localhost/?x=%zz",
        "tessaline://localhost/accept-invitation?token=%zz",
      ]) {
        await suite.session.navigate(address);
        await suite.session.waitFor(
          `the sign-in form at ${address}`,
          `return document.querySelector(".login-card") !== null;`,
        );
        expect(await suite.session.url()).toBe(address);
        expect(await suite.session.title()).toBe("Tessaline Control");
      }
    } finally {
      await suite.session.navigate(appStartPage);
    }
  });

  it("enforces the page's policy: no direct network access, no inline script", async () => {
    const url = `http://127.0.0.1:${(probe.address() as AddressInfo).port}/`;
    const fetched = await suite.session.executeAsync<string>(
      `const done = arguments[1];
       fetch(arguments[0]).then((r) => done("reached " + r.status), (e) => done("refused: " + e));`,
      [url],
    );
    expect(fetched).toMatch(/^refused: TypeError/);
    expect(probeHits).toBe(0);

    // The engine's report of the refusal is the sign that the script's moment has passed.
    const inline = await suite.session.executeAsync<{ ran: boolean; directive: string }>(
      `const done = arguments[0];
       document.addEventListener("securitypolicyviolation", (event) =>
         done({ ran: window.__inlineRan ?? false, directive: event.effectiveDirective }), { once: true });
       const script = document.createElement("script");
       script.textContent = "window.__inlineRan = true;";
       document.head.appendChild(script);`,
    );
    expect(inline).toEqual({ ran: false, directive: expect.stringMatching(/^script-src/) as unknown });
  });

  it("offers the frozen bridge global and answers through it", async () => {
    const global = await suite.session.execute<{ invoke: string; frozen: boolean; replaced: boolean }>(
      `const b = window.__TESSALINE_BRIDGE__;
       try { window.__TESSALINE_BRIDGE__ = null; } catch {}
       return { invoke: typeof b.invoke, frozen: Object.isFrozen(b), replaced: window.__TESSALINE_BRIDGE__ !== b };`,
    );
    expect(global).toEqual({ invoke: "function", frozen: true, replaced: false });

    expect(await suite.session.invoke("plugin:app|name")).toEqual({ ok: true, value: "Tessaline Control" });
    expect(await suite.session.invoke("plugin:app|version")).toEqual({ ok: true, value: "1.0.1" });
    // WebKit's automation reports the same name and version (the configuration's, its version as
    // parsed into three numbers) to the driver.
    expect(suite.session.capabilities).toMatchObject({
      browserName: "Tessaline Control",
      browserVersion: "1.0.1",
    });
    expect(await suite.session.invoke("plugin:window|title")).toEqual({
      ok: true,
      value: "Tessaline Control",
    });
    expect(await suite.session.invoke("plugin:dialog|message", { message: "x" })).toEqual({
      ok: false,
      error: "Befehl nicht erlaubt: plugin:dialog|message",
    });
    expect(await suite.session.invoke("plugin:menu|new")).toEqual({
      ok: false,
      error: "plugin:menu|new: not supported on this platform",
    });
    expect(await suite.session.invoke("no_such_command")).toEqual({
      ok: false,
      error: "Befehl nicht gefunden: no_such_command",
    });
  });

  it("refuses messages posted around the bridge without the invoke key", async () => {
    const answers = await suite.session.executeAsync<string[]>(
      `const done = arguments[0];
       const post = (m) => window.webkit.messageHandlers.tessaline.postMessage(m)
         .then((v) => "answered " + v, (e) => "refused " + e.message);
       Promise.all([
         post(JSON.stringify({ cmd: "plugin:app|name", args: {} })),
         post(JSON.stringify({ key: "00000000000000000000", cmd: "plugin:app|name", args: {} })),
         post("{not json"),
         post({ cmd: "plugin:app|name" }),
       ]).then(done);`,
    );
    expect(answers).toEqual([
      "refused bridge message refused: invoke key missing or wrong",
      "refused bridge message refused: invoke key missing or wrong",
      "refused bridge message refused: not a JSON object",
      "refused bridge message refused: not a JSON text",
    ]);
  });

  it("keeps the invoke key out of reach of the built-ins a page replaces, and invoke still works", async () => {
    // Each trap is installed as page script would install it, the bridge is used (a command over
    // the message handler and one over the byte channel), then the trap is removed again. Every
    // text of the key's length that a trap saw is then tried as a key, posted around the bridge.
    const outcome = await suite.session.executeAsync<{
      results: { trap: string; version: string; read: string; title: string }[];
      tried: number;
      leaked: string[];
      channel: string;
    }>(
      `const done = arguments[arguments.length - 1];
       const bridge = window.__TESSALINE_BRIDGE__;
       const o = {
         stringify: JSON.stringify, parse: JSON.parse, then: Promise.prototype.then,
         call: Function.prototype.call, apply: Function.prototype.apply, bind: Function.prototype.bind,
         mapGet: Map.prototype.get, mapSet: Map.prototype.set, indexOf: Array.prototype.indexOf,
         defineProperty: Object.defineProperty, keys: Object.keys, freeze: Object.freeze,
         create: Object.create, reflectApply: Reflect.apply, ownKeys: Reflect.ownKeys,
         describe: Object.getOwnPropertyDescriptor, String: window.String,
       };
       const seen = [];
       let busy = false;
       const note = (value) => {
         if (busy) return;
         busy = true;
         try {
           if (typeof value === "string") seen[seen.length] = value;
           else if (value !== null && (typeof value === "object" || typeof value === "function")) {
             const names = o.ownKeys(value);
             for (let i = 0; i < names.length; i++) {
               const d = o.describe(value, names[i]);
               if (d && typeof d.value === "string") seen[seen.length] = d.value;
             }
           }
         } catch (e) {}
         busy = false;
       };
       const noteAll = (list) => { for (let i = 0; i < list.length; i++) note(list[i]); };
       const getterNames = ["toJSON", "key", "cmd", "args", "then", "get", "set", "value", "data", "answer", "resolve"];
       const traps = {
         "Object.prototype.toJSON": [
           () => o.defineProperty(Object.prototype, "toJSON", { value: function () { note(this); return this; }, configurable: true, writable: true }),
           () => delete Object.prototype.toJSON],
         "Array.prototype.toJSON": [
           () => o.defineProperty(Array.prototype, "toJSON", { value: function () { note(this); return this; }, configurable: true, writable: true }),
           () => delete Array.prototype.toJSON],
         "getters on Object.prototype": [
           // (descriptors without a prototype: a getter named "value" would spoil every other one)
           () => getterNames.forEach((n) => o.defineProperty(Object.prototype, n,
             Object.assign(o.create(null), { get() { note(this); return undefined; }, configurable: true }))),
           () => getterNames.forEach((n) => delete Object.prototype[n])],
         "JSON.stringify and JSON.parse": [
           () => { JSON.stringify = function (...a) { noteAll(a); return o.stringify(...a); };
                   JSON.parse = function (...a) { noteAll(a); return o.parse(...a); }; },
           () => { JSON.stringify = o.stringify; JSON.parse = o.parse; }],
         "Promise.prototype.then": [
           () => { Promise.prototype.then = function (...a) { note(this); noteAll(a); return o.reflectApply(o.then, this, a); }; },
           () => { Promise.prototype.then = o.then; }],
         "Function.prototype.call, apply and bind": [
           () => { Function.prototype.call = function (self, ...a) { note(this); note(self); noteAll(a); return o.reflectApply(this, self, a); };
                   Function.prototype.apply = function (self, a) { note(this); note(self); if (a) noteAll(a); return o.reflectApply(this, self, a || []); };
                   Function.prototype.bind = function (...a) { note(this); noteAll(a); return o.reflectApply(o.bind, this, a); }; },
           () => { Function.prototype.call = o.call; Function.prototype.apply = o.apply; Function.prototype.bind = o.bind; }],
         "Map, Array, Object and Reflect methods": [
           () => { Map.prototype.get = function (...a) { note(this); noteAll(a); return o.reflectApply(o.mapGet, this, a); };
                   Map.prototype.set = function (...a) { note(this); noteAll(a); return o.reflectApply(o.mapSet, this, a); };
                   Array.prototype.indexOf = function (...a) { note(this); noteAll(a); return o.reflectApply(o.indexOf, this, a); };
                   Object.defineProperty = function (...a) { noteAll(a); return o.defineProperty(...a); };
                   Object.keys = function (...a) { noteAll(a); return o.keys(...a); };
                   Object.freeze = function (...a) { noteAll(a); return o.freeze(...a); };
                   Object.create = function (...a) { noteAll(a); return o.create(...a); };
                   Reflect.apply = function (f, self, a) { note(f); note(self); noteAll(a); return o.reflectApply(f, self, a); };
                   window.String = function (...a) { noteAll(a); return o.String(...a); }; },
           () => { Map.prototype.get = o.mapGet; Map.prototype.set = o.mapSet; Array.prototype.indexOf = o.indexOf;
                   Object.defineProperty = o.defineProperty; Object.keys = o.keys; Object.freeze = o.freeze;
                   Object.create = o.create; Reflect.apply = o.reflectApply; window.String = o.String; }],
       };
       const settle = (p) => p.then((v) => "ok " + o.stringify(v), (e) => "failed " + e);
       (async () => {
         const results = [];
         for (const trap of Object.keys(traps)) {
           const [install, remove] = traps[trap];
           install();
           let version, read, title;
           try {
             [version, read, title] = await Promise.all([
               settle(bridge.invoke("plugin:app|version")),
               settle(bridge.invoke("plugin:http|fetch_read_body", { rid: 987654321 })),
               settle(bridge.invoke("plugin:window|title", {})),
             ]);
           } finally {
             remove();
           }
           results.push({ trap, version, read, title });
         }
         const candidates = [...new Set(seen.filter((s) => s.length === 20))];
         const leaked = [];
         for (const key of candidates) {
           const answer = await window.webkit.messageHandlers.tessaline
             .postMessage(JSON.stringify({ key, cmd: "plugin:app|version", args: {} }))
             .then(() => true, () => false);
           if (answer) leaked.push(key);
         }
         return { results, tried: candidates.length, leaked,
                  channel: typeof window.__TESSALINE_BYTES__ + ("__TESSALINE_BYTES__" in window ? " in window" : "") };
       })().then(done, (e) => done({ results: [], tried: 0, leaked: ["script failed: " + e], channel: "" }));`,
    );
    expect(outcome.leaked).toEqual([]);
    expect(outcome.results.map((r) => r.trap)).toHaveLength(7);
    for (const result of outcome.results) {
      expect(result).toEqual({
        trap: result.trap,
        version: 'ok "1.0.1"',
        read: "failed unknown body handle: 987654321",
        title: 'ok "Tessaline Control"',
      });
    }
    // The page extension's byte channel was taken by the start-up script and is gone from the page.
    expect(outcome.channel).toBe("undefined");
  });

  it("registers the four services: the page reaches loopback through the HTTP service only", async () => {
    const url = `http://127.0.0.1:${(probe.address() as AddressInfo).port}/via-service`;
    const before = probeHits;
    const rid = await suite.session.invoke<number>("plugin:http|fetch", {
      method: "GET",
      url,
      headers: [],
      body: null,
    });
    expect(rid.ok).toBe(true);
    const sent = await suite.session.invoke<{ status: number }>("plugin:http|fetch_send", {
      rid: rid.ok ? rid.value : -1,
    });
    expect(sent).toMatchObject({ ok: true, value: { status: 200 } });
    expect(probeHits).toBe(before + 1);
    expect(await suite.session.invoke("plugin:notification|is_permission_granted")).toEqual({
      ok: true,
      value: true,
    });
    // The dialog service's page script sends window.alert to a command the grants refuse.
    expect(await suite.session.invoke("plugin:dialog|confirm", { message: "?" })).toEqual({
      ok: false,
      error: "Befehl nicht erlaubt: plugin:dialog|confirm",
    });
  });

  it("keeps the refresh token in the Secret Service through the page's commands", async () => {
    const secretTool = async (...args: string[]) =>
      run("secret-tool", args).then(
        (r) => r.stdout + r.stderr,
        (e: { stdout?: string; stderr?: string }) => `${e.stdout ?? ""}${e.stderr ?? ""}`,
      );
    const token = "rt-" + "0123456789abcdef".repeat(4);

    expect(await suite.session.invoke("store_refresh_token", { token })).toEqual({ ok: true, value: null });
    expect(await secretTool("lookup", ...tokenItem)).toBe(token);
    expect(await secretTool("search", ...tokenItem)).toContain("attribute.account = refresh-token");
    expect(await suite.session.invoke("load_refresh_token")).toEqual({ ok: true, value: token });

    expect(await suite.session.invoke("clear_refresh_token")).toEqual({ ok: true, value: null });
    expect(await secretTool("lookup", ...tokenItem)).toBe("");
    expect(await suite.session.invoke("load_refresh_token")).toEqual({ ok: true, value: null });
  });

  it("starts with standard output and error closed, reopened on the null device", async () => {
    const dir = await mkdtemp(join(tmpdir(), "tessaline-closed-"));
    const wrapper = join(dir, "closed-std");
    await writeFile(wrapper, `#!/bin/sh\nexec "${shellBinary}" "$@" >&- 2>&-\n`);
    await chmod(wrapper, 0o755);
    // The driver holds one session at a time: a second driver starts the wrapped shell.
    const second = await startDriver();
    const closed = await second.session({ binary: wrapper });
    try {
      await closed.navigate(appStartPage);
      expect(await closed.invoke("plugin:app|identifier")).toEqual({
        ok: true,
        value: "de.marvento.tessaline.control",
      });
      const [pid] = await second.started();
      expect(await readlink(`/proc/${pid}/fd/1`)).toBe("/dev/null");
      expect(await readlink(`/proc/${pid}/fd/2`)).toBe("/dev/null");
      // The process keeps the program's name (the kernel holds its first 15 bytes), as ps and top
      // show it; the process entry ignores the broken-pipe signal.
      expect(basename(shellBinary)).toBe("tessaline-control");
      expect((await readFile(`/proc/${pid}/comm`, "utf8")).trim()).toBe("tessaline-control".slice(0, 15));
      const ignored = BigInt(
        "0x" + /SigIgn:\s+([0-9a-f]+)/.exec(await readFile(`/proc/${pid}/status`, "utf8"))![1],
      );
      expect((ignored >> 12n) & 1n).toBe(1n); // SIGPIPE is signal 13
      // The data directory below XDG_DATA_HOME is named by the identifier.
      const dataHome = process.env.XDG_DATA_HOME ?? join(homedir(), ".local/share");
      expect((await stat(join(dataHome, "de.marvento.tessaline.control"))).isDirectory()).toBe(true);
    } finally {
      await closed.close();
      await second.stop();
    }
  });
});

describe("desktop shell start-up failure", () => {
  it("prints the start-up message on standard error and aborts", async () => {
    const dir = await mkdtemp(join(tmpdir(), "tessaline-broken-"));
    const notADirectory = join(dir, "file");
    await writeFile(notADirectory, "");
    // The data directory cannot be created below a regular file: building the application fails.
    const child = spawn(shellBinary, [], {
      env: { ...process.env, XDG_DATA_HOME: join(notADirectory, "data") },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stderr = "";
    let stdout = "";
    child.stderr.on("data", (c: Buffer) => (stderr += c.toString()));
    child.stdout.on("data", (c: Buffer) => (stdout += c.toString()));
    const [code, signal] = await new Promise<[number | null, NodeJS.Signals | null]>((r) =>
      child.once("exit", (c, s) => r([c, s])),
    );
    expect(signal).toBe("SIGABRT");
    expect(code).toBeNull();
    expect(stderr).toContain(
      "Tessaline Control konnte nicht gestartet werden: cannot create the data directory",
    );
    expect(stderr).toContain("thread 'main'");
    expect(stdout).toBe("");
  });
});
