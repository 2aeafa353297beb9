import { describe, expect, it } from "vitest";
import { mapInFlight } from "./inFlight";

/** A task runner that counts how many tasks run at once and lets the test finish them in any order. */
function heldTasks() {
  const pending = new Map<number, { resolve: (value: string) => void; reject: (reason: unknown) => void }>();
  let running = 0;
  let peak = 0;
  const started: number[] = [];
  const task = (item: number) =>
    new Promise<string>((resolve, reject) => {
      started.push(item);
      running += 1;
      peak = Math.max(peak, running);
      pending.set(item, {
        resolve: (value) => {
          running -= 1;
          resolve(value);
        },
        reject: (reason) => {
          running -= 1;
          reject(reason);
        },
      });
    });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { pending, task, started, settle, peak: () => peak };
}

describe("mapInFlight", () => {
  it("runs at most the limit at once, starts in order and keeps the items' order whatever finishes first", async () => {
    const held = heldTasks();
    const items = Array.from({ length: 10 }, (_, index) => index);
    const all = mapInFlight(items, 3, held.task);
    expect(held.started).toEqual([0, 1, 2]);
    // Finish from the newest backwards: each finished task makes room for the next item.
    for (let round = 0; round < 10; round += 1) {
      const newest = Math.max(...held.pending.keys());
      held.pending.get(newest)!.resolve(`r${newest}`);
      held.pending.delete(newest);
      await held.settle();
    }
    await expect(all).resolves.toEqual(items.map((item) => `r${item}`));
    expect(held.started).toEqual(items);
    expect(held.peak()).toBe(3);
  });

  it.each([
    [0, []],
    [2, ["r0", "r1"]],
  ])("completes a list of %i items under a larger limit", async (length, expected) => {
    const items = Array.from({ length }, (_, index) => index);
    await expect(mapInFlight(items, 16, async (item) => `r${item}`)).resolves.toEqual(expected);
  });

  it("fails with the first failure and starts nothing after it", async () => {
    const held = heldTasks();
    const all = mapInFlight([0, 1, 2, 3, 4, 5], 2, held.task);
    held.pending.get(1)!.reject(new Error("kaputt"));
    await expect(all).rejects.toThrow("kaputt");
    held.pending.get(0)!.resolve("late");
    await held.settle();
    expect(held.started).toEqual([0, 1]);
  });

  it("fails when a task throws before returning its promise", async () => {
    const started: number[] = [];
    const all = mapInFlight([0, 1, 2], 1, (item) => {
      started.push(item);
      if (item === 1) throw new Error("sofort");
      return Promise.resolve(item);
    });
    await expect(all).rejects.toThrow("sofort");
    expect(started).toEqual([0, 1]);
  });
});
