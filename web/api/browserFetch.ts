// The browser deployment's transport: the window's fetch with the same overall time limit as the
// desktop shell's HTTP service. The limit covers the whole exchange, the body included, so the body
// is read here and handed on in memory, as the shell's wrapper does too.

import { nullBodyStatuses, type HttpResponse } from "../platform/http";
import { ConnectionError, timeLimitMessage } from "./errors";

/** Overall time limit of one request, as the desktop shell's HTTP service has it. */
export const requestTimeLimitMs = 60_000;

export interface BrowserRequest {
  method: string;
  headers: Record<string, string>;
  body?: string;
}

/**
 * One request through the window's fetch, failing with a ConnectionError when the whole answer has
 * not arrived within the limit; the request is then aborted. Other failures of the fetch pass on.
 */
export async function fetchWithTimeLimit(
  url: string,
  init: BrowserRequest,
  limitMs: number = requestTimeLimitMs,
): Promise<HttpResponse> {
  const controller = new AbortController();
  let expire: (failure: ConnectionError) => void = () => undefined;
  const expired = new Promise<never>((_, reject) => {
    expire = reject;
  });
  // Nothing waits on it once the answer is in.
  expired.catch(() => undefined);
  const timer = setTimeout(() => {
    const failure = new ConnectionError(timeLimitMessage(limitMs));
    expire(failure);
    controller.abort(failure);
  }, limitMs);
  // A fetch that ignores the signal still ends at the limit.
  const withinLimit = <T>(work: Promise<T>): Promise<T> => Promise.race([work, expired]);
  try {
    const response = await withinLimit(globalThis.fetch(url, { ...init, signal: controller.signal }));
    const body = await withinLimit(response.arrayBuffer());
    return new Response(nullBodyStatuses.has(response.status) ? null : body, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers,
    });
  } finally {
    clearTimeout(timer);
  }
}
