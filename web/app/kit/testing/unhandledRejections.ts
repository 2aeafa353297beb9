import { setImmediate } from "node:timers/promises";

/**
 * Runs `body` while collecting the promise rejections nobody handles (the row buttons and the request
 * dialog leave a failed handler's rejection alone), instead of letting the test runner fail on them.
 * Returns the reasons in the order they were reported.
 */
export async function collectUnhandledRejections(body: () => Promise<void>): Promise<unknown[]> {
  const caught: unknown[] = [];
  const previous = process.listeners("unhandledRejection");
  process.removeAllListeners("unhandledRejection");
  const listener = (reason: unknown) => caught.push(reason);
  process.on("unhandledRejection", listener);
  try {
    await body();
    // Node reports an unhandled rejection once the microtasks after it have run, before the next
    // turn of its event loop.
    await setImmediate();
  } finally {
    process.off("unhandledRejection", listener);
    for (const handler of previous) process.on("unhandledRejection", handler);
  }
  return caught;
}
