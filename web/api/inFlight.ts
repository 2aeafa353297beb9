/**
 * How many requests of one workspace load are in flight at once. Browsers fail requests once
 * thousands wait at the same time ("Failed to fetch"), and an HTTP/1.1 connection pool of six per
 * host gains nothing from more: this keeps every connection busy with a few answers already queued,
 * and leaves room for a multiplexing transport.
 */
export const requestsInFlight = 16;

/**
 * Calls `task` for every item, at most `limit` at a time, starting them in the items' order, and
 * completes with the results in that order. The first failure fails the whole and starts no further
 * task; tasks already running are not waited for, and their outcomes are dropped.
 */
export function mapInFlight<T, R>(
  items: readonly T[],
  limit: number,
  task: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  return new Promise((resolve, reject) => {
    const results = new Array<R>(items.length);
    let started = 0;
    let finished = 0;
    let failed = false;

    const fail = (reason: unknown) => {
      failed = true;
      reject(reason);
    };
    const startNext = () => {
      if (failed || started === items.length) return;
      const index = started++;
      let running: Promise<R>;
      try {
        running = task(items[index], index);
      } catch (reason) {
        fail(reason);
        return;
      }
      running.then((value) => {
        results[index] = value;
        finished += 1;
        if (finished === items.length) resolve(results);
        else startNext();
      }, fail);
    };

    if (items.length === 0) resolve(results);
    for (let slot = 0; slot < Math.max(1, limit); slot += 1) startNext();
  });
}
