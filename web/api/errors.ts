// The two failures of the client's own. Consumers tell them apart by `name` alone.

/** A backend answer outside 200-299. */
export class ApiRequestError extends Error {
  override readonly name = "ApiRequestError";
  /** The HTTP status. */
  readonly status: number;
  /** The server's error code, passed on unread; absent when the answer carried none. */
  declare readonly code?: unknown;

  constructor(message: string, status: number, ...code: [] | [unknown]) {
    super(message);
    this.status = status;
    if (code.length > 0) Object.defineProperty(this, "code", { value: code[0], enumerable: true });
  }
}

/** The signed-in account belongs to no organisation. */
export class NoOrganizationError extends Error {
  override readonly name = "NoOrganizationError";

  constructor() {
    super("Für dieses Konto ist noch keine Organisation eingerichtet.");
  }
}

/** Fallback message of a failed answer whose body names none. */
export function requestFailedMessage(status: number): string {
  return `Die Anfrage ist fehlgeschlagen (${status}).`;
}

/**
 * A 2xx answer the client cannot use: an empty body, a body that is no JSON (an HTML page, a
 * truncated text), no envelope, or a record that is not of its documented shape; also an answer
 * the desktop shell's HTTP service cannot read as HTTP at all.
 */
export class MalformedAnswerError extends Error {
  override readonly name = "MalformedAnswerError";
}

/** The backend could not be reached, or did not answer within the time limit. */
export class ConnectionError extends Error {
  override readonly name = "ConnectionError";
}

export const emptyAnswerMessage = "Der Server hat eine leere Antwort gesendet.";
export const unreadableAnswerMessage = "Die Antwort des Servers ist unvollständig oder kein JSON.";
export const noEnvelopeMessage = "Die Antwort des Servers ist ungültig (erwartet: Objekt mit „data“).";
export const unreachableMessage =
  "Der Server ist nicht erreichbar. Bitte prüfen Sie die Verbindung und die Serveradresse.";
export const unreadableHttpMessage = "Die Antwort des Servers konnte nicht gelesen werden.";

/** The message of a request that got no complete answer within the time limit. */
export function timeLimitMessage(limitMs: number): string {
  return `Der Server hat nicht innerhalb von ${Math.round(limitMs / 1000)} Sekunden geantwortet.`;
}
