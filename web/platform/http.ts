// A fetch-compatible wrapper over the shell's HTTP service. One request is a sequence of calls:
// start (`plugin:http|fetch`) gives a request handle, send (`fetch_send`) gives the status, the headers
// and a body handle, and read (`fetch_read_body`) is repeated until the service marks the end; each
// piece arrives as bytes (a Uint8Array), never as a JSON text of them. The body is read whole before
// the response is handed out, so no body handle is left open in the shell. Text bodies are decoded
// once, as UTF-8, when the caller reads them as text or JSON.

import { decodeBase64, encodeBase64 } from "./base64";
import { failureText, invoke, malformedAnswerText } from "./bridge";

/** The part of a fetch response the client relies on; the window's own Response has all of it. */
export interface HttpResponse {
  readonly status: number;
  readonly statusText: string;
  readonly ok: boolean;
  readonly url: string;
  readonly headers: Headers;
  readonly bodyUsed: boolean;
  arrayBuffer(): Promise<ArrayBuffer>;
  text(): Promise<string>;
  json(): Promise<unknown>;
}

/**
 * What a failure text of the shell's HTTP service says, as far as the client tells failures apart:
 * the server was reached but the whole answer did not arrive within the service's time limit, the
 * server answered something that cannot be read as HTTP, or (any other text) it was out of reach.
 * The service's texts for the first two begin with fixed words (see bridge_protocol.hpp).
 */
export type ShellHttpFailure =
  { kind: "time-limit"; limitMs: number } | { kind: "unreadable-answer" } | { kind: "unreachable" };

const timeLimitFailure = /^time limit reached: no complete answer within (\d+) ms/;
const unreadableAnswerFailure = "unreadable answer: ";

export function shellHttpFailure(text: string): ShellHttpFailure {
  const timeLimit = timeLimitFailure.exec(text);
  if (timeLimit) return { kind: "time-limit", limitMs: Number(timeLimit[1]) };
  if (text.startsWith(unreadableAnswerFailure)) return { kind: "unreadable-answer" };
  return { kind: "unreachable" };
}

/** Statuses whose answers carry no body; none is read for them. */
export const nullBodyStatuses = new Set([101, 103, 204, 205, 304]);

const standardMethods = ["DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"];

/** The response of the shell's HTTP service: the body is already in memory and can be read once. */
export class ShellResponse implements HttpResponse {
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly headers: Headers;
  readonly redirected = false;
  readonly type = "basic";
  #body: Uint8Array;
  #used = false;

  constructor(body: Uint8Array, init: { status: number; statusText: string; url: string; headers: Headers }) {
    this.#body = body;
    this.status = init.status;
    this.statusText = init.statusText;
    this.url = init.url;
    this.headers = init.headers;
  }

  get ok(): boolean {
    return this.status >= 200 && this.status <= 299;
  }

  get bodyUsed(): boolean {
    return this.#used;
  }

  bytes(): Promise<Uint8Array> {
    if (this.#used) return Promise.reject(new TypeError("Der Inhalt der Antwort wurde bereits gelesen."));
    this.#used = true;
    const body = this.#body;
    this.#body = new Uint8Array(0);
    return Promise.resolve(body);
  }

  async arrayBuffer(): Promise<ArrayBuffer> {
    const bytes = await this.bytes();
    return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  }

  async text(): Promise<string> {
    return new TextDecoder().decode(await this.bytes());
  }

  async json(): Promise<unknown> {
    return JSON.parse(await this.text());
  }

  async blob(): Promise<Blob> {
    const type = this.headers.get("content-type") ?? "";
    return new Blob([await this.arrayBuffer()], { type });
  }
}

/**
 * Performs one HTTP request through the shell. Accepts what the window's fetch accepts for the
 * client's purposes (a URL or a Request, a method, headers and a text or byte body) and fails with
 * the service's message text. An abort signal is not supported.
 */
export async function shellFetch(
  input: string | URL | Request,
  init: RequestInit = {},
): Promise<ShellResponse> {
  try {
    const request = await describeRequest(input, init);
    const requestId = integerAnswer(await invoke("plugin:http|fetch", request), "plugin:http|fetch");
    const sent = sendAnswer(await invoke("plugin:http|fetch_send", { rid: requestId }));
    const headers = new Headers();
    for (const [name, value] of sent.headers) appendHeader(headers, name, value);
    const body = nullBodyStatuses.has(sent.status)
      ? new Uint8Array(0)
      : await readBody(integerAnswer(sent.rid, "plugin:http|fetch_send"));
    return new ShellResponse(body, {
      status: sent.status,
      statusText: sent.statusText,
      url: sent.url,
      headers,
    });
  } catch (reason) {
    throw failureText(reason);
  }
}

/**
 * Adds one response header as far as a page's Headers can hold it. A name that is no token, or a value
 * that a browser would never hand a page, is left out: one odd header must not fail the request.
 */
function appendHeader(headers: Headers, name: string, value: string) {
  try {
    headers.append(name, value);
  } catch {
    // Headers refuses it (TypeError); the answer goes on without this header.
  }
}

interface StartArguments {
  [member: string]: unknown;
  method: string;
  url: string;
  headers: [string, string][];
  body: string | null;
}

async function describeRequest(input: string | URL | Request, init: RequestInit): Promise<StartArguments> {
  const source = typeof Request !== "undefined" && input instanceof Request ? input : undefined;
  const address = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
  const base = typeof location !== "undefined" ? location.href : undefined;
  const url = new URL(address, base).href;
  const method = normaliseMethod(init.method ?? source?.method ?? "GET");
  const headers = [...new Headers(init.headers ?? source?.headers)] as [string, string][];
  let bytes: Uint8Array;
  if (init.body !== undefined && init.body !== null) bytes = await bodyBytes(init.body);
  else if (source && init.body === undefined) bytes = new Uint8Array(await source.arrayBuffer());
  else bytes = new Uint8Array(0);
  return { method, url, headers, body: bytes.length > 0 ? encodeBase64(bytes) : null };
}

function normaliseMethod(method: string): string {
  const upper = method.toUpperCase();
  return standardMethods.includes(upper) ? upper : method;
}

async function bodyBytes(body: BodyInit): Promise<Uint8Array> {
  if (typeof body === "string") return new TextEncoder().encode(body);
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  if (body instanceof Blob) return new Uint8Array(await body.arrayBuffer());
  if (body instanceof URLSearchParams) return new TextEncoder().encode(body.toString());
  throw "Diese Art von Anfrageinhalt wird von der Desktop-Schnittstelle nicht unterstützt.";
}

async function readBody(bodyId: number): Promise<Uint8Array> {
  const pieces: Uint8Array[] = [];
  let length = 0;
  for (;;) {
    let piece: { data: Uint8Array; done: boolean };
    try {
      piece = pieceAnswer(await invoke("plugin:http|fetch_read_body", { rid: bodyId }));
    } catch (reason) {
      // Release the body in the shell; the read's own failure is what the caller learns.
      await invoke("plugin:http|fetch_cancel_body", { rid: bodyId }).catch(() => undefined);
      throw reason;
    }
    pieces.push(piece.data);
    length += piece.data.length;
    if (piece.done) break;
  }
  // Most bodies come in one piece (up to 1 MiB): that piece is the body, without a copy.
  if (pieces.length === 1) return pieces[0];
  const body = new Uint8Array(length);
  let offset = 0;
  for (const data of pieces) {
    body.set(data, offset);
    offset += data.length;
  }
  return body;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function integerAnswer(value: unknown, cmd: string): number {
  if (typeof value === "number" && Number.isSafeInteger(value)) return value;
  throw malformedAnswerText(cmd);
}

function sendAnswer(value: unknown): {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: unknown;
} {
  const cmd = "plugin:http|fetch_send";
  if (!isRecord(value)) throw malformedAnswerText(cmd);
  const { status, statusText, url, headers, rid } = value;
  const headersValid =
    Array.isArray(headers) &&
    headers.every(
      (pair) =>
        Array.isArray(pair) &&
        pair.length === 2 &&
        typeof pair[0] === "string" &&
        typeof pair[1] === "string",
    );
  if (
    typeof status !== "number" ||
    !Number.isInteger(status) ||
    status < 100 ||
    status > 599 ||
    typeof statusText !== "string" ||
    typeof url !== "string" ||
    !headersValid
  ) {
    throw malformedAnswerText(cmd);
  }
  return { status, statusText, url, headers: headers as [string, string][], rid };
}

/** A Uint8Array, from whichever realm made it (the shell's extension makes it in the page's). */
function isByteArray(value: unknown): value is Uint8Array {
  return ArrayBuffer.isView(value) && Object.prototype.toString.call(value) === "[object Uint8Array]";
}

function pieceAnswer(value: unknown): { data: Uint8Array; done: boolean } {
  const cmd = "plugin:http|fetch_read_body";
  if (!isRecord(value) || typeof value.done !== "boolean") throw malformedAnswerText(cmd);
  // The bytes as they are over the shell's byte channel; Base64 where the shell has none.
  if (isByteArray(value.data)) return { data: value.data, done: value.done };
  if (typeof value.data === "string") return { data: decodeBase64(value.data), done: value.done };
  throw malformedAnswerText(cmd);
}
