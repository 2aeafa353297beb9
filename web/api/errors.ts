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
