// Where the session's refresh token lives between requests: inside the desktop shell in the system's
// credential store through the application's native commands, in a browser in the tab's session
// storage. Failures propagate unchanged (inside the shell as the command's message text).

import {
  clearRefreshTokenInShell,
  loadRefreshTokenFromShell,
  storeRefreshTokenInShell,
} from "../platform/refreshTokenCommands";
import { isNativeShell } from "./settings";

export const refreshTokenSessionKey = "tessaline.demo.refresh-token";

export async function storeRefreshToken(token: string): Promise<void> {
  if (isNativeShell()) return storeRefreshTokenInShell(token);
  sessionStorage.setItem(refreshTokenSessionKey, token);
}

export async function loadRefreshToken(): Promise<string | null> {
  if (isNativeShell()) return loadRefreshTokenFromShell();
  return sessionStorage.getItem(refreshTokenSessionKey);
}

export async function clearRefreshToken(): Promise<void> {
  if (isNativeShell()) return clearRefreshTokenInShell();
  sessionStorage.removeItem(refreshTokenSessionKey);
}
