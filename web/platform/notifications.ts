// The shell's notification service: permission and desktop notifications. Inside the shell the
// page's `Notification` interface is the service's own (its page script installs it before any page
// script runs); the permission check reads that interface first and asks the service only while
// the page's state is still undecided.

import { invoke, malformedAnswerText } from "./bridge";

export type NotificationPermissionState = "granted" | "denied" | "default";

export async function isNotificationPermissionGranted(): Promise<boolean> {
  const granted = await invoke("plugin:notification|is_permission_granted");
  if (typeof granted === "boolean") return granted;
  throw malformedAnswerText("plugin:notification|is_permission_granted");
}

export async function requestNotificationPermission(): Promise<NotificationPermissionState> {
  const answer = await invoke("plugin:notification|request_permission");
  if (answer === "granted" || answer === "denied" || answer === "default") return answer;
  throw malformedAnswerText("plugin:notification|request_permission");
}

export interface DesktopNotification {
  title: string;
  body?: string;
}

export async function sendNotification(notification: DesktopNotification): Promise<void> {
  const options: DesktopNotification = { title: notification.title };
  if (notification.body !== undefined) options.body = notification.body;
  await invoke("plugin:notification|notify", { options });
}

/** Failure text when the page has no notification interface to hand a notification to. */
const notificationInterfaceMissingText = "Die Benachrichtigungsschnittstelle der Seite fehlt.";

function pageNotifications(): typeof Notification {
  const constructor = typeof window === "undefined" ? undefined : window.Notification;
  if (typeof constructor !== "function") throw notificationInterfaceMissingText;
  return constructor;
}

/**
 * Whether notifications may be shown: the page's permission state when it is decided ("granted" or
 * "denied"); while it is "default", the notification service's answer.
 */
export async function notificationPermissionGranted(): Promise<boolean> {
  const state: string = pageNotifications().permission;
  if (state === "granted") return true;
  if (state === "denied") return false;
  return isNotificationPermissionGranted();
}

/** One permission request through the page's interface; true only when it answers "granted". */
export async function requestPageNotificationPermission(): Promise<boolean> {
  const answer: unknown = await pageNotifications().requestPermission();
  return answer === "granted";
}

/**
 * Hands a notification to the page's interface, which sends it to the service. Whether it then
 * appears is not reported back.
 */
export function showPageNotification(notification: Required<DesktopNotification>): void {
  const Constructor = pageNotifications();
  new Constructor(notification.title, { body: notification.body });
}
