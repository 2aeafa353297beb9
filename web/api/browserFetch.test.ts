import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fetchWithTimeLimit, requestTimeLimitMs } from "./browserFetch";
import { ApiClient } from "./client";
import { ConnectionError } from "./errors";

const timeLimitText = "Der Server hat nicht innerhalb von 60 Sekunden geantwortet.";

/** A window fetch that records the signal it was given and answers only when the test says so. */
function heldFetch(answer: () => Promise<Response> = () => new Promise(() => undefined)) {
  const signals: AbortSignal[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn((_url: string, init: RequestInit) => {
      signals.push(init.signal!);
      return answer();
    }),
  );
  return signals;
}

/** A body that sends its first bytes and then nothing more. */
function endlessBody(): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      controller.enqueue(new TextEncoder().encode('{"data":'));
    },
  });
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the browser's time limit", () => {
  it.each([
    ["no answer at all", () => new Promise<Response>(() => undefined)],
    ["a body that never ends", async () => new Response(endlessBody(), { status: 200 })],
  ])("ends a request with %s after 60 s and aborts it", async (_case, answer) => {
    const signals = heldFetch(answer);
    const outcome = fetchWithTimeLimit("https://api.example.test/api/v1/users/me", {
      method: "GET",
      headers: {},
    }).catch((reason: unknown) => reason);

    await vi.advanceTimersByTimeAsync(requestTimeLimitMs - 1);
    expect(signals[0].aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);

    const failure = await outcome;
    expect(failure).toBeInstanceOf(ConnectionError);
    expect((failure as Error).message).toBe(timeLimitText);
    expect(signals[0].aborted).toBe(true);
  });

  it("hands on an answer that arrives in time, read whole, and leaves no timer behind", async () => {
    heldFetch(async () => new Response('{"data":1}', { status: 201, headers: { "X-Trace": "a" } }));
    const response = await fetchWithTimeLimit("https://api.example.test/x", { method: "POST", headers: {} });
    expect(vi.getTimerCount()).toBe(0);
    expect([response.status, response.ok, response.headers.get("x-trace")]).toEqual([201, true, "a"]);
    await expect(response.json()).resolves.toEqual({ data: 1 });
  });

  it("fails the client's request with the German time-limit message, not as an unreachable server", async () => {
    heldFetch();
    const outcome = new ApiClient("https://api.example.test")
      .request("/users/me")
      .catch((reason: unknown) => reason);
    await vi.advanceTimersByTimeAsync(requestTimeLimitMs);
    await expect(outcome).resolves.toMatchObject({ name: "ConnectionError", message: timeLimitText });
  });
});
