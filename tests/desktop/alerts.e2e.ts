import { spawn, type ChildProcess } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AlertEvent } from "../../web/api/records";
import { OWNER } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { until } from "../support/until";
import { screenshot, signInToShell } from "../support/webdriver";

// The alert poll inside the real shell: signed in against the fake backend, with the session's
// notification server on the bus. Alerts raised and resolved on the backend reach the desktop as
// notifications (watched with dbus-monitor); an acknowledgement in the window survives a poll answer
// that was already on its way.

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
      10_000,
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

// Signed in once for the whole suite: the backend keeps its state (and the session) across the tests.
const suite = desktopSuite("alerts", { backend: true, resetBackend: false, start: "sign-in form" });
let notifications: NotifyWatch;
let organizationId: string;

/** The poll's requests to the backend, oldest first. */
const pollRequests = () =>
  suite.backend.requests({ method: "GET", path: `/organizations/${organizationId}/alert-events` });

/** Waits until `count` more poll requests than now have been answered. */
async function answeredPolls(count: number) {
  const target = pollRequests().filter((r) => r.status !== null).length + count;
  await until(() => pollRequests().filter((r) => r.status !== null).length >= target, "the poll", 40_000);
}

beforeAll(async () => {
  notifications = new NotifyWatch();
  await notifications.ready();
  await signInToShell(suite.session, OWNER);
  organizationId = suite.backend.db.organizations.keys().next().value as string;
});

afterAll(() => {
  notifications?.stop();
});

describe("alert poll and desktop notifications in the shell", () => {
  it("notifies a new critical alert once with the exact texts, and its resolution once", async () => {
    // The seeded alerts were loaded with the workspace: none of them notifies.
    await answeredPolls(1);
    expect(notifications.shown()).toEqual([]);

    const raised = suite.backend.addAlert({ observed_value: 96.4, threshold_value: 90 }) as AlertEvent;
    const device = suite.backend.db.devices.find((d) => d.id === raised.device_id)!;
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
    await (await suite.session.find(`//nav//button[.//*[normalize-space(.)='Ereignisse']]`, "xpath")).click();
    await suite.session.waitFor("the alerts page", `return document.querySelector(".event-table") !== null;`);
    await screenshot(await artifactPath("desktop", "alerts-new-critical.png"));
    await answeredPolls(1);
    expect(notifications.shown()).toHaveLength(1);

    suite.backend.resolveAlert(raised.id);
    await until(() => notifications.shown().length > 1, "the resolution's notification", 20_000);
    expect(notifications.shown()[1]).toEqual({
      app: "Tessaline Control",
      summary: "Tessaline · CPU-Auslastung behoben",
      body: `${device.name}: Der überwachte Wert befindet sich wieder im normalen Bereich.`,
    });
    await answeredPolls(1);
    expect(notifications.shown()).toHaveLength(2);
  }, 300_000);

  it("keeps an acknowledgement made in the window while a poll's answer is on its way", async () => {
    const rowStatus = (title: string) =>
      suite.session.execute<string | null>(
        `const row = [...document.querySelectorAll(".event-row")]
           .find((r) => r.querySelector("strong")?.textContent === arguments[0]);
         return row ? row.querySelector(".event-status").textContent : null;`,
        [title],
      );
    // Info alerts: they are listed but never notify.
    const probe = suite.backend.addAlert({
      severity: "info",
      metric_key: "e2e.acknowledge_probe",
    }) as AlertEvent;
    await suite.session.waitFor(
      "the probe alert",
      `return [...document.querySelectorAll(".event-row strong")].some((s) => s.textContent === arguments[0]);`,
      [probe.metric_key],
    );
    expect(await rowStatus(probe.metric_key)).toBe("Offen");

    // The next poll's answer is made at once, with the probe still open, and arrives 8 s later. The
    // marker is in that answer only, so its appearance shows that the answer has been applied.
    suite.backend.holdNext(8_000, { method: "GET", path: `/organizations/${organizationId}/alert-events` });
    const marker = suite.backend.addAlert({ severity: "info", metric_key: "e2e.held_answer_marker" });
    const held = pollRequests().length + 1;
    await until(() => pollRequests().length >= held, "the held poll request", 20_000);
    suite.backend.db.alerts.splice(
      suite.backend.db.alerts.findIndex((a) => a.id === marker.id),
      1,
    );

    const row = `//div[contains(@class,'event-row')][.//strong[normalize-space(.)='${probe.metric_key}']]`;
    await (await suite.session.find(`${row}//button[normalize-space(.)='Bestätigen']`, "xpath")).click();
    await suite.session.waitFor("the acknowledgement", `return document.querySelector(".toast") !== null;`);
    expect(await rowStatus(probe.metric_key)).toBe("Bestätigt");
    expect(pollRequests()[held - 1].status).toBeNull();

    await suite.session.waitFor(
      "the held poll answer applied",
      `return [...document.querySelectorAll(".event-row strong")].some((s) => s.textContent === arguments[0]);`,
      [marker.metric_key],
    );
    expect(await rowStatus(probe.metric_key)).toBe("Bestätigt");
    await screenshot(await artifactPath("desktop", "alerts-acknowledged-after-held-poll.png"));

    // The next poll fetches the backend's own acknowledged record (and drops the marker again).
    await answeredPolls(1);
    await suite.session.waitFor(
      "the marker gone",
      `return ![...document.querySelectorAll(".event-row strong")].some((s) => s.textContent === arguments[0]);`,
      [marker.metric_key],
    );
    expect(await rowStatus(probe.metric_key)).toBe("Bestätigt");
    expect(notifications.shown()).toHaveLength(2);
  }, 300_000);

  it("answers the granted commands that have no meaning here as not supported, never as unknown", async () => {
    for (const cmd of [
      "plugin:notification|create_channel",
      "plugin:notification|register_action_types",
      "plugin:notification|register_listener",
      "plugin:notification|get_active",
      "plugin:fs|open",
      "plugin:fs|write",
    ]) {
      expect(await suite.session.invoke(cmd, {})).toEqual({
        ok: false,
        error: `${cmd}: not supported on this platform`,
      });
    }
    // A command no grant names is refused before it reaches the service (never "not supported").
    expect(await suite.session.invoke("plugin:fs|read", {})).toEqual({
      ok: false,
      error: "Befehl nicht erlaubt: plugin:fs|read",
    });
  });
});
