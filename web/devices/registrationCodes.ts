import type { Platform, RegistrationCode, Time } from "../api/records";
import { defaultBackendUrl } from "../api/settings";

// What the enrolment dialog derives from its choices and from the organisation's activation codes.

/** The platforms an agent can be enrolled on, in the order the dialog offers them. */
export const enrolmentPlatforms: ReadonlyArray<{ key: Platform; label: string }> = [
  { key: "linux", label: "Linux" },
  { key: "macos", label: "macOS" },
  { key: "windows", label: "Windows" },
];

/** The product's download page; the dialog's link opens it outside the client's window. */
export const downloadPageUrl = "https://tessaline.de/download";

/** The agent's program name on a platform. */
export function agentProgram(platform: Platform): string {
  return platform === "windows" ? "tessaline-agent.exe" : "tessaline-agent";
}

/**
 * The one command line that enrols an agent with a code. It always names the built-in backend
 * endpoint, also when the user has configured another backend address for the client.
 */
export function installationCommand(
  platform: Platform,
  code: string,
  server: string = defaultBackendUrl,
): string {
  return `${agentProgram(platform)} enroll --server ${server} --code ${code}`;
}

const dateTime = new Intl.DateTimeFormat("de-DE", {
  day: "numeric",
  month: "numeric",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
});

/** A time as German numeric date and local time ("1.2.2026, 09:05:03"); "—" for a text that is no time. */
export function formatDateTime(time: Time): string {
  const then = Date.parse(time);
  return Number.isNaN(then) ? "—" : dateTime.format(then);
}

/** The codes still waiting for their device, in stored order; an expired but pending code is one of them. */
export function pendingCodes(codes: readonly RegistrationCode[]): RegistrationCode[] {
  return codes.filter((code) => code.status === "pending");
}
