// A scripted stand-in for the window's fetch: records every request in the order it was sent and
// answers each from a route function the test provides.

export interface RecordedRequest {
  url: string;
  /** The path below "/api/v1", query included. */
  path: string;
  method: string;
  headers: Record<string, string>;
  body?: string;
}

export interface ScriptedReply {
  status?: number;
  /** A text is sent as it is; anything else as JSON. */
  body?: unknown;
  headers?: Record<string, string>;
}

export type Route = (request: RecordedRequest) => ScriptedReply | Promise<ScriptedReply>;

/** An answer in the backend's envelope. */
export function data(value: unknown, status = 200): ScriptedReply {
  return { status, body: { data: value } };
}

/** A failure in the backend's envelope. */
export function failure(status: number, message?: string, code?: unknown): ScriptedReply {
  const error: Record<string, unknown> = {};
  if (message !== undefined) error.message = message;
  if (code !== undefined) error.code = code;
  return { status, body: { error } };
}

export class ScriptedFetch {
  readonly requests: RecordedRequest[] = [];

  constructor(private readonly route: Route) {}

  /** Requests whose path (without the query) equals the given one. */
  to(path: string): RecordedRequest[] {
    return this.requests.filter((request) => request.path.split("?")[0] === path);
  }

  readonly fetch = async (
    url: string,
    init: { method: string; headers: Record<string, string>; body?: string },
  ): Promise<Response> => {
    const marker = url.indexOf("/api/v1");
    const request: RecordedRequest = {
      url,
      path: marker >= 0 ? url.slice(marker + "/api/v1".length) : url,
      method: init.method,
      headers: { ...init.headers },
    };
    if (init.body !== undefined) request.body = init.body;
    this.requests.push(request);
    const reply = await this.route(request);
    const status = reply.status ?? 200;
    const text =
      reply.body === undefined
        ? null
        : typeof reply.body === "string"
          ? reply.body
          : JSON.stringify(reply.body);
    return new Response(text, { status, headers: reply.headers });
  };
}

/** A promise with its resolver, for holding an answer back until the test lets it go. */
export function gate(): { promise: Promise<void>; open: () => void } {
  let open = () => {};
  const promise = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { promise, open };
}

/** Lets every pending promise callback run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
