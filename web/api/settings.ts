// The client's settings in local storage, the built-in backend address, the one rule for acceptable
// backend addresses, and the test for the desktop shell.

import { hasShellBridge } from "../platform/bridge";

export const organizationIdKey = "tessaline.organization-id";
export const backendUrlKey = "tessaline.backend-url";

/** The built-in backend address, a setting of the build. */
export const defaultBackendUrl: string = __TESSALINE_DEFAULT_BACKEND_URL__;

/** The key-value store the settings live in; the window's local storage unless a caller passes another. */
export type SettingsStore = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** True inside the desktop shell's window: the shell's bridge global is present. */
export function isNativeShell(): boolean {
  return hasShellBridge();
}

export function loadOrganizationId(store: SettingsStore = localStorage): string | undefined {
  const id = store.getItem(organizationIdKey)?.trim();
  return id ? id : undefined;
}

export function saveOrganizationId(id: string, store: SettingsStore = localStorage): void {
  store.setItem(organizationIdKey, id);
}

/** The stored backend address, trimmed, or the built-in one. Not normalised here. */
export function loadBackendUrl(store: SettingsStore = localStorage): string {
  const address = store.getItem(backendUrlKey)?.trim();
  return address ? address : defaultBackendUrl;
}

export function saveBackendUrl(address: string, store: SettingsStore = localStorage): void {
  store.setItem(backendUrlKey, address.trim());
}

export function clearBackendUrl(store: SettingsStore = localStorage): void {
  store.removeItem(backendUrlKey);
}

export const httpsRequiredMessage = "Für entfernte Server ist eine HTTPS-Adresse erforderlich.";
export const credentialsRefusedMessage =
  "Die Serveradresse darf keinen Benutzernamen und kein Passwort enthalten.";
export const queryRefusedMessage = "Die Serveradresse darf keine Abfrage (Teil nach „?“) enthalten.";
export const fragmentRefusedMessage = "Die Serveradresse darf keinen Anker (Teil nach „#“) enthalten.";

const localHosts = new Set(["localhost", "127.0.0.1"]);

/**
 * The validated backend address: HTTPS to any host, plain HTTP only to this computer; serialised as
 * the URL standard does, with one trailing "/" removed. Fails with the URL parser's error for a text
 * that is no absolute URL. Credentials, a query or a fragment are refused: they would be stored in
 * the clear or end up in the middle of every request address.
 */
export function normalizeBaseUrl(text: string): string {
  const url = new URL(text.trim());
  const local = localHosts.has(url.hostname);
  if (!(url.protocol === "https:" || (url.protocol === "http:" && local))) {
    throw new Error(httpsRequiredMessage);
  }
  if (url.username !== "" || url.password !== "") throw new Error(credentialsRefusedMessage);
  // The serialisation holds "?" and "#" only for a query and a fragment, even empty ones; the
  // host and the path carry them percent-encoded.
  const fragmentAt = url.href.indexOf("#");
  const beforeFragment = fragmentAt < 0 ? url.href : url.href.slice(0, fragmentAt);
  if (beforeFragment.includes("?")) throw new Error(queryRefusedMessage);
  if (fragmentAt >= 0) throw new Error(fragmentRefusedMessage);
  const serialised = url.href;
  return serialised.endsWith("/") ? serialised.slice(0, -1) : serialised;
}
