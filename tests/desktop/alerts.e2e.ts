import { spawn, type ChildProcess } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AlertEvent } from "../../web/api/records";
import { OWNER, startFakeBackend } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import {
  appStartPage,
  screenshot,
  signInToShell,
  startDriver,
  type Driver,
  type Session,
} from "../support/webdriver";

// The alert poll inside the real shell: signed in against the fake backend, with the session's
// notification server on the bus. Alerts raised and resolved on the backend reach the desktop as
// notifications (watched with dbus-monitor); an acknowledgement in the window survives a poll answer
// that was already on its way.

type Backend = Awaited<ReturnType<typeof startFakeBackend>>;

interface Shown {
  app: string;
  summary: string;
  body: string;
}

/** The Notify calls on the session bus, as dbus-monitor prints them. */
class NotifyWatch {
  private output = "";
  private readonly monitor: ChildProcess;

  constructor() {
    this.monitor = spawn(
      "dbus-monitor",
      ["--session", "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
      { stdio: ["ignore", "pipe", "ignore"] },
    );
    this.monitor.stdout?.on("data", (chunk: Buffer) => (this.output += chunk.toString("utf8")));
  }

  /** Resolves once dbus-monitor watches (it reports its own name first). */
  async ready() {
    await until(
      () => this.output.includes("NameAcquired") || this.output.includes("NameLost"),
      "dbus-monitor",
    );
  }

  /** Every Notify call so far: application name, summary and body (the icon is the second text). */
  shown(): Shown[] {
    return this.output
      .split(/^(?=method call )/m)
      .filter((block) => /member=Notify\b/.test(block.split("\n")[0]))
      .map((block) => {
        const texts = [...block.matchAll(/^\s+string "(.*)"$/gm)].map((match) => match[1]);
        return { app: texts[0], summary: texts[2], body: texts[3] };
      });
  }

  stop() {
    this.monitor.kill();
  }
}

async function until(condition: () => boolean, what: string, limitMs = 10_000) {
  const end = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

let driver: Driver;
let session: Session;
let backend: Backend;
let notifications: NotifyWatch;
let organizationId: string;

/** The poll's requests to the backend, oldest first. */
const pollRequests = () =>
  backend.requests({ method: "GET", path: `/organizations/${organizationId}/alert-events` });

/** Waits until `count` more poll requests than now have been answered. */
async function answeredPolls(count: number) {
  const target = pollRequests().filter((r) => r.status !== null).length + count;
  await until(() => pollRequests().filter((r) => r.status !== null).length >= target, "the poll", 40_000);
}

beforeAll(async () => {
  backend = await startFakeBackend();
  notifications = new NotifyWatch();
  await notifications.ready();
  driver = await startDriver();
  session = await driver.session();
  await session.navigate(appStartPage);
  await session.execute(`localStorage.setItem("tessaline.backend-url", arguments[0]);`, [backend.url]);
  await session.navigate(appStartPage);
  await session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
  await signInToShell(session, OWNER);
  organizationId = backend.db.organizations.keys().next().value as string;
});

afterAll(async () => {
  notifications?.stop();
  await session?.close();
  await driver?.stop();
  await backend?.close();
});

describe("alert poll and desktop notifications in the shell", () => {
  it("notifies a new critical alert once with the exact texts, and its resolution once", async (test) => {
    test.onTestFailed(async () => {
      await screenshot(await artifactPath("desktop", `alerts-failed-${Date.now()}.png`));
    });
    // The seeded alerts were loaded with the workspace: none of them notifies.
    await answeredPolls(1);
    expect(notifications.shown()).toEqual([]);

    const raised = backend.addAlert({ observed_value: 96.4, threshold_value: 90 }) as AlertEvent;
    const device = backend.db.devices.find((d) => d.id === raised.device_id)!;
    expect(device.name).toBeTruthy();
    // Within 20 s: the next poll is at most 15 s away.
    await until(() => notifications.shown().length > 0, "the alert's notification", 20_000);
    expect(notifications.shown()).toEqual([
      {
        app: "Tessaline Control",
        summary: "Tessaline · Kritisch: CPU-Auslastung",
        body: `${device.name}: 96,4 · Schwelle 90`,
      },
    ]);
    // The alert is listed in the window, and the next poll does not notify it again.
    await (await session.find(`//nav//button[.//*[normalize-space(.)='Ereignisse']]`, "xpath")).click();
    await session.waitFor("the alerts page", `return document.querySelector(".event-table") !== null;`);
    await screenshot(await artifactPath("desktop", "alerts-new-critical.png"));
    await answeredPolls(1);
    expect(notifications.shown()).toHaveLength(1);

    backend.resolveAlert(raised.id);
    await until(() => notifications.shown().length > 1, "the resolution's notification", 20_000);
    expect(notifications.shown()[1]).toEqual({
      app: "Tessaline Control",
      summary: "Tessaline · CPU-Auslastung behoben",
      body: `${device.name}: Der überwachte Wert befindet sich wieder im normalen Bereich.`,
    });
    await answeredPolls(1);
    expect(notifications.shown()).toHaveLength(2);
  }, 150_000);

  it("keeps an acknowledgement made in the window while a poll's answer is on its way", async (test) => {
    test.onTestFailed(async () => {
      await screenshot(await artifactPath("desktop", `alerts-ack-failed-${Date.now()}.png`));
    });
    const rowStatus = (title: string) =>
      session.execute<string | null>(
        `const row = [...document.querySelectorAll(".event-row")]
           .find((r) => r.querySelector("strong")?.textContent === arguments[0]);
         return row ? row.querySelector(".event-status").textContent : null;`,
        [title],
      );
    // Info alerts: they are listed but never notify.
    const probe = backend.addAlert({ severity: "info", metric_key: "e2e.acknowledge_probe" }) as AlertEvent;
    await session.waitFor(
      "the probe alert",
      `return [...document.querySelectorAll(".event-row strong")].some((s) => s.textContent === arguments[0]);`,
      [probe.metric_key],
    );
    expect(await rowStatus(probe.metric_key)).toBe("Offen");

    // The next poll's answer is made at once, with the probe still open, and arrives 8 s later. The
    // marker is in that answer only, so its appearance shows that the answer has been applied.
    backend.holdNext(8_000, { method: "GET", path: `/organizations/${organizationId}/alert-events` });
    const marker = backend.addAlert({ severity: "info", metric_key: "e2e.held_answer_marker" });
    const held = pollRequests().length + 1;
    await until(() => pollRequests().length >= held, "the held poll request", 20_000);
    backend.db.alerts.splice(
      backend.db.alerts.findIndex((a) => a.id === marker.id),
      1,
    );

    const row = `//div[contains(@class,'event-row')][.//strong[normalize-space(.)='${probe.metric_key}']]`;
    await (await session.find(`${row}//button[normalize-space(.)='Bestätigen']`, "xpath")).click();
    await session.waitFor("the acknowledgement", `return document.querySelector(".toast") !== null;`);
    expect(await rowStatus(probe.metric_key)).toBe("Bestätigt");
    expect(pollRequests()[held - 1].status).toBeNull();

    await session.waitFor(
      "the held poll answer applied",
      `return [...document.querySelectorAll(".event-row strong")].some((s) => s.textContent === arguments[0]);`,
      [marker.metric_key],
    );
    expect(await rowStatus(probe.metric_key)).toBe("Bestätigt");
    await screenshot(await artifactPath("desktop", "alerts-acknowledged-after-held-poll.png"));

    // The next poll fetches the backend's own acknowledged record (and drops the marker again).
    await answeredPolls(1);
    await session.waitFor(
      "the marker gone",
      `return ![...document.querySelectorAll(".event-row strong")].some((s) => s.textContent === arguments[0]);`,
      [marker.metric_key],
    );
    expect(await rowStatus(probe.metric_key)).toBe("Bestätigt");
    expect(notifications.shown()).toHaveLength(2);
  }, 150_000);

  it("answers the granted commands that have no meaning here as not supported, never as unknown", async () => {
    for (const cmd of [
      "plugin:notification|create_channel",
      "plugin:notification|register_action_types",
      "plugin:notification|register_listener",
      "plugin:notification|get_active",
      "plugin:fs|open",
      "plugin:fs|write",
    ]) {
      expect(await session.invoke(cmd, {})).toEqual({
        ok: false,
        error: `${cmd}: not supported on this platform`,
      });
    }
    // A command no grant names is refused before it reaches the service.
    const refused = await session.invoke("plugin:fs|read", {});
    expect(refused.ok).toBe(false);
    expect(String((refused as { error: unknown }).error)).not.toMatch(/not supported/);
  });
});
