import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import type { ComponentType } from "react";
import type { Workspace } from "../../web/api/records";
import "../../web/theme/index.css";
import { generateWorkspace } from "./generateWorkspace";

// The page side of the render benchmark: the node script calls these through `window.renderBench`.
// Every figure includes React's commit and the engine's style and layout of the result, and gives
// the moment it started on the wall clock, so that the script can find the frame the display drew
// next (the page cannot see when its frame reaches the screen). The same
// page is built from older revisions of the client for side-by-side figures, so it uses only the
// pages' public props, and takes each page from wherever that revision keeps it: a revision without
// a page simply has none to measure (`pages` tells the script which it has).

export type BenchPage = "overview" | "devices" | "alerts" | "actions" | "reports";

const componentNames: Record<BenchPage, string> = {
  overview: "OverviewPage",
  devices: "DevicesPage",
  alerts: "AlertsPage",
  actions: "RemoteActionsPage",
  reports: "ReportsPage",
};

// Each props object below is the one its page takes; which pages exist is the revision's.
type AnyPage = ComponentType<Record<string, unknown>>;

const pageModules = import.meta.glob<Record<string, AnyPage>>(
  "../../web/**/{OverviewPage,DevicesPage,AlertsPage,RemoteActionsPage,ReportsPage}.tsx",
  { eager: true },
);

function component(kind: BenchPage): AnyPage | undefined {
  const name = componentNames[kind];
  const entry = Object.entries(pageModules).find(([path]) => path.endsWith(`/${name}.tsx`));
  return entry?.[1][name];
}

/** The pages this build of the client has. */
function pages(): BenchPage[] {
  return (Object.keys(componentNames) as BenchPage[]).filter((kind) => component(kind) !== undefined);
}

const done = () => Promise.resolve();

const workspaces = new Map<string, Workspace>();
let root: Root | undefined;
let host: HTMLElement | undefined;

function workspaceOf(devices: number, alerts: number): Workspace {
  const key = `${devices}/${alerts}`;
  let workspace = workspaces.get(key);
  if (!workspace) workspaces.set(key, (workspace = generateWorkspace(devices, alerts)));
  return workspace;
}

function page(kind: BenchPage, workspace: Workspace) {
  const Page = component(kind);
  if (!Page) throw new Error(`this build has no ${componentNames[kind]}`);
  switch (kind) {
    case "overview":
      return <Page workspace={workspace} onOpenDevice={() => undefined} onOpenAlerts={() => undefined} />;
    case "devices":
      return <Page workspace={workspace} selectedId="" onSelect={() => undefined} />;
    case "alerts":
      return <Page workspace={workspace} onAcknowledge={done} />;
    case "actions":
      return <Page workspace={workspace} onCreate={done} onApprove={done} onCancel={done} />;
    case "reports":
      return (
        <Page
          workspace={workspace}
          onGenerate={done}
          onDownload={done}
          onCreateSchedule={done}
          onToggleSchedule={done}
        />
      );
  }
}

function unmount() {
  root?.unmount();
  host?.remove();
  root = undefined;
}

/** A timed change: its start on the wall clock (epoch milliseconds) and the milliseconds until its layout. */
export interface Timed {
  start: number;
  layout: number;
}

/** The wall clock as the page sees it: the page's origin plus its own clock. */
const wallClock = () => performance.timeOrigin + performance.now();

/** Times `change` (which must leave the page laid out) from its start to its end. */
function timed(change: () => void): Timed {
  const start = performance.now();
  change();
  return { start: performance.timeOrigin + start, layout: performance.now() - start };
}

/** The smallest step of the page's clock seen in a few of its changes, in milliseconds. */
function clockStep(): number {
  let step = Infinity;
  for (let seen = 0; seen < 5; seen += 1) {
    const before = performance.now();
    let after = performance.now();
    while (after === before) after = performance.now();
    step = Math.min(step, after - before);
  }
  return step;
}

/** Generates the workspace ahead of measuring, so that generation never counts. */
function prepare(devices: number, alerts: number): number {
  return workspaceOf(devices, alerts).devices.length;
}

/** Takes the mounted page away, timed; the script then waits for the display to be still, as between a user's clicks. */
function clear(): Timed {
  return timed(() => {
    unmount();
    void document.body.offsetHeight;
  });
}

/** Mounts the page afresh; timed until its first frame is laid out. */
function firstRender(kind: BenchPage, devices: number, alerts: number): Timed {
  const workspace = workspaceOf(devices, alerts);
  unmount();
  const frame = document.createElement("div");
  frame.className = "app-shell";
  frame.innerHTML = '<aside class="sidebar"></aside><main class="main-area"></main>';
  document.getElementById("root")!.append(frame);
  host = frame;
  root = createRoot(frame.querySelector("main")!);
  return timed(() => {
    flushSync(() => root!.render(page(kind, workspace)));
    void frame.offsetHeight;
  });
}

/** The value setter of the prototype, past the one React puts on the field, so React sees the input as a change. */
const valueProperty = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!;

/**
 * Types one character into the device search of the mounted devices page; timed until layout, or
 * null when this build's page has no such search.
 */
function keystroke(text: string): (Timed & { listed: number }) | null {
  const input = document.querySelector<HTMLInputElement>('input[aria-label="Geräte suchen"]');
  if (!input) return null;
  const figure = timed(() => {
    flushSync(() => {
      valueProperty.set!.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    void document.body.offsetHeight;
  });
  return { ...figure, listed: document.querySelectorAll(".device-list button").length };
}

/**
 * Presses the filter button `label` of the mounted alerts or remote-actions page; timed until
 * layout, or null when this build's page has no such button.
 */
function filter(label: string): Timed | null {
  const button = [...document.querySelectorAll<HTMLButtonElement>(".segmented button")].find(
    (candidate) => candidate.textContent === label,
  );
  if (!button) return null;
  return timed(() => {
    flushSync(() => button.click());
    void document.body.offsetHeight;
  });
}

declare global {
  interface Window {
    renderBench: {
      pages: typeof pages;
      prepare: typeof prepare;
      clear: typeof clear;
      firstRender: typeof firstRender;
      keystroke: typeof keystroke;
      filter: typeof filter;
      clockStep: typeof clockStep;
      wallClock: typeof wallClock;
    };
  }
}

window.renderBench = { pages, prepare, clear, firstRender, keystroke, filter, clockStep, wallClock };
