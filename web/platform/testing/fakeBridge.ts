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
      // The real bridge sends the arguments as JSON and a typed array among them as its bytes beside
      // it; a copy keeps later changes out of the record.
      const copied = JSON.parse(
        JSON.stringify(args, (_key, value: unknown) => (ArrayBuffer.isView(value) ? undefined : value)),
      ) as InvokeArgs;
      for (const [key, value] of Object.entries(args)) {
        if (ArrayBuffer.isView(value))
          copied[key] = new Uint8Array(
            value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength),
          );
      }
      fake.calls.push([cmd, copied]);
      const command = commands[cmd];
      if (!command) throw `Befehl nicht gefunden: ${cmd}`;
      return command(copied);
    },
  };
  return fake;
}
