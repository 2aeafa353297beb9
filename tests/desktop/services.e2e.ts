import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdir, mkdtemp, readFile, readdir, rm, stat, symlink } from "node:fs/promises";
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { answerDialog, saveDialog } from "../support/saveDialog";
import { until } from "../support/until";
import { appStartPage, screenshot, startDriver, type Session } from "../support/webdriver";

const run = promisify(execFile);

interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage["headers"];
  body: Buffer;
}

/** Every byte value, twice: a body that only survives a byte-exact road. */
const binary = Buffer.from([...Array(512).keys()].map((i) => i % 256));

/** Larger than one piece of the body (1 MiB), with every byte value. */
const large = Buffer.from([...Array(1536 * 1024 + 7).keys()].map((i) => (i * 31 + (i >> 11)) % 256));

/** The backend stand-in: JSON, binary and echo routes on 0.0.0.0 (so 127.0.0.2 reaches it too). */
function startBackend(seen: Seen[]): Promise<Server> {
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      seen.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers, body });
      if (req.url === "/api/v1/json") {
        res.writeHead(201, "Created", { "content-type": "application/json", "x-trace": "e2e" });
        res.end(JSON.stringify({ data: { name: "Rendernode 02", load: 96.4 } }));
      } else if (req.url === "/api/v1/large") {
        res.writeHead(200, { "content-type": "application/octet-stream" }).end(large);
      } else if (req.url === "/api/v1/binary") {
        res.writeHead(200, { "content-type": "application/pdf" }).end(binary);
      } else if (req.url === "/api/v1/echo") {
        res.writeHead(200, { "content-type": "application/octet-stream", "x-method": req.method }).end(body);
      } else {
        res.writeHead(404).end();
      }
    });
  });
  return new Promise((resolve) => server.listen(0, "0.0.0.0", () => resolve(server)));
}

/** One request through the HTTP service from the page, as the client's fetch wrapper makes it. */
const pageFetch = `
  const [method, url, headers, body] = arguments;
  const done = arguments[arguments.length - 1];
  const bridge = window.__TESSALINE_BRIDGE__;
  (async () => {
    const rid = await bridge.invoke("plugin:http|fetch", { method, url, headers, body });
    const answer = await bridge.invoke("plugin:http|fetch_send", { rid });
    let data = "";
    if (answer.rid !== null) {
      for (;;) {
        const piece = await bridge.invoke("plugin:http|fetch_read_body", { rid: answer.rid });
        // Bytes over the byte channel (a Uint8Array), Base64 where the shell has none.
        if (typeof piece.data === "string") data += atob(piece.data);
        else for (let i = 0; i < piece.data.length; i += 8192)
          data += String.fromCharCode(...piece.data.subarray(i, i + 8192));
        if (piece.done) break;
      }
    }
    return { status: answer.status, statusText: answer.statusText, url: answer.url, headers: answer.headers,
             body: btoa(data) };
  })().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;

interface Fetched {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: string;
}

async function fetchFromPage(
  session: Session,
  method: string,
  url: string,
  headers: [string, string][] = [],
  body: Buffer | null = null,
): Promise<{ ok: true; value: Fetched } | { ok: false; error: string }> {
  return session.executeAsync(pageFetch, [method, url, headers, body ? body.toString("base64") : null]);
}

function header(headers: [string, string][], name: string): string | undefined {
  return headers.find(([n]) => n.toLowerCase() === name)?.[1];
}

describe("native services from the page", () => {
  const suite = desktopSuite("services", { start: "start page" });
  let backend: Server;
  let base: string;
  const seen: Seen[] = [];

  beforeAll(async () => {
    backend = await startBackend(seen);
    base = `http://127.0.0.1:${(backend.address() as AddressInfo).port}`;
  });

  afterAll(async () => {
    await new Promise((r) => backend?.close(r));
  });

  it("loads libcurl at the first request, not at the start", async () => {
    const mapsLibcurl = async (pid: number) =>
      /\/libcurl[^/\n]*\.so/.test(await readFile(`/proc/${pid}/maps`, "utf8"));
    // A shell of its own, whose page has made no request yet.
    const second = await startDriver();
    const fresh = await second.session();
    try {
      await fresh.navigate(appStartPage);
      const [pid] = await second.started();
      expect(await mapsLibcurl(pid)).toBe(false);
      const result = await fetchFromPage(fresh, "GET", `${base}/api/v1/json`);
      expect(result).toMatchObject({ ok: true, value: { status: 201 } });
      expect(await mapsLibcurl(pid)).toBe(true);
    } finally {
      await fresh.close();
      await second.stop();
    }
  });

  it("fetches JSON through the HTTP service with status, status text, headers and body", async () => {
    const result = await fetchFromPage(suite.session, "GET", `${base}/api/v1/json`, [
      ["Accept", "application/json"],
      ["Authorization", "Bearer e2e-token"],
    ]);
    expect(result).toMatchObject({ ok: true });
    if (!result.ok) return;
    expect(result.value).toMatchObject({ status: 201, statusText: "Created", url: `${base}/api/v1/json` });
    expect(header(result.value.headers, "content-type")).toBe("application/json");
    expect(header(result.value.headers, "x-trace")).toBe("e2e");
    expect(JSON.parse(Buffer.from(result.value.body, "base64").toString("utf8"))).toEqual({
      data: { name: "Rendernode 02", load: 96.4 },
    });
    const request = seen.at(-1)!;
    expect(request.headers.accept).toBe("application/json");
    expect(request.headers.authorization).toBe("Bearer e2e-token");
  });

  it("carries binary bodies byte for byte and sends a body with DELETE", async () => {
    const pdf = await fetchFromPage(suite.session, "GET", `${base}/api/v1/binary`);
    expect(pdf.ok && Buffer.from(pdf.value.body, "base64").equals(binary)).toBe(true);

    const sent = await fetchFromPage(
      suite.session,
      "DELETE",
      `${base}/api/v1/echo`,
      [["Content-Type", "application/octet-stream"]],
      binary,
    );
    expect(sent).toMatchObject({ ok: true });
    if (!sent.ok) return;
    expect(header(sent.value.headers, "x-method")).toBe("DELETE");
    expect(Buffer.from(sent.value.body, "base64").equals(binary)).toBe(true);
    const request = seen.at(-1)!;
    expect(request.method).toBe("DELETE");
    expect(request.body.equals(binary)).toBe(true);
  });

  it("hands body pieces to the page as bytes over the byte channel, which page scripts cannot reach", async () => {
    const result = await suite.session.executeAsync<{
      kinds: string[];
      length: number;
      sum: number;
      channel: string;
    }>(
      `const done = arguments[arguments.length - 1];
       const bridge = window.__TESSALINE_BRIDGE__;
       (async () => {
         const rid = await bridge.invoke("plugin:http|fetch", { method: "GET", url: arguments[0], headers: [], body: null });
         const answer = await bridge.invoke("plugin:http|fetch_send", { rid });
         const kinds = []; let length = 0, sum = 0;
         for (;;) {
           const piece = await bridge.invoke("plugin:http|fetch_read_body", { rid: answer.rid });
           kinds.push(Object.prototype.toString.call(piece.data));
           length += piece.data.length;
           for (let i = 0; i < piece.data.length; i++) sum = (sum + piece.data[i] * ((length - piece.data.length + i) % 7 + 1)) % 1000003;
           if (piece.done) break;
         }
         return { kinds, length, sum, channel: typeof window.__TESSALINE_BYTES__ };
       })().then(done, (error) => done({ kinds: [String(error)], length: 0, sum: 0, channel: "" }));`,
      [`${base}/api/v1/large`],
    );
    let sum = 0;
    for (let i = 0; i < large.length; i++) sum = (sum + large[i] * ((i % 7) + 1)) % 1000003;
    expect(result).toEqual({
      kinds: ["[object Uint8Array]", "[object Uint8Array]"],
      length: large.length,
      sum,
      channel: "undefined",
    });
  });

  it("refuses plain HTTP to any other host before connecting", async () => {
    const before = seen.length;
    const port = (backend.address() as AddressInfo).port;
    // 127.0.0.2 would reach the backend (it listens on every address), had the scope let it through.
    for (const url of [`http://127.0.0.2:${port}/api/v1/json`, `http://192.0.2.10:${port}/api/v1/json`]) {
      const result = await fetchFromPage(suite.session, "GET", url);
      expect(result.ok).toBe(false);
      if (!result.ok) expect(result.error).toContain("not allowed");
    }
    expect(seen.length).toBe(before);
  });

  it("refuses the message and confirmation dialogs that alert and confirm are rerouted to", async () => {
    const message = await suite.session.invoke("plugin:dialog|message", { message: "Hallo" });
    expect(message.ok).toBe(false);
    if (!message.ok) expect(String(message.error)).toContain("plugin:dialog|message");
    const rerouted = await suite.session.executeAsync<{ alert: unknown; confirm: string }>(
      `const done = arguments[arguments.length - 1];
       const alerted = window.alert("Hallo");
       const answer = window.confirm("Wirklich?");
       Promise.resolve(answer).then((v) => done({ alert: alerted, confirm: "resolved " + v }),
                                    (e) => done({ alert: alerted, confirm: "rejected " + String(e) }));`,
    );
    // alert answers nothing (null over WebDriver) and opens no dialog; confirm answers a promise
    // (the page's own would answer a boolean at once), which the refusal rejects.
    expect(rerouted.alert).toBeNull();
    expect(rerouted.confirm).toMatch(/^rejected .*plugin:dialog\|confirm/);
  });

  it("sends a notification from the page's Notification interface to the notification server", async () => {
    const monitor: ChildProcess = spawn(
      "dbus-monitor",
      ["--session", "interface='org.freedesktop.Notifications',member='Notify'"],
      { stdio: ["ignore", "pipe", "ignore"] },
    );
    let output = "";
    monitor.stdout?.on("data", (chunk: Buffer) => (output += chunk.toString("utf8")));
    try {
      // dbus-monitor reports its own name first once it is watching.
      await until(() => output.includes("NameAcquired") || output.includes("NameLost"), "dbus-monitor");
      const outcome = await suite.session.executeAsync<{
        permission: string;
        requested: string;
        shown: string;
      }>(
        `const done = arguments[arguments.length - 1];
         (async () => {
           const permission = Notification.permission;
           const requested = await Notification.requestPermission();
           const n = new Notification("Tessaline · Kritisch: CPU-Auslastung",
                                      { body: "Rendernode 02: 96,4 · Schwelle 90" });
           const shown = await new Promise((r) => { n.onshow = () => r("show"); n.onerror = () => r("error"); });
           return { permission, requested, shown };
         })().then(done, (e) => done({ permission: String(e), requested: "", shown: "" }));`,
      );
      expect(outcome).toEqual({ permission: "granted", requested: "granted", shown: "show" });
      await until(() => output.includes("Rendernode 02: 96,4 · Schwelle 90"), "the Notify call");
      expect(output).toContain('string "Tessaline Control"');
      expect(output).toContain('string "Tessaline · Kritisch: CPU-Auslastung"');
      expect(output).toContain('string "Rendernode 02: 96,4 · Schwelle 90"');
    } finally {
      monitor.kill();
    }
  });

  it("writes the report at the path chosen in the real save dialog, and nothing when it is cancelled", async () => {
    const folder = await mkdtemp(join(tmpdir(), "tessaline-save-"));
    const target = join(folder, "Systembericht-E2E.pdf");
    const options = {
      defaultPath: "Systembericht-E2E.pdf",
      filters: [{ name: "PDF-Dokument", extensions: ["pdf"] }],
    };

    const chosen = suite.session.invoke<string | null>("plugin:dialog|save", options);
    const dialog = await saveDialog();
    await screenshot(await artifactPath("desktop", "save-dialog.png"));
    await run("xdotool", ["windowfocus", "--sync", dialog]);
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
    await run("xdotool", ["type", "--delay", "20", target]);
    await run("xdotool", ["key", "Return"]);
    const answer = await chosen;
    expect(answer).toEqual({ ok: true, value: target });

    const written = await suite.session.invoke("plugin:fs|write_file", {
      path: target,
      data: binary.toString("base64"),
    });
    expect(written).toEqual({ ok: true, value: null });
    expect((await readFile(target)).equals(binary)).toBe(true);
    // One choice admits one write.
    const again = await suite.session.invoke("plugin:fs|write_file", { path: target, data: "AAAA" });
    expect(again).toEqual({ ok: false, error: `forbidden path: ${target}` });
    expect((await readFile(target)).equals(binary)).toBe(true);

    const cancelled = suite.session.invoke<string | null>("plugin:dialog|save", options);
    const second = await saveDialog();
    await run("xdotool", ["windowfocus", "--sync", second]);
    await run("xdotool", ["key", "Escape"]);
    expect(await cancelled).toEqual({ ok: true, value: null });
    const other = join(folder, "nicht-gewaehlt.pdf");
    const refused = await suite.session.invoke("plugin:fs|write_file", { path: other, data: "AAAA" });
    expect(refused).toEqual({ ok: false, error: `forbidden path: ${other}` });
    await expect(stat(other)).rejects.toMatchObject({ code: "ENOENT" });
  });
});

describe("saving into a folder whose name is no UTF-8", () => {
  it("hands the page the chosen path as text, and the write with that text reaches the chosen file", async () => {
    // "Berichte M\xFCller": a folder named in Latin-1, as an older system or a USB stick names it.
    const base = await mkdtemp(join(tmpdir(), "tessaline-latin1-"));
    const folder = Buffer.concat([
      Buffer.from(`${base}/Berichte M`),
      Buffer.from([0xfc]),
      Buffer.from("ller"),
    ]);
    await mkdir(folder);
    // The shell starts in that folder (its working directory, where the dialog opens for a bare
    // name), reached through a link with a name that is text.
    const link = join(base, "ordner");
    await symlink(folder, link);
    const driver = await startDriver({ cwd: link });
    const session = await driver.session();
    try {
      await session.navigate(appStartPage);
      const chosen = session.invoke<string | null>("plugin:dialog|save", {
        defaultPath: "Systembericht.pdf",
        filters: [{ name: "PDF-Dokument", extensions: ["pdf"] }],
      });
      const dialog = await saveDialog();
      await screenshot(await artifactPath("desktop", "save-dialog-latin1-folder.png"));
      await answerDialog(dialog, "Return");
      const text = `${base}/Berichte M\uFFFDller/Systembericht.pdf`;
      expect(await chosen).toEqual({ ok: true, value: text });

      const written = await session.invoke("plugin:fs|write_file", {
        path: text,
        data: binary.toString("base64"),
      });
      expect(written).toEqual({ ok: true, value: null });
      const file = Buffer.concat([folder, Buffer.from("/Systembericht.pdf")]);
      expect((await readFile(file)).equals(binary)).toBe(true);
      expect(await readdir(folder)).toEqual(["Systembericht.pdf"]);
    } finally {
      await session.close();
      await driver.stop();
      await rm(base, { recursive: true, force: true });
    }
  });
});
