// @ts-check
// The fake backend: a real HTTP server on loopback that speaks the service's REST interface below
// /api/v1 from in-memory state, with switches that tests set to inject failures, and a request log.
//
//   import { startFakeBackend } from "../backend/server.mjs";
//   const backend = await startFakeBackend();        // backend.url = "http://127.0.0.1:<port>"
//   backend.unauthorizedNext({ path: "/users/me" });   // the next GET /users/me answers 401
//   ...
//   await backend.close();
//
// Processes that cannot reach the returned object (the desktop shell, a browser page, another test
// runner) set the same switches over HTTP below /__control (see README.md). From the command line:
//   node tests/backend/server.mjs [--port N] [--access-token-ttl SECONDS]

import { randomUUID } from "node:crypto";
import { createServer } from "node:http";
import { createServer as createTlsServer } from "node:https";
import { setTimeout as sleep } from "node:timers/promises";
import { pathToFileURL } from "node:url";
import * as accounts from "./accounts.mjs";
import { ApiError, authenticate, expireStale, matchRoute, messages } from "./routes.mjs";
import { alertRecord } from "./records.mjs";
import { addFleet, createSeed } from "./seed.mjs";

export * from "./accounts.mjs";

/**
 * @typedef {import("./seed.mjs").Db} Db
 * @typedef {"unauthorized" | "server_error" | "empty" | "delay" | "hold" | "answer" | "rewrite"} FaultKind
 * @typedef {object} FaultMatch which requests a switch applies to; every given member must match
 * @property {string} [method] e.g. "GET"
 * @property {string} [path] the path below /api/v1 without query, e.g. "/users/me"; a trailing "*"
 *   matches every path that starts with what precedes it
 * @property {number} [times] how many matching requests the switch affects (default 1)
 * @typedef {object} AnswerOptions what an "answer" switch sends instead of the real answer
 * @property {number} [status] default 200
 * @property {string} [body] the body text exactly as sent (an HTML page, a truncated envelope, "")
 * @property {unknown} [json] a JSON value, sent as its text; wins over `body`
 * @property {string} [contentType] default application/json for `json`, text/plain otherwise
 * @property {string} [raw] the whole answer from its status line on, written to the connection as it
 *   stands (one byte per character: a bad status line, a body cut short, a header line of 100 KB),
 *   after which the connection closes; wins over the members above
 * @property {number} [rawTrailingBytes] that many bytes ("x") sent after `raw` (a large body that
 *   the server does not hold in memory); the sending stops when the client closes the connection
 * @typedef {FaultMatch & AnswerOptions & { kind: FaultKind, delayMs?: number,
 *   set?: Record<string, unknown> }} Fault
 * @typedef {object} LoggedRequest
 * @property {number} seq position in the log, from 1
 * @property {string} method
 * @property {string} url path and query exactly as received, e.g. "/api/v1/users/me"
 * @property {string} path the path below /api/v1 without query, e.g. "/users/me"
 * @property {Record<string, string>} query
 * @property {Record<string, string>} headers lower-case names; Authorization included
 * @property {string | null} body the body text; null when the request had none
 * @property {unknown} json the parsed body; undefined when there is none or it is no JSON
 * @property {number | null} status the answer's status; null while unanswered
 * @property {boolean} cancelled the client closed the connection before the answer was sent (it gave
 *   the request up)
 * @property {string} receivedAt
 * @typedef {object} FakeBackendOptions
 * @property {number} [port] 0 (default) picks a free port
 * @property {number} [accessTokenTtlSeconds] lifetime of access tokens (default 900)
 * @property {number} [deviceCount] devices of the first organisation in all (more are generated)
 * @property {number} [requestDelayMs] every request below /api/v1 is answered this much later (a
 *   stand-in for a network's round trip, for benchmarks)
 * @property {{ cert: string | Buffer, key: string | Buffer }} [tls] serve HTTPS with this certificate
 * @property {number} [logLimit] entries the request log keeps (default 5,000)
 * @property {Array<[string, string]>} [rawResponseHeaders] header lines added to every answer below
 *   /api/v1 exactly as given, bytes the server would refuse included (a name with a blank, an empty
 *   name, a Latin-1 value): each character of name and value is one byte (0-255)
 * @property {string[]} [rawResponseLines] whole lines put first into the header block of every
 *   answer below /api/v1, straight after the status line, exactly as given (as some proxies add
 *   them: a line without a colon, a continuation line with nothing to continue); one byte per
 *   character
 * @typedef {object} FakeBackend
 * @property {string} url base address for the client, e.g. "http://127.0.0.1:41234" (no /api/v1)
 * @property {() => Array<[number, number]>} timeline when each request below /api/v1 arrived and
 *   was answered (performance.now() milliseconds of this process), oldest first
 * @property {number} port
 * @property {Db} db the live in-memory state (read it in assertions; change it to set up a case)
 * @property {() => void} reset back to the seed: state, switches, clock and request log
 * @property {(options?: FaultMatch) => void} unauthorizedNext the next matching request answers 401
 * @property {(options?: FaultMatch & { status?: number }) => void} serverErrorNext ... a 5xx with an HTML body
 * @property {(options?: FaultMatch & { status?: number }) => void} emptyNext ... a 2xx with an empty body
 * @property {(delayMs: number, options?: FaultMatch) => void} slowNext ... is answered only after delayMs
 * @property {(options: FaultMatch & AnswerOptions) => void} answerNext ... gets the given answer instead
 *   of its own; the request itself is not carried out
 * @property {(set: Record<string, unknown>, options?: FaultMatch) => void} rewriteNext the next matching
 *   request is carried out, and its successful answer goes out with the members named by dotted paths
 *   ("data.display_name", "data.0.permissions", "data.1", "data") set to the given values
 * @property {(delayMs: number, options?: FaultMatch) => void} holdNext ... is answered from the state at its
 *   arrival, but only after delayMs
 * @property {() => void} clearFaults
 * @property {(headers: Array<[string, string]>) => void} setRawResponseHeaders replaces the raw header
 *   lines added to every API answer (see `rawResponseHeaders`; `[]` for none)
 * @property {(lines: string[]) => void} setRawResponseLines replaces the whole lines put first into
 *   every API answer's header block (see `rawResponseLines`; `[]` for none)
 * @property {() => number} connections connections the server has accepted so far (with TLS: the
 *   handshakes it completed), since it started
 * @property {(filter?: { method?: string, path?: string }) => LoggedRequest[]} requests the log, oldest first
 * @property {() => void} clearRequests
 * @property {() => import("./seed.mjs").Mail[]} outbox e-mails the server would have sent
 * @property {() => void} expireAccessTokens every access token issued so far is expired from now on
 * @property {(fields?: Record<string, any>) => Record<string, any>} addAlert a new open alert, as an agent
 *   would raise it (for the alert poll); defaults: the first organisation's first online device, critical,
 *   `cpu.utilization_percent` 97 over 90, triggered now
 * @property {(devices: number) => { id: string, name: string }} addFleet a further organisation of the
 *   owner with that many generated devices (a large fleet); answers its id and name
 * @property {(id: string) => Record<string, any> | null} resolveAlert the alert with the id recovers, as an
 *   agent would report it: status `resolved`, resolved now, reason `recovered`; null when there is no such alert
 * @property {(ms: number) => void} advanceClock moves the server's clock forward
 * @property {() => number} now the server's clock in milliseconds
 * @property {() => Promise<void>} close
 */

export const API_PREFIX = "/api/v1";
export const CONTROL_PREFIX = "/__control";
const MAX_BODY_BYTES = 1024 * 1024;
/** The log keeps the newest entries only, so a development server that runs for hours stays small. */
const MAX_LOGGED_REQUESTS = 5000;

const corsHeaders = {
  "Access-Control-Allow-Methods": "GET, POST, PATCH, PUT, DELETE, OPTIONS",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
  "Access-Control-Expose-Headers": "Content-Disposition, Content-Length",
  "Access-Control-Max-Age": "600",
};

/** @param {number} status */
const htmlErrorPage = (status) =>
  `<!DOCTYPE html>\n<html><head><title>${status} Server Error</title></head>` +
  `<body><center><h1>${status} Server Error</h1></center><hr><center>nginx</center></body></html>\n`;

/** A text whose characters are bytes, without line ends. @param {unknown} text */
const byteText = (text) =>
  typeof text === "string" && [...text].every((c) => c.charCodeAt(0) <= 0xff && c !== "\r" && c !== "\n");

/**
 * The raw header lines of the `rawResponseHeaders` option, checked: pairs of texts whose characters
 * are bytes, without line ends (which would end the header block).
 * @param {unknown} headers @returns {Array<[string, string]>}
 */
function checkRawHeaders(headers) {
  if (
    !Array.isArray(headers) ||
    !headers.every((h) => Array.isArray(h) && h.length === 2 && h.every(byteText))
  )
    throw new TypeError("headers must be a list of [name, value] texts of bytes without line ends");
  return headers.map(([name, value]) => [name, value]);
}

/**
 * The lines of the `rawResponseLines` option, checked like the raw headers' texts.
 * @param {unknown} lines @returns {string[]}
 */
function checkRawLines(lines) {
  if (!Array.isArray(lines) || !lines.every(byteText))
    throw new TypeError("lines must be a list of texts of bytes without line ends");
  return [...lines];
}

/**
 * Makes `res` send `first` as raw lines straight after its status line and `headers` as raw lines
 * after its own. Node refuses such lines in every header interface, so they go into the header
 * block it has made, which it sends as Latin-1 (one byte per character) before a body given as
 * bytes.
 * @param {import("node:http").ServerResponse} res @param {string[]} first
 * @param {Array<[string, string]>} headers
 */
function addRawHeaders(res, first, headers) {
  const leading = first.map((line) => `${line}\r\n`).join("");
  const lines = headers.map(([name, value]) => `${name}: ${value}\r\n`).join("");
  const writeHead = res.writeHead;
  /** @type {any} */ (res).writeHead = function (/** @type {any[]} */ ...args) {
    writeHead.apply(res, /** @type {any} */ (args));
    const out = /** @type {{ _header: string | null }} */ (/** @type {unknown} */ (res));
    if (typeof out._header === "string" && out._header.endsWith("\r\n\r\n")) {
      const statusEnd = out._header.indexOf("\r\n") + 2;
      out._header =
        out._header.slice(0, statusEnd) + leading + out._header.slice(statusEnd, -2) + lines + "\r\n";
    }
    return res;
  };
}

/**
 * Writes `raw` (one byte per character) and then `trailing` bytes "x" to the connection as they
 * stand, and closes it. The trailing bytes go in pieces as the client takes them; when it closes
 * the connection, the rest is not sent.
 * @param {import("node:net").Socket | null} socket @param {string} raw @param {number} trailing
 */
async function writeRaw(socket, raw, trailing) {
  if (!socket) return;
  socket.on("error", () => undefined);
  const wait = () =>
    new Promise((resolve) => {
      const done = () => {
        socket.off("drain", done);
        socket.off("close", done);
        resolve(undefined);
      };
      socket.on("drain", done);
      socket.on("close", done);
    });
  if (!socket.write(Buffer.from(raw, "latin1"))) await wait();
  const piece = Buffer.alloc(Math.min(trailing, 1024 * 1024), "x");
  for (let left = trailing; left > 0 && !socket.destroyed;) {
    const chunk = left >= piece.length ? piece : piece.subarray(0, left);
    left -= chunk.length;
    if (!socket.write(chunk)) await wait();
  }
  socket.end();
}

/**
 * Sets the member a dotted path names ("data.0.permissions"; digits index lists), creating the
 * objects on the way that are missing.
 * @param {any} target @param {string} path @param {unknown} value
 */
function setMember(target, path, value) {
  const steps = path.split(".");
  let at = target;
  for (const step of steps.slice(0, -1)) {
    if (at[step] === null || typeof at[step] !== "object") at[step] = {};
    at = at[step];
  }
  at[steps[steps.length - 1]] = value;
}

/**
 * @param {FaultMatch} match @param {string} method @param {string} path
 */
function matches(match, method, path) {
  if (match.method && match.method.toUpperCase() !== method) return false;
  if (match.path) {
    if (match.path.endsWith("*")) return path.startsWith(match.path.slice(0, -1));
    return path === match.path;
  }
  return true;
}

/**
 * Starts the server on 127.0.0.1.
 * @param {FakeBackendOptions} [options]
 * @returns {Promise<FakeBackend>}
 */
export async function startFakeBackend(options = {}) {
  const ttlMs = (options.accessTokenTtlSeconds ?? 900) * 1000;
  let clockOffset = 0;
  const now = () => Date.now() + clockOffset;
  const seedOptions = { deviceCount: options.deviceCount };
  const logLimit = options.logLimit ?? MAX_LOGGED_REQUESTS;
  let db = createSeed(now(), seedOptions);
  /** @type {Array<[number, number]>} */
  let timeline = [];
  /** @type {Array<Fault & { times: number }>} */
  let faults = [];
  /** @type {LoggedRequest[]} */
  let log = [];
  let seq = 0;
  /** @type {Array<[string, string]>} */
  let rawHeaders = checkRawHeaders(options.rawResponseHeaders ?? []);
  let rawLines = checkRawLines(options.rawResponseLines ?? []);
  let connections = 0;

  /** @param {Fault} fault */
  const addFault = (fault) => faults.push({ ...fault, times: fault.times ?? 1 });

  /**
   * Takes one use of the first switch of the given kinds that matches the request.
   * @param {FaultKind[]} kinds @param {string} method @param {string} path
   */
  const takeFault = (kinds, method, path) => {
    const fault = faults.find((f) => kinds.includes(f.kind) && matches(f, method, path));
    if (!fault) return null;
    fault.times -= 1;
    if (fault.times <= 0) faults = faults.filter((f) => f !== fault);
    return fault;
  };

  const reset = () => {
    clockOffset = 0;
    rawHeaders = checkRawHeaders(options.rawResponseHeaders ?? []);
    rawLines = checkRawLines(options.rawResponseLines ?? []);
    db = createSeed(now(), seedOptions);
    timeline = [];
    faults = [];
    log = [];
    seq = 0;
  };

  /** @param {LoggedRequest} entry */
  const record = (entry) => {
    log.push(entry);
    if (log.length > logLimit) log.splice(0, log.length - logLimit);
  };

  /** @param {Record<string, any>} [fields] */
  const addAlert = (fields = {}) => {
    const orgId = fields.organization_id ?? db.organizations.keys().next().value;
    const device =
      db.devices.find((d) => d.id === fields.device_id) ??
      db.devices.find((d) => d.organization_id === orgId && d.connection_status === "online");
    const at = new Date(now()).toISOString();
    const alert = alertRecord({
      id: randomUUID(),
      organization_id: orgId,
      rule_id: randomUUID(),
      device_id: device?.id ?? null,
      metric_key: "cpu.utilization_percent",
      severity: "critical",
      status: "open",
      observed_value: 97,
      threshold_value: 90,
      occurrence_count: 1,
      first_triggered_at: at,
      last_triggered_at: at,
      ...fields,
    });
    db.alerts.unshift(alert);
    return structuredClone(alert);
  };

  /** @param {number} devices */
  const fleet = (devices) => {
    const org = addFleet(db, now(), devices);
    return { id: org.id, name: org.name };
  };

  /** @param {string} id */
  const resolveAlert = (id) => {
    const alert = db.alerts.find((a) => a.id === id);
    if (!alert) return null;
    alert.status = "resolved";
    alert.resolved_at = new Date(now()).toISOString();
    alert.resolution_reason = "recovered";
    return structuredClone(alert);
  };

  const expireAccessTokens = () => {
    for (const grant of db.accessTokens.values()) grant.expiresAt = Math.min(grant.expiresAt, now());
  };

  /**
   * @param {import("node:http").ServerResponse} res
   * @param {number} status
   * @param {unknown} payload
   */
  const sendJson = (res, status, payload) => {
    const body = Buffer.from(JSON.stringify(payload));
    res.writeHead(status, {
      "Content-Type": "application/json; charset=utf-8",
      "Content-Length": body.length,
      "Cache-Control": "no-store",
    });
    res.end(body);
  };

  /** @param {import("node:http").IncomingMessage} req @returns {Promise<Buffer | null>} */
  const readBody = (req) =>
    new Promise((resolve, reject) => {
      /** @type {Buffer[]} */
      const chunks = [];
      let size = 0;
      req.on("data", (/** @type {Buffer} */ chunk) => {
        size += chunk.length;
        if (size > MAX_BODY_BYTES) {
          reject(new ApiError(413, "Die Anfrage ist zu groß.", "payload_too_large"));
          req.destroy();
          return;
        }
        chunks.push(chunk);
      });
      req.on("end", () => resolve(size === 0 ? null : Buffer.concat(chunks)));
      req.on("error", reject);
    });

  /**
   * The switches over HTTP.
   * @param {string} method @param {string} path @param {any} body @param {import("node:http").ServerResponse} res
   */
  const control = (method, path, body, res) => {
    const input = body && typeof body === "object" ? body : {};
    /** @type {FaultMatch} */
    const match = { method: input.method, path: input.path, times: input.times };
    const key = `${method} ${path}`;
    if (key === "GET /health") return sendJson(res, 200, { data: { ok: true } });
    if (key === "POST /reset") {
      reset();
      return sendJson(res, 200, { data: null });
    }
    if (key === "POST /faults") {
      const kinds = ["unauthorized", "server_error", "empty", "delay", "hold", "answer", "rewrite"];
      if (!kinds.includes(input.kind)) {
        return sendJson(res, 422, {
          error: { message: `kind must be one of ${kinds.join(", ")}`, code: "bad_fault" },
        });
      }
      if (input.kind === "rewrite" && (typeof input.set !== "object" || input.set === null)) {
        return sendJson(res, 422, { error: { message: "set must be an object", code: "bad_fault" } });
      }
      addFault({
        ...match,
        kind: input.kind,
        status: input.status,
        delayMs: input.delay_ms,
        body: input.body,
        json: input.json,
        contentType: input.content_type,
        raw: typeof input.raw === "string" ? input.raw : undefined,
        rawTrailingBytes: input.raw_trailing_bytes,
        set: input.set,
      });
      return sendJson(res, 200, { data: null });
    }
    if (key === "DELETE /faults") {
      faults = [];
      return sendJson(res, 200, { data: null });
    }
    if (key === "PUT /raw-headers") {
      try {
        rawHeaders = checkRawHeaders(input.headers);
      } catch (error) {
        return sendJson(res, 422, { error: { message: String(error), code: "bad_headers" } });
      }
      return sendJson(res, 200, { data: null });
    }
    if (key === "PUT /raw-lines") {
      try {
        rawLines = checkRawLines(input.lines);
      } catch (error) {
        return sendJson(res, 422, { error: { message: String(error), code: "bad_lines" } });
      }
      return sendJson(res, 200, { data: null });
    }
    if (key === "GET /requests") return sendJson(res, 200, { data: log });
    if (key === "DELETE /requests") {
      log = [];
      return sendJson(res, 200, { data: null });
    }
    if (key === "GET /outbox") return sendJson(res, 200, { data: db.outbox });
    if (key === "POST /expire-tokens") {
      expireAccessTokens();
      return sendJson(res, 200, { data: null });
    }
    if (key === "POST /alerts") return sendJson(res, 201, { data: addAlert(input) });
    if (key === "POST /fleet") {
      if (!Number.isInteger(input.devices) || input.devices < 0 || input.devices > 100_000) {
        return sendJson(res, 422, { error: { message: "devices must be 0 to 100000", code: "bad_fleet" } });
      }
      return sendJson(res, 201, { data: fleet(input.devices) });
    }
    const resolving = /^POST \/alerts\/([^/]+)\/resolve$/.exec(key);
    if (resolving) {
      const resolved = resolveAlert(decodeURIComponent(resolving[1]));
      if (!resolved) return sendJson(res, 404, { error: { message: "unknown alert", code: "not_found" } });
      return sendJson(res, 200, { data: resolved });
    }
    if (key === "POST /clock") {
      if (typeof input.advance_ms !== "number") {
        return sendJson(res, 422, { error: { message: "advance_ms must be a number", code: "bad_clock" } });
      }
      clockOffset += input.advance_ms;
      return sendJson(res, 200, { data: { now: new Date(now()).toISOString() } });
    }
    return sendJson(res, 404, { error: { message: "unknown control", code: "not_found" } });
  };

  /**
   * One request below /api/v1.
   * @param {import("node:http").IncomingMessage} req @param {import("node:http").ServerResponse} res
   * @param {URL} url @param {Buffer | null} raw
   */
  const api = async (req, res, url, raw) => {
    const method = req.method ?? "GET";
    const path = url.pathname.slice(API_PREFIX.length) || "/";
    const text = raw ? raw.toString("utf8") : null;
    let json;
    let jsonError = false;
    if (text !== null && text.trim() !== "") {
      try {
        json = JSON.parse(text);
      } catch {
        jsonError = true;
      }
    }
    /** @type {Record<string, string>} */
    const headers = {};
    for (const [name, value] of Object.entries(req.headers)) {
      if (value !== undefined) headers[name] = Array.isArray(value) ? value.join(", ") : value;
    }
    /** @type {LoggedRequest} */
    const entry = {
      seq: (seq += 1),
      method,
      url: req.url ?? "",
      path,
      query: Object.fromEntries(url.searchParams),
      headers,
      body: text,
      json,
      status: null,
      cancelled: false,
      receivedAt: new Date(now()).toISOString(),
    };
    record(entry);
    const arrived = performance.now();
    res.on("finish", () => {
      entry.status = res.statusCode;
      timeline.push([arrived, performance.now()]);
    });
    let rawSent = false;
    res.on("close", () => {
      if (!res.writableFinished && !rawSent) entry.cancelled = true;
    });
    if (options.requestDelayMs) await sleep(options.requestDelayMs);

    const delay = takeFault(["delay"], method, path);
    if (delay) await sleep(delay.delayMs ?? 1000);
    // A held answer is made from the state at arrival and only sent later: changes made meanwhile
    // are not in it (an answer still on its way while the client does something else).
    const hold = takeFault(["hold"], method, path);

    const fault = takeFault(["unauthorized", "server_error", "empty", "answer"], method, path);
    if (fault?.kind === "unauthorized") {
      return sendJson(res, 401, { error: { message: messages.sessionExpired, code: "token_expired" } });
    }
    if (fault?.kind === "server_error") {
      const status = fault.status ?? 500;
      const page = Buffer.from(htmlErrorPage(status));
      res.writeHead(status, { "Content-Type": "text/html; charset=utf-8", "Content-Length": page.length });
      return res.end(page);
    }
    if (fault?.kind === "empty") {
      res.writeHead(fault.status ?? 200, { "Content-Length": 0 });
      return res.end();
    }
    if (fault?.kind === "answer" && fault.raw !== undefined) {
      rawSent = true;
      return writeRaw(res.socket, fault.raw, fault.rawTrailingBytes ?? 0);
    }
    if (fault?.kind === "answer") {
      const isJson = fault.json !== undefined;
      const body = Buffer.from(isJson ? JSON.stringify(fault.json) : (fault.body ?? ""));
      res.writeHead(fault.status ?? 200, {
        "Content-Type":
          fault.contentType ?? (isJson ? "application/json; charset=utf-8" : "text/plain; charset=utf-8"),
        "Content-Length": body.length,
      });
      return res.end(body);
    }

    try {
      let segments;
      try {
        segments = path.split("/").slice(1).map(decodeURIComponent);
      } catch {
        throw new ApiError(400, "Ungültiger Pfad.", "bad_path");
      }
      const found = matchRoute(method, segments);
      if (!found) throw new ApiError(404, messages.notFound, "not_found");
      if ("methodMismatch" in found)
        throw new ApiError(405, "Diese Methode wird hier nicht unterstützt.", "method_not_allowed");
      if (jsonError)
        throw new ApiError(400, "Der Inhalt der Anfrage ist kein gültiges JSON.", "invalid_json");
      const t = now();
      const who = found.route.anonymous ? null : authenticate(db, req.headers.authorization, t);
      expireStale(db, t);
      const outcome = found.route.handler({
        db,
        now: t,
        accessTokenTtlMs: ttlMs,
        params: found.params,
        query: url.searchParams,
        body: json,
        user: who ? who.user : null,
        accessToken: who ? who.accessToken : null,
        send: (mail) => db.outbox.push(mail),
      });
      if (hold) await sleep(hold.delayMs ?? 1000);
      if (outcome.raw) {
        res.writeHead(outcome.status ?? 200, {
          ...outcome.raw.headers,
          "Content-Length": outcome.raw.body.length,
        });
        return res.end(outcome.raw.body);
      }
      const rewrite = takeFault(["rewrite"], method, path);
      if (!rewrite) return sendJson(res, outcome.status ?? 200, { data: outcome.data ?? null });
      // A copy: the answer may be the live record.
      const envelope = structuredClone({ data: outcome.data ?? null });
      for (const [member, value] of Object.entries(rewrite.set ?? {})) setMember(envelope, member, value);
      return sendJson(res, outcome.status ?? 200, envelope);
    } catch (error) {
      if (error instanceof ApiError) {
        return sendJson(res, error.status, { error: { message: error.message, code: error.code } });
      }
      console.error("fake backend: handler failed", error);
      return sendJson(res, 500, {
        error: { message: "Interner Fehler des Testservers.", code: "internal_error" },
      });
    }
  };

  /**
   * @param {import("node:http").IncomingMessage} req
   * @param {import("node:http").ServerResponse} res
   */
  const listener = async (req, res) => {
    const origin = req.headers.origin;
    res.setHeader("Access-Control-Allow-Origin", origin ?? "*");
    res.setHeader("Vary", "Origin");
    for (const [name, value] of Object.entries(corsHeaders)) res.setHeader(name, value);
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    try {
      const raw = await readBody(req);
      const isApi = url.pathname === API_PREFIX || url.pathname.startsWith(API_PREFIX + "/");
      if (req.method === "OPTIONS") {
        if (isApi) {
          record({
            seq: (seq += 1),
            method: "OPTIONS",
            url: req.url ?? "",
            path: url.pathname.slice(API_PREFIX.length) || "/",
            query: Object.fromEntries(url.searchParams),
            headers: Object.fromEntries(Object.entries(req.headers).map(([k, v]) => [k, String(v)])),
            body: null,
            json: undefined,
            status: 204,
            cancelled: false,
            receivedAt: new Date(now()).toISOString(),
          });
        }
        res.writeHead(204).end();
        return;
      }
      if (url.pathname.startsWith(CONTROL_PREFIX + "/")) {
        let body;
        try {
          body = raw ? JSON.parse(raw.toString("utf8")) : undefined;
        } catch {
          return sendJson(res, 400, { error: { message: "invalid JSON", code: "invalid_json" } });
        }
        return control(req.method ?? "GET", url.pathname.slice(CONTROL_PREFIX.length), body, res);
      }
      if (isApi) {
        if (rawHeaders.length || rawLines.length) addRawHeaders(res, rawLines, rawHeaders);
        return await api(req, res, url, raw);
      }
      sendJson(res, 404, { error: { message: messages.notFound, code: "not_found" } });
    } catch (error) {
      if (error instanceof ApiError && !res.headersSent) {
        return sendJson(res, error.status, { error: { message: error.message, code: error.code } });
      }
      if (!res.headersSent)
        sendJson(res, 500, {
          error: { message: "Interner Fehler des Testservers.", code: "internal_error" },
        });
    }
  };
  // The listener answers its own failures; nothing is left for the server to hear of.
  /** @type {import("node:http").RequestListener} */
  const handle = (req, res) => void listener(req, res);
  const server = options.tls ? createTlsServer(options.tls, handle) : createServer(handle);
  // Idle connections stay open until the client closes them. A server that closes them after its own
  // idle time (Node's default is 5 s) races a client that reuses one at that moment: the request goes
  // out on a socket the server is closing and fails with ECONNRESET. Node's fetch does not retry it,
  // and a test whose event loop stalls on a crowded core meets that moment. Browsers and libcurl
  // close idle connections themselves.
  server.keepAliveTimeout = 0;
  server.on(options.tls ? "secureConnection" : "connection", () => (connections += 1));

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(options.port ?? 0, "127.0.0.1", () => resolve(undefined));
  });
  const address = server.address();
  const port = typeof address === "object" && address ? address.port : 0;

  return {
    url: `${options.tls ? "https" : "http"}://127.0.0.1:${port}`,
    port,
    get db() {
      return db;
    },
    reset,
    unauthorizedNext: (o = {}) => addFault({ ...o, kind: "unauthorized" }),
    serverErrorNext: (o = {}) => addFault({ ...o, kind: "server_error" }),
    emptyNext: (o = {}) => addFault({ ...o, kind: "empty" }),
    slowNext: (delayMs, o = {}) => addFault({ ...o, kind: "delay", delayMs }),
    answerNext: (o) => addFault({ ...o, kind: "answer" }),
    rewriteNext: (set, o = {}) => addFault({ ...o, kind: "rewrite", set }),
    holdNext: (delayMs, o = {}) => addFault({ ...o, kind: "hold", delayMs }),
    clearFaults: () => {
      faults = [];
    },
    setRawResponseHeaders: (headers) => {
      rawHeaders = checkRawHeaders(headers);
    },
    setRawResponseLines: (lines) => {
      rawLines = checkRawLines(lines);
    },
    connections: () => connections,
    requests: (filter = {}) =>
      log.filter(
        (r) => (!filter.method || r.method === filter.method) && (!filter.path || r.path === filter.path),
      ),
    clearRequests: () => {
      log = [];
    },
    outbox: () => db.outbox,
    expireAccessTokens,
    addAlert,
    addFleet: fleet,
    resolveAlert,
    advanceClock: (ms) => {
      clockOffset += ms;
    },
    now,
    timeline: () => timeline,
    close: () =>
      new Promise((resolve, reject) => {
        server.close((error) => (error ? reject(error) : resolve()));
        server.closeAllConnections();
      }),
  };
}

/** @param {string[]} argv */
function parseArgs(argv) {
  /** @type {FakeBackendOptions} */
  const options = { port: 8787 };
  for (let i = 0; i < argv.length; i += 1) {
    const value = Number(argv[i + 1]);
    if (argv[i] === "--port" && Number.isInteger(value) && value >= 0 && value < 65536) options.port = value;
    else if (argv[i] === "--access-token-ttl" && value > 0) options.accessTokenTtlSeconds = value;
    else {
      console.error("usage: node tests/backend/server.mjs [--port N] [--access-token-ttl SECONDS]");
      process.exit(2);
    }
    i += 1;
  }
  return options;
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const backend = await startFakeBackend(parseArgs(process.argv.slice(2)));
  console.log(
    `Fake backend listening on ${backend.url} (API ${backend.url}${API_PREFIX}, switches ${backend.url}${CONTROL_PREFIX})`,
  );
  console.log(
    `Sign in as ${accounts.OWNER.email} / ${accounts.OWNER.password}; more accounts in tests/backend/README.md`,
  );
  const stop = () => void backend.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}
