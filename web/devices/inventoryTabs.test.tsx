import { render, screen, within } from "@testing-library/react";
import userEventLib from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { DeviceModule, JsonObject, TelemetrySnapshot, Workspace } from "../api/records";
import { fakeViewport, spacerHeights } from "../app/kit/testing/fakeViewport";
import { device, module } from "../app/kit/testing/workspaceFixture";
import { createDemoWorkspace } from "../demo";
import { categoryHeading, DeviceModulesTab, groupModules } from "./DeviceModulesTab";
import { DeviceWorkloadsTab } from "./DeviceWorkloadsTab";
import { columnHeader, snapshotColumns, SnapshotTable } from "./SnapshotTable";

const userEvent = userEventLib.setup({ delay: null });

const host = device("dev-1", "org-1");

function snapshot(category: string, data: unknown, observedAt: string): TelemetrySnapshot {
  return { category, observed_at: observedAt, data } as unknown as TelemetrySnapshot;
}

function workspaceWith(snapshots: TelemetrySnapshot[]): Pick<Workspace, "metrics" | "series" | "snapshots"> {
  return { metrics: {}, series: {}, snapshots: { [host.id]: snapshots } };
}

const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();

function renderProcesses(snapshots: TelemetrySnapshot[]) {
  return render(
    <SnapshotTable
      workspace={workspaceWith(snapshots)}
      device={host}
      category="process"
      title="Laufende Prozesse"
    />,
  );
}

const subtitle = () => document.querySelector(".snapshot-panel .panel-header p")?.textContent;
const rowTexts = (selector: string) =>
  Array.from(document.querySelectorAll(selector)).map((row) =>
    Array.from(row.children).map((cell) => cell.textContent),
  );

describe("snapshot table columns", () => {
  it.each<[string, JsonObject[], string[]]>([
    ["one item keeps its member order", [{ pid: 1, name: "a", cpu: 2 }], ["pid", "name", "cpu"]],
    [
      "later items append only their new members",
      [
        { name: "a", pid: 1, user: "root" },
        { cpu: 3, name: "b", state: "Running", user: "x" },
        { extra: true },
      ],
      ["name", "pid", "user", "cpu", "state", "extra"],
    ],
    ["no items, no columns", [], []],
  ])("%s", (_, items, columns) => {
    expect(snapshotColumns(items)).toEqual(columns);
  });

  it.each([
    ["name", "Name"],
    ["status", "Status"],
    ["description", "Beschreibung"],
    ["pid", "PID"],
    ["memory_mb", "MEMORY_MB"],
    // Unicode default case mapping, not a locale's.
    ["straße", "STRASSE"],
    ["Name", "NAME"],
  ])("heads the member %j with %j", (member, header) => {
    expect(columnHeader(member)).toBe(header);
  });
});

describe("SnapshotTable", () => {
  it("draws the union of members with German heads, the status class and dashes for missing members", () => {
    renderProcesses([
      snapshot(
        "process",
        {
          items: [
            42,
            { name: "nginx", pid: 846, status: "Running", ports: { http: 80 }, root: true },
            "text",
            null,
            { description: "Worker", name: "worker", cpu: 18.4 },
            ["listed", 1],
          ],
        },
        minutesAgo(5),
      ),
    ]);

    // Numbers, texts and null are no entries; objects and lists are.
    expect(subtitle()).toBe("3 Einträge · Vor 5 Min.");
    const table = document.querySelector<HTMLElement>(".generic-table")!;
    expect(table.style.getPropertyValue("--column-count")).toBe("9");
    expect(rowTexts(".generic-head")).toEqual([
      ["Name", "PID", "Status", "PORTS", "ROOT", "Beschreibung", "CPU", "0", "1"],
    ]);
    expect(rowTexts(".generic-row:not(.generic-head)")).toEqual([
      ["nginx", "846", "Running", '{"http":80}', "true", "—", "—", "—", "—"],
      ["worker", "—", "—", "—", "—", "Worker", "18.4", "—", "—"],
      ["—", "—", "—", "—", "—", "—", "—", "listed", "1"],
    ]);

    const status = document.querySelectorAll(".generic-row:not(.generic-head) > span:nth-child(3)");
    expect(status[0]).toHaveClass("state-cell", "state-running");
    // A row without a status still gets a status class, made of the dash.
    expect(status[1]).toHaveClass("state-cell", "state-—");
    const name = document.querySelector(".generic-row:not(.generic-head) > span")!;
    expect(name).toHaveClass("strong-cell");
    expect(name.firstElementChild).toHaveClass("row-app-icon");
    expect(name.firstElementChild?.querySelector("svg")).not.toBeNull();
    // Only the name and status columns carry classes.
    expect(document.querySelector(".generic-row:not(.generic-head) > span:nth-child(2)")?.className).toBe("");
  });

  it("shows dashes for missing members named like inherited ones", () => {
    const items: unknown = JSON.parse(
      '[{"name":"a","constructor":"c","__proto__":"p","toString":"t"},{"name":"b"}]',
    );
    renderProcesses([snapshot("process", { items }, minutesAgo(1))]);
    expect(rowTexts(".generic-head")).toEqual([["Name", "CONSTRUCTOR", "__PROTO__", "TOSTRING"]]);
    expect(rowTexts(".generic-row:not(.generic-head)")).toEqual([
      ["a", "c", "p", "t"],
      ["b", "—", "—", "—"],
    ]);
  });

  it.each([
    [
      "no snapshot of the category",
      [snapshot("service", { items: [{ name: "x" }] }, minutesAgo(1))],
      "0 Einträge · Noch nie verbunden",
    ],
    [
      "a snapshot with an empty list",
      [snapshot("process", { items: [] }, minutesAgo(5))],
      "0 Einträge · Vor 5 Min.",
    ],
    [
      "a snapshot whose items are no list",
      [snapshot("process", { items: "none" }, minutesAgo(120))],
      "0 Einträge · Vor 2 Std.",
    ],
  ])("shows the empty state for %s", (_, snapshots, text) => {
    renderProcesses(snapshots);
    expect(subtitle()).toBe(text);
    expect(screen.getByText("Keine Daten verfügbar")).toBeInTheDocument();
    expect(
      screen.getByText("Das Modul ist deaktiviert oder hat noch keine Daten geliefert."),
    ).toBeInTheDocument();
    expect(document.querySelector(".generic-table")).toBeNull();
  });

  it("keeps every row when the user types into the filter box", async () => {
    renderProcesses([snapshot("process", { items: [{ name: "a" }, { name: "b" }] }, minutesAgo(1))]);
    const filter = screen.getByRole("textbox", { name: "Laufende Prozesse durchsuchen" });
    expect(filter).toHaveAttribute("placeholder", "Filtern …");
    await userEvent.type(filter, "a");
    expect(rowTexts(".generic-row:not(.generic-head)")).toEqual([["a"], ["b"]]);
  });

  it("shows containers before virtual machines on the workloads tab, each with its heading icon", () => {
    const demo = createDemoWorkspace();
    render(<DeviceWorkloadsTab workspace={demo} device={demo.devices[0]} />);
    const headings = screen.getAllByRole("heading", { level: 2 });
    expect(headings.map((heading) => heading.textContent)).toEqual(["Container", "Virtuelle Maschinen"]);
    for (const heading of headings) expect(heading.firstElementChild?.tagName.toLowerCase()).toBe("svg");
    expect(screen.getByRole("textbox", { name: "Virtuelle Maschinen durchsuchen" })).toBeInTheDocument();
    const firstTable = document.querySelectorAll(".generic-table")[0];
    expect(within(firstTable as HTMLElement).getByText("tessaline-api")).toBeInTheDocument();
  });

  it("has no icon in front of the processes title", () => {
    renderProcesses([]);
    expect(screen.getByRole("heading", { level: 2 }).querySelector("svg")).toBeNull();
  });
});

function moduleOf(key: string, category: string, enabled = true): DeviceModule {
  return { ...module(key, key.toUpperCase(), enabled), category };
}

describe("agent modules", () => {
  it("gathers interleaved categories under the first heading of each, in stored order", () => {
    const modules = [
      moduleOf("cpu", "system"),
      moduleOf("disks", "storage"),
      moduleOf("memory", "system"),
      moduleOf("radar", "sensing"),
      moduleOf("smart", "storage"),
    ];
    expect(groupModules(modules).map((group) => [group.category, group.modules.map((m) => m.key)])).toEqual([
      ["system", ["cpu", "memory"]],
      ["storage", ["disks", "smart"]],
      ["sensing", ["radar"]],
    ]);

    render(<DeviceModulesTab modules={modules} onToggle={() => undefined} />);
    const groups = Array.from(document.querySelectorAll(".module-group"));
    expect(groups.map((group) => group.querySelector("h3")?.textContent)).toEqual([
      "System",
      "Speicher",
      "sensing",
    ]);
    expect(groups.map((group) => group.querySelectorAll(".module-row").length)).toEqual([2, 2, 1]);
    // An unknown category keeps the pulse-line icon of the system modules.
    const icon = (index: number) => groups[index].querySelector(".module-icon svg")?.getAttribute("class");
    expect(icon(2)).toBe(icon(0));
    expect(icon(1)).not.toBe(icon(0));
  });

  it.each([
    ["system", "System"],
    ["storage", "Speicher"],
    ["network", "Netzwerk"],
    ["hardware", "Hardware"],
    ["virtualization", "Virtualisierung"],
    ["constructor", "constructor"],
  ])("heads the category %s with %j", (category, heading) => {
    expect(categoryHeading(category)).toBe(heading);
  });

  it("shows each module's state and asks for the opposite with the module as loaded", async () => {
    const onToggle = vi.fn(async (_module: DeviceModule, _enabled: boolean) => undefined);
    const on = { ...moduleOf("system.cpu", "system", true), settings: { interval: 30, nested: { a: [1] } } };
    const off = moduleOf("virtualization.virtual_machines", "virtualization", false);
    render(<DeviceModulesTab modules={[on, off]} onToggle={onToggle} />);

    const onSwitch = screen.getByRole("button", { name: "SYSTEM.CPU deaktivieren" });
    const offSwitch = screen.getByRole("button", { name: "VIRTUALIZATION.VIRTUAL_MACHINES aktivieren" });
    expect(onSwitch).toHaveAttribute("aria-pressed", "true");
    expect(onSwitch).toHaveClass("toggle", "enabled");
    expect(offSwitch).toHaveAttribute("aria-pressed", "false");
    expect(offSwitch).not.toHaveClass("enabled");
    expect(screen.getAllByText("Datenschutzstufe 1")).toHaveLength(2);

    await userEvent.click(onSwitch);
    await userEvent.click(offSwitch);
    expect(onToggle.mock.calls).toEqual([
      [on, false],
      [off, true],
    ]);
    expect(onToggle.mock.calls[0][0]).toBe(on);
    // The switch shows the workspace's state, not the click.
    expect(onSwitch).toHaveAttribute("aria-pressed", "true");
  });

  it("leaves the switch as it was when the change fails", async () => {
    // A plain function, not a mock: a mock would handle the rejection itself and hide a missing catch.
    const calls: unknown[][] = [];
    const onToggle = (...args: unknown[]) => {
      calls.push(args);
      return Promise.reject(new Error("Backend nicht erreichbar"));
    };
    const cpu = moduleOf("system.cpu", "system", true);
    render(<DeviceModulesTab modules={[cpu]} onToggle={onToggle} />);
    await userEvent.click(screen.getByRole("button", { name: "SYSTEM.CPU deaktivieren" }));
    await userEvent.click(screen.getByRole("button", { name: "SYSTEM.CPU deaktivieren" }));
    // Each click asks for the opposite of the state shown, so both send the same change.
    expect(calls).toEqual([
      [cpu, false],
      [cpu, false],
    ]);
    expect(screen.getByRole("button", { name: "SYSTEM.CPU deaktivieren" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
  });

  it("shows only the header without modules", () => {
    render(<DeviceModulesTab modules={[]} onToggle={() => undefined} />);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Module");
    expect(
      screen.getByText("Steuern Sie, welche Daten der Agent auf diesem Gerät erfasst."),
    ).toBeInTheDocument();
    expect(document.querySelector(".privacy-note")?.textContent).toBe(
      " Änderungen werden sicher an den Agenten übertragen",
    );
    expect(document.querySelector(".module-group")).toBeNull();
    expect(document.querySelector(".empty-state")).toBeNull();
  });
});

describe("a long inventory", () => {
  it("draws the rows in view of 3,000 processes and follows the scrolling", () => {
    const view = fakeViewport(430);
    const items = Array.from({ length: 3000 }, (_, pid) => ({ name: `proc-${pid}`, pid }));
    render(
      view.wrap(
        <SnapshotTable
          workspace={workspaceWith([snapshot("process", { items }, minutesAgo(1))])}
          device={host}
          category="process"
          title="Laufende Prozesse"
        />,
      ),
    );
    const names = () => rowTexts(".generic-row:not(.generic-head)").map((cells) => cells[0]);
    const height = () =>
      spacerHeights(document.querySelector(".generic-table")!).reduce((sum, part) => sum + part, 0) +
      names().length * 43;
    expect(subtitle()).toMatch(/^3000 Einträge/);
    expect(names()[0]).toBe("proc-0");
    expect(names().length).toBeLessThan(40);
    expect(height()).toBe(3000 * 43);
    view.scrollTo(2500 * 43);
    expect(names()).toContain("proc-2505");
    expect(names()).not.toContain("proc-0");
    expect(height()).toBe(3000 * 43);
  });
});
