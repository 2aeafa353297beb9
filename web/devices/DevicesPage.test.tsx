import { render, screen, within } from "@testing-library/react";
import userEventLib from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Device, TelemetrySample, TelemetrySnapshot, Workspace } from "../api/records";
import { device, workspaceOf } from "../app/kit/testing/workspaceFixture";
import { createDemoWorkspace } from "../demo";
import { DeviceNetworkTab } from "./DeviceNetworkTab";
import { DeviceOverviewTab, smartSummary, updateNotice } from "./DeviceOverviewTab";
import { DevicesPage } from "./DevicesPage";
import { DeviceStorageTab, formatPowerOnHours } from "./DeviceStorageTab";
import { filterCounts, listedDevices, type ConnectionFilter } from "./deviceList";

// Keystrokes without timers between them: the tests stay quick on a busy machine.
const userEvent = userEventLib.setup({ delay: null });

function entry(id: string, name: string, hostname: string, status: string): Device {
  return {
    ...device(id, "org-1"),
    name,
    hostname,
    connection_status: status as Device["connection_status"],
  };
}

const fleet = [
  entry("a", "Mac Studio", "studio-01", "online"),
  entry("b", "Workstation Berlin", "ber-ws-01", "offline"),
  entry("c", "Empfang", "ber-rec", "never_connected"),
  entry("d", "Rendernode", "render-02", "online"),
  entry("e", "Altgerät", "legacy", "retired"),
];

function workspaceWith(devices: Device[], parts: Partial<Workspace> = {}): Workspace {
  return { ...workspaceOf(), devices, metrics: {}, series: {}, snapshots: {}, ...parts };
}

describe("device list search and filter", () => {
  it.each<[string, ConnectionFilter, string[]]>([
    ["", "all", ["a", "b", "c", "d", "e"]],
    ["", "online", ["a", "d"]],
    // Every status other than online counts as offline, unknown ones included.
    ["", "offline", ["b", "c", "e"]],
    ["BER", "all", ["b", "c"]],
    ["ber", "offline", ["b", "c"]],
    ["ber", "online", []],
    // Name, a blank and host name are searched as one text.
    ["berlin ber-", "all", ["b"]],
    ["studio studio", "all", ["a"]],
    ["RENDER-02", "all", ["d"]],
    ["zz", "all", []],
  ])("search %j with filter %s lists %j", (search, filter, ids) => {
    expect(listedDevices(fleet, search, filter).map((item) => item.id)).toEqual(ids);
  });

  it("counts the filter numbers over all devices", () => {
    expect(filterCounts(fleet)).toEqual({ all: 5, online: 2, offline: 3 });
    expect(filterCounts([])).toEqual({ all: 0, online: 0, offline: 0 });
  });
});

function listNames(): string[] {
  return Array.from(document.querySelectorAll(".device-list button strong")).map(
    (item) => item.textContent ?? "",
  );
}

function renderPage(workspace: Workspace, selectedId = "") {
  const onSelect = vi.fn();
  render(<DevicesPage workspace={workspace} selectedId={selectedId} onSelect={onSelect} />);
  return { onSelect };
}

describe("DevicesPage", () => {
  it("filters on every keystroke while the filter numbers and the shown device stay", async () => {
    const { onSelect } = renderPage(workspaceWith(fleet), "b");
    const filterLabels = () =>
      Array.from(document.querySelectorAll(".device-filter button")).map((item) => item.textContent);
    expect(filterLabels()).toEqual(["Alle 5", "Online 2", "Offline 3"]);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Workstation Berlin");
    expect(document.querySelector(".device-list .selected strong")).toHaveTextContent("Workstation Berlin");

    const search = screen.getByRole("textbox", { name: "Geräte suchen" });
    expect(search).toHaveAttribute("placeholder", "Gerät suchen …");
    await userEvent.type(search, "r");
    expect(listNames()).toEqual(["Workstation Berlin", "Empfang", "Rendernode", "Altgerät"]);
    await userEvent.type(search, "en");
    expect(listNames()).toEqual(["Rendernode"]);
    // The shown device is hidden from the list but its detail stays; nothing is marked.
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Workstation Berlin");
    expect(document.querySelector(".device-list .selected")).toBeNull();
    expect(filterLabels()).toEqual(["Alle 5", "Online 2", "Offline 3"]);

    await userEvent.type(search, "xyz");
    expect(listNames()).toEqual([]);
    expect(document.querySelector(".device-list")?.textContent).toBe("");

    await userEvent.clear(search);
    const filter = within(document.querySelector<HTMLElement>(".device-filter")!);
    await userEvent.click(filter.getByRole("button", { name: "Offline 3" }));
    expect(filter.getByRole("button", { name: "Offline 3" })).toHaveClass("active");
    expect(listNames()).toEqual(["Workstation Berlin", "Empfang", "Altgerät"]);
    expect(document.querySelector(".device-list button:nth-child(2) i")).toHaveClass(
      "connection-dot",
      "never_connected",
    );
    await userEvent.click(screen.getByText("Empfang", { selector: ".device-list strong" }));
    expect(onSelect).toHaveBeenCalledWith("c");
  });

  it.each(["", "missing"])("shows the first device for the selection %j", (selectedId) => {
    renderPage(workspaceWith(fleet), selectedId);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Mac Studio");
    expect(document.querySelector(".device-list .selected strong")).toHaveTextContent("Mac Studio");
  });

  it("switches tabs, the current one marked", async () => {
    renderPage(createDemoWorkspace());
    const tabs = within(screen.getByRole("navigation", { name: "Gerätedetails" }));
    expect(tabs.getAllByRole("button").map((tab) => tab.textContent)).toEqual([
      "Übersicht",
      "Leistung",
      "Speicher",
      "Netzwerk",
      "Container & VMs",
      "Prozesse",
      "Dienste",
      "Module",
    ]);
    expect(tabs.getByRole("button", { name: "Übersicht" })).toHaveClass("active");
    await userEvent.click(tabs.getByRole("button", { name: "Leistung" }));
    expect(tabs.getByRole("button", { name: "Leistung" })).toHaveClass("active");
    expect(screen.getByLabelText("CPU-Auslastung der letzten zwei Stunden")).toHaveClass("metric-chart");
    // The time ranges and the settings button have no action.
    const range = within(document.querySelector<HTMLElement>(".time-range")!);
    await userEvent.click(range.getByRole("button", { name: "24 Std." }));
    expect(range.getByRole("button", { name: "2 Std." })).toHaveClass("active");
    expect(range.getByRole("button", { name: "24 Std." })).not.toHaveClass("active");
    await userEvent.click(screen.getByLabelText("Geräteeinstellungen"));
    expect(tabs.getByRole("button", { name: "Leistung" })).toHaveClass("active");
    expect(document.querySelector(".chart-current strong")?.textContent).toMatch(/^\d+ %$/);
    await userEvent.click(tabs.getByRole("button", { name: "Prozesse" }));
    expect(document.querySelector(".device-detail-content .metric-chart")).toBeNull();
  });

  it("gives each inventory tab a filter box of its own that starts empty", async () => {
    renderPage(createDemoWorkspace());
    const tabs = within(screen.getByRole("navigation", { name: "Gerätedetails" }));
    await userEvent.click(tabs.getByRole("button", { name: "Prozesse" }));
    await userEvent.type(screen.getByRole("textbox", { name: "Laufende Prozesse durchsuchen" }), "nginx");

    await userEvent.click(tabs.getByRole("button", { name: "Dienste" }));
    expect(screen.getByRole("textbox", { name: "Dienste durchsuchen" })).toHaveValue("");

    await userEvent.click(tabs.getByRole("button", { name: "Prozesse" }));
    expect(screen.getByRole("textbox", { name: "Laufende Prozesse durchsuchen" })).toHaveValue("");
  });

  it("offers enrolment only with the permission", () => {
    const withoutPermission = workspaceWith(fleet);
    withoutPermission.organization = { ...withoutPermission.organization, permissions: ["devices.read"] };
    const { unmount } = render(
      <DevicesPage workspace={withoutPermission} selectedId="" onSelect={() => undefined} />,
    );
    expect(screen.queryByTitle("Registrierungscode erstellen")).toBeNull();
    unmount();

    renderPage(workspaceWith(fleet));
    expect(screen.getByTitle("Registrierungscode erstellen")).toBeInTheDocument();
  });

  it.each([
    [["devices.enroll"], true],
    [["devices.read"], false],
  ])("shows the empty organisation with permissions %j (add button %s)", (permissions, offered) => {
    const empty = workspaceWith([]);
    empty.organization = { ...empty.organization, permissions };
    render(<DevicesPage workspace={empty} selectedId="" onSelect={() => undefined} />);
    expect(screen.getByText("Keine Geräte vorhanden")).toBeInTheDocument();
    expect(screen.getByText("Registrieren Sie zuerst einen Tessaline Agenten.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Gerät hinzufügen/ }) !== null).toBe(offered);
  });

  it("writes the heading's eyebrow without a label for an unknown platform", () => {
    const odd = { ...entry("x", "Box", "box-1", "online"), platform: "solaris" } as unknown as Device;
    renderPage(workspaceWith([odd]));
    expect(document.querySelector(".device-heading .eyebrow")?.textContent).toBe(" · x86_64");
    expect(document.querySelector(".device-heading p")?.textContent).toBe("box-1 · Debian 12");
  });
});

function sample(metric_key: string, value: unknown, labels: Record<string, string> = {}): TelemetrySample {
  return {
    category: metric_key.split(".")[0],
    metric_key,
    value: value as number,
    unit: "",
    labels,
    observed_at: "2026-03-01T08:00:00.000Z",
  };
}

function smartSnapshot(devices: unknown[]): TelemetrySnapshot {
  return {
    category: "smart",
    data: { devices },
    observed_at: new Date(Date.now() - 5 * 60_000).toISOString(),
  } as unknown as TelemetrySnapshot;
}

describe("telemetry views", () => {
  const bare = entry("dev-1", "Leer", "leer-01", "online");

  it("shows dashes, flat charts and every empty state for a device without telemetry", () => {
    const workspace = workspaceWith([bare]);
    const { unmount } = render(<DeviceOverviewTab workspace={workspace} device={bare} />);
    expect(Array.from(document.querySelectorAll(".metric-title b")).map((item) => item.textContent)).toEqual([
      "—",
      "—",
      "—",
      "—",
    ]);
    for (const line of document.querySelectorAll(".metric-chart polyline")) {
      const heights = new Set(
        line
          .getAttribute("points")!
          .split(" ")
          .map((point) => point.split(",")[1]),
      );
      expect(heights.size).toBe(1);
    }
    expect(screen.getByText(/SMART nicht verfügbar/)).toBeInTheDocument();
    expect(screen.getByText(/Update-Status nicht verfügbar/)).toBeInTheDocument();
    unmount();

    const storage = render(<DeviceStorageTab workspace={workspace} device={bare} />);
    expect(screen.getByText("Keine Laufwerksdaten verfügbar")).toBeInTheDocument();
    expect(screen.getByText("Keine SMART-Erfassung vorhanden")).toBeInTheDocument();
    storage.unmount();

    render(<DeviceNetworkTab workspace={workspace} device={bare} />);
    expect(screen.getByText("Keine Netzwerkdaten verfügbar")).toBeInTheDocument();
    expect(
      Array.from(document.querySelectorAll(".network-summary strong")).map((item) => item.textContent),
    ).toEqual(["—", "—", "0"]);
    expect(document.querySelector(".chart-current strong")?.textContent).toBe("—");
  });

  it.each([
    [[], "SMART nicht verfügbar"],
    [[{ smart_status: { passed: true } }, { smart_status: { passed: false } }], "SMART meldet ein Problem"],
    [[{ smart_status: { passed: true } }, {}], "SMART-Status unauffällig"],
    [[{}, { smart_status: { passed: "yes" } }], "SMART-Daten vorhanden"],
  ])("summarises SMART devices %j as %s", (devices, text) => {
    expect(smartSummary(devices)).toBe(text);
  });

  it.each([
    [undefined, "Update-Status nicht verfügbar"],
    [0, "0 Updates ausstehend"],
    [1, "1 Updates ausstehend"],
    [2.5, "3 Updates ausstehend"],
  ])("writes %s pending updates as %s", (count, text) => {
    expect(updateNotice(count)).toBe(text);
  });

  it.each([
    [12345.6, "12.346 Std."],
    [999.5, "1.000 Std."],
    [0, "0 Std."],
    [undefined, "—"],
    [Number.POSITIVE_INFINITY, "—"],
  ])("writes %s power-on hours as %s", (hours, text) => {
    expect(formatPowerOnHours(hours)).toBe(text);
  });

  it("shows volumes and SMART devices on the storage view", () => {
    const workspace = workspaceWith([bare], {
      metrics: {
        "dev-1": [
          sample("storage.total_bytes", 512 * 1024 ** 3, { disk: "nvme0", mount: "/" }),
          sample("storage.used_bytes", 384 * 1024 ** 3, { disk: "nvme0", mount: "/" }),
        ],
      },
      snapshots: {
        "dev-1": [
          smartSnapshot([
            {
              model_name: "Samsung 990",
              smart_status: { passed: true },
              temperature: { current: 41.4 },
              power_on_time: { hours: 12345.6 },
            },
            { device: { name: "/dev/sdb" }, smart_status: { passed: false } },
            { temperature: { current: "hot" } },
          ]),
        ],
      },
    });
    render(<DeviceStorageTab workspace={workspace} device={bare} />);
    const card = document.querySelector(".disk-card")!;
    expect(card.querySelector("h3")?.textContent).toBe("nvme0");
    expect(card.querySelector(".capacity")?.textContent).toBe("384 GBvon 512 GB belegt");
    expect(card.querySelector<HTMLElement>(".capacity-bar span")?.style.width).toBe("75%");
    expect(card.querySelector(".disk-meta")?.textContent).toBe("75 % belegt128 GB frei");
    expect(screen.getByText("Letzte Erfassung Vor 5 Min.")).toBeInTheDocument();
    const cells = Array.from(document.querySelectorAll(".smart-grid > div")).map((cell) => [
      cell.querySelector("span")?.textContent,
      cell.querySelector("strong")?.textContent,
      cell.querySelector("small")?.textContent,
    ]);
    expect(cells).toEqual([
      ["Samsung 990", "SMART OK", "Temperatur: 41 °C · Betriebsstunden: 12.346 Std."],
      ["/dev/sdb", "SMART Fehler", "Temperatur: — · Betriebsstunden: —"],
      ["Datenträger", "SMART-Daten", "Temperatur: — · Betriebsstunden: —"],
    ]);
  });

  it("shows the capture time above the SMART empty state when the capture lists no device", () => {
    const workspace = workspaceWith([bare], { snapshots: { "dev-1": [smartSnapshot([])] } });
    render(<DeviceStorageTab workspace={workspace} device={bare} />);
    expect(screen.getByText("Letzte Erfassung Vor 5 Min.")).toBeInTheDocument();
    expect(screen.getByText("SMART nicht verfügbar")).toBeInTheDocument();
  });

  it.each([
    ["online", "healthy", "Erfasst"],
    ["offline", null, "Offline"],
  ])("marks interface rows of an %s device", (status, className, text) => {
    const shown = entry("dev-1", "Netz", "netz-01", status);
    const workspace = workspaceWith([shown], {
      metrics: {
        "dev-1": [
          sample("network.received_bytes_total", 2048, { interface: "eth0" }),
          sample("network.transmitted_bytes_total", 1024, { interface: "eth0" }),
          sample("network.received_bytes_total", 10, { interface: "wlan0" }),
        ],
      },
    });
    render(<DeviceNetworkTab workspace={workspace} device={shown} />);
    const rows = Array.from(document.querySelectorAll(".data-row:not(.data-head)"));
    expect(rows.map((row) => Array.from(row.children, (cell) => cell.textContent))).toEqual([
      ["eth0", "—", "—", "2 KB", "1 KB", text],
      ["wlan0", "—", "—", "10 B", "0 B", text],
    ]);
    for (const row of rows) expect(row.lastElementChild?.getAttribute("class")).toBe(className);
  });
});
