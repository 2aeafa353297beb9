import { setTimeout as sleep } from "node:timers/promises";

/**
 * Waits until `check` holds, asking every 100 ms; fails naming `what` once `limitMs` have passed. The
 * limit only keeps a broken run from hanging, unless a test gives one that is the behaviour itself.
 */
export async function until(
  check: () => Promise<boolean> | boolean,
  what: string,
  limitMs = 30_000,
): Promise<void> {
  const end = Date.now() + limitMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}
