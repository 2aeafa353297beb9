import { setTimeout as sleep } from "node:timers/promises";

/**
 * Waits until `check` holds, asking every 100 ms; fails naming `what` once `limitMs` have passed. The
 * limit only keeps a broken run from hanging, unless a test gives one that is the behaviour itself.
 *
 * @param {() => Promise<boolean> | boolean} check
 * @param {string} what
 * @param {number} [limitMs]
 * @returns {Promise<void>}
 */
export async function until(check, what, limitMs = 30_000) {
  const end = Date.now() + limitMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}
