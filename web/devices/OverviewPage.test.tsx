import { render, screen } from "@testing-library/react";
import userEventLib from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { AlertEvent, Device, TelemetrySample, Workspace } from "../api/records";
import { alert, device, workspaceOf } from "../app/kit/testing/workspaceFixture";
import { createDemoWorkspace } from "../demo";
import { MetricBar } from "./MetricBar";
import { OverviewPage } from "./OverviewPage";
import { firstName, overviewFigures } from "./overviewFigures";

// Keystrokes without timers between them: the tests stay quick on a busy machine.
const userEvent = userEventLib.setup({ delay: null });

function cpu(value: unknown): TelemetrySample {
  return {
    category: "cpu",
    metric_key: "cpu.utilization_percent",
    value: value as number,
    unit: "percent",
    labels: {},
    observed_at: "2026-03-01T08:00:00.000Z",
  };
}

function withDevices(
  devices: Device[],
  metrics: Workspace["metrics"] = {},
  alerts: AlertEvent[] = [],
): Workspace {
  return { ...workspaceOf(), devices, metrics, alerts, series: {}, snapshots: {} };
}

function deviceWith(id: string, connection_status: string): Device {
  return { ...device(id, "org-1"), connection_status: connection_status as Device["connection_status"] };
}

function renderOverview(workspace: Workspace) {
  const onOpenDevice = vi.fn();
  const onOpenAlerts = vi.fn();
  render(<OverviewPage workspace={workspace} onOpenDevice={onOpenDevice} onOpenAlerts={onOpenAlerts} />);
  return { onOpenDevice, onOpenAlerts };
}

/** The figure and note of a summary tile, by its label. */
function tile(label: string) {
  const card = screen.getByText(label, { selector: ".summary-card span" }).closest("article")!;
  return {
    value: card.querySelector("strong")!.textContent,
    note: card.querySelector("small")!.textContent,
    hasUnit: card.querySelector("strong em") !== null,
  };
}

function deviceRows(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(".device-row"));
}

describe("dashboard figures", () => {
  it("sums up the demo organisation", () => {
    renderOverview(createDemoWorkspace());
    expect(tile("Geräte gesamt")).toMatchObject({ value: "6", note: "4 online · 2 offline" });
    expect(document.querySelector(".summary-card small b")?.textContent).toBe("4 online");
    expect(tile("Kritische Ereignisse")).toMatchObject({ value: "2", note: "4 aktive Meldungen" });
    expect(tile("Aktuell erreichbar")).toMatchObject({ value: "67 %", hasUnit: true });
    // The four online demo devices average 45.5 %, which rounds half upward.
    expect(tile("Ø CPU-Auslastung")).toMatchObject({ value: "46 %", hasUnit: true });
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Guten Morgen, Henrik.");
    expect(screen.getByText("Marvento Operations · Live-Telemetrie")).toBeInTheDocument();
    expect(deviceRows()).toHaveLength(5);
    expect(document.querySelectorAll(".alert-feed-item")).toHaveLength(4);
  });

  it("shows an organisation without devices as empty, without the device shortcut", () => {
    renderOverview(withDevices([]));
    expect(tile("Geräte gesamt")).toMatchObject({ value: "0", note: "0 online · 0 offline" });
    expect(tile("Aktuell erreichbar").value).toBe("0 %");
    expect(tile("Ø CPU-Auslastung")).toMatchObject({ value: "—", hasUnit: false });
    expect(screen.queryByRole("button", { name: /Alle Geräte/ })).not.toBeInTheDocument();
    expect(document.querySelectorAll(".device-table")).toHaveLength(1);
  });

  it("averages the processor load over online devices with a usable sample only", () => {
    const figures = overviewFigures(
      withDevices(
        [
          deviceWith("a", "online"),
          deviceWith("b", "online"),
          deviceWith("c", "offline"),
          deviceWith("d", "never_connected"),
          deviceWith("e", "online"),
          deviceWith("f", "online"),
        ],
        // "c" is offline with a sample; "e" has a value that is not a number; "f" has none at all.
        { a: [cpu(20)], b: [cpu(41)], c: [cpu(99)], d: [cpu(99)], e: [cpu("high")] },
      ),
    );
    expect(figures.meanProcessorLoad).toBe(30.5);
    expect(figures).toMatchObject({ total: 6, online: 4, offline: 2 });
    expect(figures.reachable).toBeCloseTo(66.667, 3);
  });

  it("shows a dash when no online device has a processor sample", () => {
    renderOverview(withDevices([deviceWith("a", "online"), deviceWith("b", "offline")], { b: [cpu(50)] }));
    expect(tile("Ø CPU-Auslastung")).toMatchObject({ value: "—", hasUnit: false });
    expect(tile("Aktuell erreichbar").value).toBe("50 %");
  });

  it("counts open critical alerts as critical and open or acknowledged ones as active", () => {
    const alerts: AlertEvent[] = [
      { ...alert("1", "org-1", "open"), severity: "critical" },
      { ...alert("2", "org-1", "acknowledged"), severity: "critical" },
      { ...alert("3", "org-1", "resolved"), severity: "critical" },
      { ...alert("4", "org-1", "open"), severity: "info" },
      { ...alert("5", "org-1", "suppressed"), severity: "critical" },
    ];
    const figures = overviewFigures(withDevices([], {}, alerts));
    expect(figures).toMatchObject({ critical: 1, active: 3 });
  });

  it.each([
    ["Henrik Adler", "Henrik"],
    ["Cher", "Cher"],
    [" Ada Lovelace", ""],
    ["", ""],
  ])("greets %j as %j", (displayName, name) => {
    expect(firstName(displayName)).toBe(name);
  });
});

describe("device panel and alert feed", () => {
  it("lists the first five devices and opens the first one from the shortcut", async () => {
    const devices = ["a", "b", "c", "d", "e", "f", "g"].map((id) => deviceWith(id, "online"));
    const { onOpenDevice } = renderOverview(withDevices(devices));
    expect(deviceRows().map((row) => row.querySelector("strong")?.textContent)).toEqual([
      "Gerät a",
      "Gerät b",
      "Gerät c",
      "Gerät d",
      "Gerät e",
    ]);
    await userEvent.click(screen.getByRole("button", { name: /Alle Geräte/ }));
    expect(onOpenDevice).toHaveBeenLastCalledWith("a");
    await userEvent.click(deviceRows()[3]);
    expect(onOpenDevice).toHaveBeenLastCalledWith("d");
  });

  it("opens the alerts page from the critical tile and the feed header; the refresh does nothing", async () => {
    const workspace = createDemoWorkspace();
    const { onOpenAlerts, onOpenDevice } = renderOverview(workspace);
    await userEvent.click(screen.getByRole("button", { name: /Aktualisieren/ }));
    expect(onOpenAlerts).not.toHaveBeenCalled();
    expect(onOpenDevice).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole("button", { name: /Anzeigen/ }));
    await userEvent.click(screen.getByRole("button", { name: /^Alle$/ }));
    expect(onOpenAlerts).toHaveBeenCalledTimes(2);
  });

  it("shows the first four alerts in stored order, resolved ones and unknown devices included", () => {
    const alerts: AlertEvent[] = [
      { ...alert("1", "org-1", "resolved"), severity: "info", metric_key: "os_update.pending" },
      { ...alert("2", "org-1"), severity: "critical", device_id: "gone" },
      { ...alert("3", "org-1"), severity: "warning", metric_key: "custom.metric" },
      { ...alert("4", "org-1"), severity: "notice" as AlertEvent["severity"] },
      { ...alert("5", "org-1"), severity: "critical" },
    ];
    renderOverview(withDevices([deviceWith("dev-1", "online")], {}, alerts));
    const items = Array.from(document.querySelectorAll(".alert-feed-item"));
    expect(items.map((item) => item.querySelector(".severity-icon")?.className)).toEqual([
      "severity-icon severity-info",
      "severity-icon severity-critical",
      "severity-icon severity-warning",
      "severity-icon severity-notice",
    ]);
    expect(items.map((item) => item.querySelector("strong")?.textContent)).toEqual([
      "Updates verfügbar",
      "CPU-Auslastung kritisch",
      "custom.metric",
      "CPU-Auslastung kritisch",
    ]);
    expect(items[0].querySelector(":scope > div > span")?.textContent).toBe("Gerät dev-1");
    expect(items[1].querySelector(":scope > div > span")?.textContent).toBe("Unbekanntes Gerät");
  });

  it("marks the processor bar above 80 and memory or storage above 85, strictly", () => {
    const row = (metrics: TelemetrySample[]) => {
      const { unmount } = render(
        <OverviewPage
          workspace={withDevices([deviceWith("a", "offline")], { a: metrics })}
          onOpenDevice={() => undefined}
          onOpenAlerts={() => undefined}
        />,
      );
      const fills = Array.from(document.querySelectorAll(".device-row .metric-bar i")).map((fill) =>
        fill.getAttribute("class"),
      );
      const figures = Array.from(document.querySelectorAll(".device-row .metric-bar b")).map(
        (figure) => figure.textContent,
      );
      unmount();
      return { fills, figures };
    };
    const memory = (used: number): TelemetrySample[] => [
      { ...cpu(used), category: "memory", metric_key: "memory.used_bytes", unit: "bytes" },
      { ...cpu(100), category: "memory", metric_key: "memory.total_bytes", unit: "bytes" },
    ];
    const storage = (used: number): TelemetrySample[] => [
      {
        ...cpu(100),
        category: "storage",
        metric_key: "storage.total_bytes",
        labels: { disk: "sda", mount: "/" },
      },
      {
        ...cpu(used),
        category: "storage",
        metric_key: "storage.used_bytes",
        labels: { disk: "sda", mount: "/" },
      },
    ];
    // Offline devices show their last figures like any other.
    expect(row([cpu(80), ...memory(85), ...storage(85)])).toEqual({
      fills: ["", "", ""],
      figures: ["80 %", "85 %", "85 %"],
    });
    expect(row([cpu(80.4), ...memory(85.2), ...storage(86)])).toEqual({
      fills: ["warning", "warning", "warning"],
      figures: ["80 %", "85 %", "86 %"],
    });
    // Without telemetry every bar is empty, unclassed and reads a dash.
    expect(row([])).toEqual({ fills: [null, null, null], figures: ["—", "—", "—"] });
  });
});

describe("MetricBar", () => {
  it.each([
    [50, false, "50%", "", "50 %"],
    [104, true, "100%", "warning", "104 %"],
    [-3.6, false, "0%", "", "-4 %"],
    [12.5, false, "12.5%", "", "13 %"],
    [undefined, true, "0%", null, "—"],
    [Number.NaN, true, "0%", null, "—"],
  ])("value %s (warning %s) fills %s", (value, warning, width, className, figure) => {
    const { container } = render(<MetricBar value={value} warning={warning} />);
    const fill = container.querySelector("i")!;
    expect(fill.style.width).toBe(width);
    expect(fill.getAttribute("class")).toBe(className);
    expect(container.querySelector("b")?.textContent).toBe(figure);
  });
});
