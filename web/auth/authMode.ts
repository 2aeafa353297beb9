/** The five modes of the sign-in form. */
export type AuthMode = "login" | "register" | "forgot" | "reset" | "verify";

const titles: Record<AuthMode, string> = {
  login: "Willkommen zurück",
  register: "Konto erstellen",
  forgot: "Passwort vergessen",
  reset: "Neues Passwort",
  verify: "E-Mail wird bestätigt",
};

/** Heading of the form, also the text of its primary button. */
export function authModeTitle(mode: AuthMode): string {
  return titles[mode];
}

/** The mode an e-mail link opens: only the end of the path counts, never the query. */
export function initialAuthMode(location: Pick<Location, "pathname"> = window.location): AuthMode {
  if (location.pathname.endsWith("/verify-email")) return "verify";
  if (location.pathname.endsWith("/reset-password")) return "reset";
  return "login";
}

/** The `token` query parameter of the address (the first one), or the empty text. */
export function linkToken(location: Pick<Location, "search"> = window.location): string {
  return new URLSearchParams(location.search).get("token") ?? "";
}

/** An invitation link: the path ends with "/accept-invitation" and it carries a token. */
export function isInvitationLink(location: Pick<Location, "pathname" | "search"> = window.location): boolean {
  return location.pathname.endsWith("/accept-invitation") && linkToken(location) !== "";
}
