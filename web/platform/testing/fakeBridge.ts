// A stand-in for the shell's bridge global: answers page calls from handlers the test provides,
// each called with the argument record, and records every call in order.

import type { InvokeArgs } from "../bridge";

export type FakeCommand = (args: InvokeArgs) => unknown;

export interface FakeBridge {
  calls: [string, InvokeArgs][];
}

/** Installs the global; a handler that throws rejects the call with what it threw. */
export function installFakeBridge(commands: Record<string, FakeCommand>): FakeBridge {
  const fake: FakeBridge = { calls: [] };
  window.__TESSALINE_BRIDGE__ = {
    invoke: async (cmd, args = {}) => {
      // The real bridge sends the arguments as JSON; a copy keeps later changes out of the record.
      const copied = JSON.parse(JSON.stringify(args)) as InvokeArgs;
      fake.calls.push([cmd, copied]);
      const command = commands[cmd];
      if (!command) throw `Befehl nicht gefunden: ${cmd}`;
      return command(copied);
    },
  };
  return fake;
}
