import { readFile, writeFile } from "node:fs/promises";
import { setTimeout as sleep } from "node:timers/promises";
import type { FakeBackend } from "../backend/server.mjs";
import { artifactPath } from "./browser";

/** The size of the generated organisation both fleet sign-in suites use. */
export const fleetDevices = 5000;

/** Requests of one workspace load: account, lists, and eight per device. */
export const fleetRequests = 11 + 8 * fleetDevices;

/** How long the sign-in may go without the backend answering a request before it counts as stuck. */
const stallMs = 120_000;

/**
 * Waits until `ended` holds, for as long as the sign-in makes headway. Tens of thousands of requests
 * take minutes on a crowded machine, and how many depends on what else runs there, so the whole has no
 * limit of its own: the wait fails once the backend has answered no request for two minutes (the
 * page's own work after the last answer included), which only a stuck or broken run does.
 */
export async function untilFleetSignInEnds(
  backend: FakeBackend,
  ended: () => Promise<boolean>,
): Promise<void> {
  let answered = backend.timeline().length;
  let lastHeadway = Date.now();
  while (!(await ended())) {
    const now = backend.timeline().length;
    if (now !== answered) {
      answered = now;
      lastHeadway = Date.now();
    } else if (Date.now() - lastHeadway > stallMs) {
      throw new Error(
        `the sign-in to the fleet made no headway for ${stallMs / 1000} s: ${answered} of ${fleetRequests} requests answered`,
      );
    }
    await sleep(100);
  }
}

/** Figures older than this belong to another run and are not shown beside today's. */
const sameRunMs = 60 * 60_000;

/**
 * Keeps the sign-in time of one engine in test-artifacts/ and prints it beside the other engine's
 * figure of the same run, where there is one: the browser and the desktop suite each sign in to the
 * same generated organisation.
 */
export async function reportFleetSignIn(engine: "Chromium" | "desktop shell", ms: number): Promise<void> {
  const file = await artifactPath("fleet-sign-in.json");
  const known = JSON.parse(await readFile(file, "utf8").catch(() => "{}")) as Record<
    string,
    { ms: number; at: number }
  >;
  known[engine] = { ms, at: Date.now() };
  await writeFile(file, JSON.stringify(known, null, 2) + "\n");
  const figures = Object.entries(known)
    .filter(([, figure]) => Date.now() - figure.at < sameRunMs)
    .map(([name, figure]) => `${name} ${(figure.ms / 1000).toFixed(1)} s`);
  console.log(
    `Sign-in to an organisation of ${fleetDevices.toLocaleString("en-US")} devices ` +
      `(${fleetRequests.toLocaleString("en-US")} requests), form sent to the workspace shown: ${figures.join(", ")}`,
  );
}
