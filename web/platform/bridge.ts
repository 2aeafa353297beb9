// The page side of the shell's bridge: the only code that touches the bridge global. The shell's
// start-up script defines `window.__TESSALINE_BRIDGE__` on every page of the desktop window before any
// page script runs; in an ordinary browser the global is absent.

/** Name of the bridge global, the same as on the native side. */
const bridgeGlobalName = "__TESSALINE_BRIDGE__";

/** Arguments of a page call: one JSON object. */
export type InvokeArgs = Record<string, unknown>;

/** The bridge global as the start-up script defines it. */
export interface ShellBridge {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
}

declare global {
  interface Window {
    __TESSALINE_BRIDGE__?: ShellBridge;
  }
}

/** Text of a failure when no bridge can take the call. */
export const bridgeMissingText = "Die Desktop-Schnittstelle ist nicht verfügbar.";

/** True when the page runs inside the desktop shell: the bridge global is present. Nothing else counts. */
export function hasShellBridge(): boolean {
  return typeof window !== "undefined" && bridgeGlobalName in window;
}

/**
 * A failure as one plain message text: callers of native commands and services receive texts, never
 * error objects.
 */
export function failureText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message || reason.name;
  if (typeof reason === "object" && reason !== null) {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === "string") return message;
    try {
      return JSON.stringify(reason);
    } catch {
      // Fall through to the plain conversion.
    }
  }
  return String(reason);
}

/**
 * One page call: names a command ("plugin:<service>|<command>" or one of the application's own) and
 * passes one argument record. Completes with the command's JSON result; fails with a message text.
 */
export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const bridge = hasShellBridge() ? window.__TESSALINE_BRIDGE__ : undefined;
  if (!bridge || typeof bridge.invoke !== "function") throw bridgeMissingText;
  try {
    return (await bridge.invoke(cmd, args)) as T;
  } catch (reason) {
    throw failureText(reason);
  }
}

/** Failure text for a shell answer whose shape does not match its command. */
export function malformedAnswerText(cmd: string): string {
  return `Die Desktop-Schnittstelle hat auf „${cmd}“ eine ungültige Antwort gegeben.`;
}
