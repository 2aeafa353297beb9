import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import type { Workspace } from "../../web/api/records";
import { DevicesPage } from "../../web/devices/DevicesPage";
import { OverviewPage } from "../../web/devices/OverviewPage";
import "../../web/theme/index.css";
import { generateWorkspace } from "./generateWorkspace";

// The page side of the render benchmark: the node script calls these through `window.renderBench`.
// Every figure includes React's commit and the browser's style and layout of the result.

export type BenchPage = "overview" | "devices";

const workspaces = new Map<number, Workspace>();
let root: Root | undefined;
let host: HTMLElement | undefined;
/** React's share of the last first render, before style and layout. */
let lastCommitMs = 0;

function workspaceOf(count: number): Workspace {
  let workspace = workspaces.get(count);
  if (!workspace) workspaces.set(count, (workspace = generateWorkspace(count)));
  return workspace;
}

function page(kind: BenchPage, workspace: Workspace) {
  return kind === "overview" ? (
    <OverviewPage workspace={workspace} onOpenDevice={() => undefined} onOpenAlerts={() => undefined} />
  ) : (
    <DevicesPage workspace={workspace} selectedId="" onSelect={() => undefined} />
  );
}

function unmount() {
  root?.unmount();
  host?.remove();
  root = undefined;
}

/** Generates the workspace ahead of measuring, so that generation never counts. */
function prepare(count: number): number {
  return workspaceOf(count).devices.length;
}

/** Mounts the page afresh and returns milliseconds until its first frame is laid out. */
function firstRender(kind: BenchPage, count: number): number {
  const workspace = workspaceOf(count);
  unmount();
  const frame = document.createElement("div");
  frame.className = "app-shell";
  frame.innerHTML = '<aside class="sidebar"></aside><main class="main-area"></main>';
  document.getElementById("root")!.append(frame);
  host = frame;
  root = createRoot(frame.querySelector("main")!);
  const start = performance.now();
  flushSync(() => root!.render(page(kind, workspace)));
  lastCommitMs = performance.now() - start;
  void frame.offsetHeight;
  return performance.now() - start;
}

const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;

/** Types one character into the device search of the mounted devices page; milliseconds to layout. */
function keystroke(text: string): { ms: number; listed: number } {
  const input = document.querySelector<HTMLInputElement>('input[aria-label="Geräte suchen"]')!;
  const start = performance.now();
  flushSync(() => {
    setValue.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  void document.body.offsetHeight;
  const ms = performance.now() - start;
  return { ms, listed: document.querySelectorAll(".device-list button").length };
}

declare global {
  interface Window {
    renderBench: {
      prepare: typeof prepare;
      firstRender: typeof firstRender;
      commitShare: () => number;
      keystroke: typeof keystroke;
    };
  }
}

window.renderBench = { prepare, firstRender, commitShare: () => lastCommitMs, keystroke };
