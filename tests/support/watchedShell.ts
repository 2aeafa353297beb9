import { chmod, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until } from "./until";
import { shellBinary, type Driver, type Session } from "./webdriver";

/**
 * The shell started by WebKitWebDriver through a small wrapper that notes how it ended: WebDriver
 * itself never tells. The wrapper runs the shell as its child and writes the exit status once the
 * shell is gone (128 + the signal's number when a signal ended it) and keeps its standard error.
 */
export interface WatchedShell {
  session: Session;
  /** The shell's own process id (the wrapper's child). */
  pid(): Promise<number>;
  /** Waits until the shell has ended (at most `withinMs`, default 60 s); its exit status and standard error. */
  ended(withinMs?: number): Promise<{ status: number; stderr: string }>;
  /** Ends the session and removes the wrapper's folder. */
  dispose(): Promise<void>;
}

/** A text as one word of the shell, whatever it holds. */
const shellWord = (text: string) => `'${text.replaceAll("'", `'\\''`)}'`;

export async function startWatchedShell(
  driver: Driver,
  args: string[] = ["--automation"],
  binary: string = shellBinary,
  /** Variables set for the shell alone (a session bus of its own, say). */
  env: Record<string, string> = {},
): Promise<WatchedShell> {
  const dir = await mkdtemp(join(tmpdir(), "tessaline-watched-"));
  const wrapper = join(dir, "shell");
  const exports = Object.entries(env)
    .map(([name, value]) => `export ${name}=${shellWord(value)}\n`)
    .join("");
  await writeFile(
    wrapper,
    `#!/bin/sh\n${exports}"${binary}" "$@" 2>"${dir}/stderr"\necho $? >"${dir}/status.part" && mv "${dir}/status.part" "${dir}/status"\n`,
  );
  await chmod(wrapper, 0o755);
  const session = await driver.session({ binary: wrapper, args });
  return {
    session,
    async pid() {
      const [wrapperPid] = await driver.started();
      const tasks = await readdir(`/proc/${wrapperPid}/task`);
      for (const task of tasks) {
        const children = await readFile(`/proc/${wrapperPid}/task/${task}/children`, "utf8");
        const [child] = children.trim().split(/\s+/).filter(Boolean).map(Number);
        if (child) return child;
      }
      throw new Error("the wrapper has started no shell");
    },
    async ended(withinMs = 60_000) {
      let status: string | null = null;
      await until(
        async () => (status = await readFile(join(dir, "status"), "utf8").catch(() => null)) !== null,
        "the shell to end",
        withinMs,
      );
      const stderr = await readFile(join(dir, "stderr"), "utf8").catch(() => "");
      return { status: Number(status!.trim()), stderr };
    },
    async dispose() {
      await session.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}
