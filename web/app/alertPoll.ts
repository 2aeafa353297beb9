// The alert poll: while a member is signed in to an organisation, its alert list is fetched every
// 15 seconds, each warning or critical alert that is new or has just been resolved gets a desktop
// notification, and the list replaces the workspace's `alerts`.

import type { AlertEvent, AlertStatus, Device, Workspace } from "../api/records";
import { notifyAlertEvent } from "./alertNotifications";
import type { SessionClient } from "./sessionClient";

/** Time from the start of a subscription to its first tick, and between ticks. */
export const alertPollIntervalMs = 15_000;
/** A tick that has not settled by then is abandoned and the next one may run. */
export const alertPollTickLimitMs = 30_000;

export const notificationFailedText = "Native Tessaline-Benachrichtigung fehlgeschlagen.";
export const updateFailedText = "Tessaline-Ereignisse konnten nicht aktualisiert werden.";

export type AlertStatusMap = ReadonlyMap<string, AlertStatus>;

export function alertStatusMap(alerts: readonly AlertEvent[]): Map<string, AlertStatus> {
  return new Map(alerts.map((alert) => [alert.id, alert.status]));
}

/**
 * The notify rule. A warning or critical alert is notified when it is new since `previous` and open
 * or acknowledged, or when it was known as not resolved and is resolved now. Answers the alerts to
 * notify, in list order, and the statuses of the list, which replace `previous` once the tick is
 * through; an alert that is no longer listed is forgotten.
 */
export function compareAlerts(
  previous: AlertStatusMap,
  list: readonly AlertEvent[],
): { next: Map<string, AlertStatus>; notify: AlertEvent[] } {
  const next = new Map<string, AlertStatus>();
  const notify: AlertEvent[] = [];
  for (const alert of list) {
    next.set(alert.id, alert.status);
    if (alert.severity !== "warning" && alert.severity !== "critical") continue;
    const known = previous.get(alert.id);
    const isNew = known === undefined && (alert.status === "open" || alert.status === "acknowledged");
    const newlyResolved = known !== undefined && known !== "resolved" && alert.status === "resolved";
    if (isNew || newlyResolved) notify.push(alert);
  }
  return { next, notify };
}

/**
 * The fetched list, except where an alert of the workspace changed while the request was under
 * way (`sent` is the workspace's list when the request went out, `current` the list now): such an
 * alert keeps its newer local record until a later tick fetches it again.
 */
export function keepLocalChanges(
  fetched: readonly AlertEvent[],
  sent: readonly AlertEvent[],
  current: readonly AlertEvent[],
): AlertEvent[] {
  const before = new Map(sent.map((alert) => [alert.id, alert]));
  const now = new Map(current.map((alert) => [alert.id, alert]));
  return fetched.map((alert) => {
    const local = now.get(alert.id);
    return local !== undefined && local !== before.get(alert.id) ? local : alert;
  });
}

export interface AlertPollOptions {
  client: Pick<SessionClient, "listAlerts">;
  /** The workspace the subscription starts on: its organisation is polled, its alerts are the seed. */
  workspace: Workspace;
  /** The root's workspace as of its latest change. */
  currentWorkspace: () => Workspace | null;
  /** Installs a new workspace in the root. */
  setWorkspace: (next: Workspace) => void;
  notify?: (alert: AlertEvent, device: Device | null) => Promise<boolean>;
  log?: (message: string, error: unknown) => void;
}

function consoleLog(message: string, error: unknown) {
  console.error(message, error);
}

/**
 * Starts one poll subscription and answers its teardown. The first tick comes one interval after
 * the start; a tick is dropped while the subscription's previous one is still running. After the
 * teardown, and once a tick has been abandoned, that tick changes nothing any more; the teardown also
 * clears the running tick's limit, so nothing of an ended subscription is left to fire or to log.
 */
export function startAlertPoll({
  client,
  workspace,
  currentWorkspace,
  setWorkspace,
  notify = notifyAlertEvent,
  log = consoleLog,
}: AlertPollOptions): () => void {
  const organizationId = workspace.organization.id;
  let known: AlertStatusMap = alertStatusMap(workspace.alerts);
  let ended = false;
  let running: { abandoned: boolean } | null = null;
  // The limit timer of the running tick; the teardown clears it, so an ended subscription leaves no
  // timer behind and never reports a tick of its own as hung.
  let limit: ReturnType<typeof setTimeout> | undefined;

  /** The root's workspace while it still belongs to this subscription's organisation. */
  const ownWorkspace = (): Workspace | null => {
    const current = currentWorkspace();
    return current && current.organization.id === organizationId ? current : null;
  };

  async function tick() {
    if (ended || running) return;
    const run = { abandoned: false };
    running = run;
    const ownLimit = setTimeout(() => {
      limit = undefined;
      if (ended || running !== run) return;
      run.abandoned = true;
      running = null;
      log(updateFailedText, new Error(`Keine Antwort innerhalb von ${alertPollTickLimitMs / 1000} s.`));
    }, alertPollTickLimitMs);
    limit = ownLimit;
    // A workspace of another organisation means the subscription is about to end.
    const live = () => !ended && !run.abandoned && ownWorkspace() !== null;
    try {
      const sent = ownWorkspace()?.alerts ?? [];
      const list = await client.listAlerts(organizationId);
      if (!live()) return;
      if (!Array.isArray(list)) throw new TypeError("Die Ereignisliste des Servers ist keine Liste.");
      const { next, notify: candidates } = compareAlerts(known, list);
      for (const alert of candidates) {
        const device = ownWorkspace()?.devices.find((entry) => entry.id === alert.device_id) ?? null;
        // Known from the moment it is raised: should this tick be abandoned while a notification
        // hangs, the next tick must not raise the ones already shown a second time.
        known = new Map(known).set(alert.id, alert.status);
        try {
          await notify(alert, device);
        } catch (failure) {
          if (!ended) log(notificationFailedText, failure);
        }
        if (!live()) return;
      }
      known = next;
      const current = ownWorkspace();
      if (current) setWorkspace({ ...current, alerts: keepLocalChanges(list, sent, current.alerts) });
    } catch (failure) {
      if (live()) log(updateFailedText, failure);
    } finally {
      clearTimeout(ownLimit);
      if (limit === ownLimit) limit = undefined;
      if (running === run) running = null;
    }
  }

  const timer = setInterval(() => void tick(), alertPollIntervalMs);
  return () => {
    ended = true;
    clearInterval(timer);
    clearTimeout(limit);
    limit = undefined;
  };
}
