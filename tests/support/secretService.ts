import { execFile } from "node:child_process";
import { promisify } from "node:util";

// The refresh token's item in the session's Secret Service (gnome-keyring), looked at and removed
// with secret-tool, as a user would.

const run = promisify(execFile);

/** The attributes of the refresh token's item. */
export const tokenItem = ["service", "de.marvento.tessaline.control", "account", "refresh-token"];

/** The refresh tokens the Secret Service holds for the application, one per item. */
export async function storedTokens(): Promise<string[]> {
  const { stdout, stderr } = await run("secret-tool", ["search", "--all", "--unlock", ...tokenItem]).catch(
    (e: { stdout?: string; stderr?: string }) => ({ stdout: e.stdout ?? "", stderr: e.stderr ?? "" }),
  );
  return [...`${stdout}\n${stderr}`.matchAll(/^secret = (.*)$/gm)].map((match) => match[1]);
}

/** Removes every item of the refresh token (none being there is no failure). */
export async function clearStoredTokens(): Promise<void> {
  await run("secret-tool", ["clear", ...tokenItem]).catch(() => undefined);
}
