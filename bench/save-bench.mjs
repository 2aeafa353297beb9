// Saving a document in the desktop shell, beside a native write of the same bytes: for 1, 4 and 20
// MiB, the page asks for the save dialog (answered on the X screen with xdotool, as a user types a
// path and presses Return) and hands the bytes to the file write as the client does
// (`plugin:fs|write_file` with a Uint8Array); timed on the page from the dialog's answer to the
// write's answer, which comes once the file is in place. Meanwhile a heartbeat on the page (a timer
// every 10 ms) notes how long the page's event loop went without a turn. The reference, in the same
// run, taking turns with the shell's saves: the same bytes written by this process into the same
// folder with write, fsync and rename. Every saved file is checked to hold exactly the bytes. Run
// inside the headless session (see bench/README.md), after scripts/build.sh:
//
//   tests/support/session.sh node bench/save-bench.mjs [runs=5]
//
// Every sample goes to test-artifacts/bench/save.json.

import { setTimeout as sleep } from "node:timers/promises";
import { execFile } from "node:child_process";
import {
  closeSync,
  fsyncSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readFileSync,
  renameSync,
  rmSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { argumentsOrExit, positiveInteger } from "./arguments.mjs";
import { recordLoad } from "./machine.mjs";
import { median, pairedRatios, printTable, ratioSpread, spread } from "./table.mjs";
import { openSession, startWebDriver } from "../tests/support/webdriverClient.mjs";

const { runs } = argumentsOrExit("bench/save-bench.mjs", { runs: positiveInteger(5) });
const buildDir = resolve(process.env.BUILD_DIR ?? "build");
const shellBinary = join(buildDir, "shell/tessaline-control");
const timeout = 120_000;
const sizes = [1, 4, 20].map((mib) => mib * 1024 * 1024);
const pageClockMs = 1; // WebKitGTK's page clock counts whole milliseconds
const nativeClockMs = 0.001; // this process's performance.now(), to the microsecond
const run = promisify(execFile);

// The document's bytes, every byte value in them; the page makes the same ones by the same rule
// (makeDocument below).
const documentOf = (size) => {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 7 + (i >> 9)) & 255;
  return bytes;
};

/** The ids of the visible save dialogs. */
async function saveDialogs() {
  const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Speichern unter$"]).catch(
    () => ({
      stdout: "",
    }),
  );
  return found.stdout.trim().split("\n").filter(Boolean);
}

/** Types `path` into the save dialog once it is shown, and accepts it. */
async function answerDialog(path) {
  let id = "";
  for (let attempt = 0; !id; attempt++) {
    if (attempt > 600) throw new Error("no save dialog");
    id = (await saveDialogs())[0] ?? "";
    if (!id) await sleep(50);
  }
  // Let the chooser settle in its folder before it is typed into.
  await sleep(500);
  await run("xdotool", ["windowfocus", "--sync", id]);
  await run("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
  await run("xdotool", ["type", "--delay", "10", path]);
  await run("xdotool", ["key", "Return"]);
}

// The page makes the document once per size (not timed), then saves it: the dialog, then the write,
// with the heartbeat running from before the dialog's answer to after the write's.
const makeDocument = `const [size] = arguments; const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 7 + (i >> 9)) & 255;
  window.__saveBenchDocument = bytes; return bytes.length;`;
const saveOnPage = `const [name, done] = arguments;
  const bridge = window.__TESSALINE_BRIDGE__; const bytes = window.__saveBenchDocument;
  const beats = []; const heart = setInterval(() => beats.push(performance.now()), 10);
  (async () => {
    const path = await bridge.invoke("plugin:dialog|save", { defaultPath: name });
    const answered = performance.now();
    await bridge.invoke("plugin:fs|write_file", { path, data: bytes });
    const written = performance.now();
    // One more beat after the write, so that a gap that the write's end cut short is seen whole.
    await new Promise((r) => setTimeout(r, 30));
    clearInterval(heart);
    let gap = 0, last = answered;
    for (const beat of beats) { if (beat < answered) continue; gap = Math.max(gap, beat - last); last = beat; }
    return { path, ms: written - answered, gapMs: gap };
  })().then(done, (e) => { clearInterval(heart); done({ error: String(e) }); });`;

/** The native reference: `bytes` to `target` by way of a temporary file, flushed, then renamed. */
function nativeWrite(bytes, target) {
  const started = performance.now();
  const temporary = `${target}.tmp`;
  const fd = openSync(temporary, "w", 0o644);
  for (let done = 0; done < bytes.length;) done += writeSync(fd, bytes, done, bytes.length - done);
  fsyncSync(fd);
  closeSync(fd);
  renameSync(temporary, target);
  return performance.now() - started;
}

const load = recordLoad("save benchmark");
const folder = mkdtempSync(join(tmpdir(), "tessaline-save-bench-"));
const driver = await startWebDriver({ timeoutMs: timeout });
const samples = [];
try {
  const window = await openSession(driver, shellBinary, ["--automation"]);
  try {
    for (let attempt = 0; ; attempt++) {
      const ready = await window.execute(
        `return document.readyState === "complete" && typeof window.__TESSALINE_BRIDGE__ === "object";`,
      );
      if (ready) break;
      if (attempt > 300) throw new Error("the shell's page did not load");
      await sleep(100);
    }
    for (const size of sizes) {
      const bytes = documentOf(size);
      if ((await window.execute(makeDocument, [size])) !== size) throw new Error("no document");
      // One save of each, not counted: the first dialog and the first write of a size warm up.
      for (let i = -1; i < runs; i++) {
        const name = `save-${size}-${i + 1}.pdf`;
        const shellTarget = join(folder, name);
        const saving = window.executeAsync(saveOnPage, [name]);
        await answerDialog(shellTarget);
        const saved = await saving;
        if (saved.error) throw new Error(`saving ${size} bytes: ${saved.error}`);
        if (!readFileSync(saved.path).equals(bytes)) throw new Error(`${saved.path}: not the bytes given`);
        const nativeMs = nativeWrite(bytes, join(folder, `native-${name}`));
        if (!readFileSync(join(folder, `native-${name}`)).equals(bytes))
          throw new Error("native: not the bytes");
        rmSync(saved.path);
        rmSync(join(folder, `native-${name}`));
        if (i >= 0) samples.push({ size, shellMs: saved.ms, nativeMs, heartbeatGapMs: saved.gapMs });
      }
    }
  } finally {
    await window.close();
  }
} finally {
  driver.close();
  rmSync(folder, { recursive: true, force: true });
}

const rows = [];
for (const size of sizes) {
  const of = samples.filter((sample) => sample.size === size);
  const shell = of.map((sample) => sample.shellMs);
  const native = of.map((sample) => sample.nativeMs);
  const gaps = of.map((sample) => sample.heartbeatGapMs);
  rows.push({
    document: `${size / (1024 * 1024)} MiB`,
    saves: of.length,
    "shell: dialog's answer → file written ms": spread(shell, pageClockMs),
    "native write, fsync, rename ms": spread(native, nativeClockMs),
    "shell ÷ native, save by save": ratioSpread(pairedRatios(shell, native, pageClockMs, nativeClockMs)),
    "longest heartbeat gap ms": `${spread([median(gaps)], pageClockMs)} (most ${spread([Math.max(...gaps)], pageClockMs)})`,
  });
}
console.log(
  `\nSaving a document, ${runs} saves per size after one not counted, each followed by the native ` +
    `write of the same bytes into the same folder; the heartbeat is a 10 ms timer on the page, its ` +
    `longest gap from the dialog's answer to the write's. Medians (in brackets: fastest–slowest save):\n`,
);
printTable(rows);
const artifacts = resolve(process.env.TESSALINE_ARTIFACTS ?? "test-artifacts", "bench");
mkdirSync(artifacts, { recursive: true });
writeFileSync(join(artifacts, "save.json"), JSON.stringify(samples, null, 1));
console.log(`\nEvery save: ${join(artifacts, "save.json")}`);
load.end();
