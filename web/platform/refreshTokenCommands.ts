// The application's three native commands that keep the session's refresh token in the system's
// credential store. Failures arrive as the commands' own message texts.

import { invoke, malformedAnswerText } from "./bridge";

export async function storeRefreshTokenInShell(token: string): Promise<void> {
  await invoke("store_refresh_token", { token });
}

export async function loadRefreshTokenFromShell(): Promise<string | null> {
  const token = await invoke("load_refresh_token");
  if (token === null || typeof token === "string") return token;
  throw malformedAnswerText("load_refresh_token");
}

export async function clearRefreshTokenInShell(): Promise<void> {
  await invoke("clear_refresh_token");
}
