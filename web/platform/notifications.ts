// The shell's notification service: permission and desktop notifications.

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
