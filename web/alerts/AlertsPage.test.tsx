import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { AlertEvent, Device } from "../api/records";
import { sampleAlert } from "../api/testing/sampleRecords";
import { AlertsPage } from "./AlertsPage";
import { alertTitle } from "../app/kit/alertTitle";
import { fakeViewport, spacerHeights } from "../app/kit/testing/fakeViewport";
import { countAlerts, formatAlertNumber } from "./alertLabels";

let nextId = 0;
function alert(overrides: Partial<AlertEvent> = {}): AlertEvent {
  nextId += 1;
  return sampleAlert({
    id: `alert-${nextId}`,
    organization_id: "org",
    rule_id: "rule",
    observed_value: 96.4,
    first_triggered_at: new Date().toISOString(),
    last_triggered_at: new Date().toISOString(),
    ...overrides,
  });
}

const device = { id: "dev-1", name: "build-server-01", platform: "macos" } as Device;

function statValue(label: string): string | null | undefined {
  const card = screen.getByText(label, { selector: ".alert-stats span" }).closest("article");
  return card?.querySelector("strong")?.textContent;
}

function bodyRows(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(".event-row:not(.event-head)"));
}

describe("alert titles, numbers and counts", () => {
  it.each([
    ["cpu.utilization_percent", "CPU-Auslastung kritisch"],
    ["cpu.usage_percent", "CPU-Auslastung kritisch"],
    ["agent.offline_seconds", "Gerät nicht erreichbar"],
    ["storage.usage_percent", "Speicherplatz wird knapp"],
    ["os_update.pending", "Updates verfügbar"],
    ["os_update.pending_count", "Updates verfügbar"],
    ["memory.used_bytes", "memory.used_bytes"],
    ["CPU.utilization_percent", "CPU.utilization_percent"],
    ["constructor", "constructor"],
  ])("alertTitle(%s) = %s", (key, title) => {
    expect(alertTitle(key)).toBe(title);
  });

  it.each([
    [96.4, "96,4"],
    [90, "90"],
    [184200, "184.200"],
    [1234.5678, "1.234,568"],
    [1000, "1.000"],
    [-0.5, "-0,5"],
    [Number.NaN, "—"],
    [null, "—"],
  ])("formatAlertNumber(%s) = %s", (value, text) => {
    expect(formatAlertNumber(value)).toBe(text);
  });

  it("counts by the statistics' rules, independent of any filter", () => {
    expect(
      countAlerts([
        alert({ severity: "critical", status: "open" }),
        alert({ severity: "critical", status: "acknowledged" }),
        alert({ severity: "warning", status: "acknowledged" }),
        alert({ severity: "warning", status: "resolved" }),
        alert({ severity: "warning", status: "suppressed" }),
        alert({ severity: "info", status: "resolved" }),
        alert({ severity: "info", status: "suppressed" }),
      ]),
    ).toEqual({ critical: 1, warnings: 2, info: 2, resolved: 2 });
  });
});

describe("AlertsPage", () => {
  it("shows four zeros and the head row alone without alerts", () => {
    render(<AlertsPage workspace={{ alerts: [], devices: [] }} onAcknowledge={vi.fn()} />);
    for (const label of ["Kritisch", "Warnungen", "Hinweise", "Gelöst"]) expect(statValue(label)).toBe("0");
    expect(document.querySelectorAll(".event-row")).toHaveLength(1);
    expect(screen.getByRole("heading", { name: "Ereignisse und Warnungen" })).toBeInTheDocument();
  });

  it("filters by status; unknown statuses appear only under Alle", async () => {
    const user = userEvent.setup();
    const alerts = [
      alert({ status: "open", metric_key: "a.open" }),
      alert({ status: "acknowledged", metric_key: "b.ack" }),
      alert({ status: "resolved", metric_key: "c.resolved" }),
      alert({ status: "suppressed", metric_key: "d.other" }),
    ];
    render(<AlertsPage workspace={{ alerts, devices: [device] }} onAcknowledge={vi.fn()} />);
    const titles = () => bodyRows().map((row) => row.querySelector("strong")?.textContent);
    expect(screen.getByRole("button", { name: "Aktiv" })).toHaveClass("active");
    expect(titles()).toEqual(["a.open", "b.ack"]);
    await user.click(screen.getByRole("button", { name: "Bestätigt" }));
    expect(titles()).toEqual(["b.ack"]);
    await user.click(screen.getByRole("button", { name: "Gelöst" }));
    expect(titles()).toEqual(["c.resolved"]);
    await user.click(screen.getByRole("button", { name: "Alle" }));
    expect(titles()).toEqual(["a.open", "b.ack", "c.resolved", "d.other"]);
    expect(screen.getByRole("button", { name: "Alle" })).toHaveClass("active");
    expect(screen.getByRole("button", { name: "Aktiv" })).not.toHaveClass("active");
    const other = bodyRows()[3];
    expect(other.querySelector(".event-status")).toHaveClass("event-suppressed");
    expect(other.querySelector(".event-status")?.textContent).toBe("Unterdrückt");
    expect(within(other).getByRole("button", { name: "Ereignis öffnen" })).toBeInTheDocument();
  });

  it("renders a row's cells and acknowledges open alerts without a busy state", async () => {
    const user = userEvent.setup();
    const open = alert({ severity: "critical", observed_value: 184200, threshold_value: 300 });
    const orphan = alert({ device_id: "gone", severity: "info", status: "acknowledged" });
    const onAcknowledge = vi.fn(() => new Promise<void>(() => undefined));
    render(
      <AlertsPage workspace={{ alerts: [open, orphan], devices: [device] }} onAcknowledge={onAcknowledge} />,
    );
    const [first, second] = bodyRows();
    expect(first.querySelector(".severity-label")).toHaveClass("severity-critical");
    expect(first.querySelector(".severity-label")?.textContent).toBe("Kritisch");
    expect(first.querySelector("small")?.textContent).toBe("184.200 · Schwelle 300");
    expect(first.querySelector(".event-device")?.textContent).toContain("build-server-01");
    expect(within(first).getByText("Gerade eben")).toBeInTheDocument();
    expect(second.querySelector(".event-device")?.textContent).toContain("Unbekannt");
    expect(second.querySelector(".platform-icon")).toHaveClass("platform-linux");
    expect(second.querySelector(".severity-label")?.textContent).toBe("Hinweis");
    expect(within(second).queryByRole("button", { name: "Bestätigen" })).toBeNull();

    const button = within(first).getByRole("button", { name: "Bestätigen" });
    await user.click(button);
    await user.click(button);
    expect(onAcknowledge).toHaveBeenCalledTimes(2);
    expect(onAcknowledge).toHaveBeenCalledWith(open);
  });

  it.each<[string, number, AlertEvent["status"], number, string]>([
    ["the first row's own new button", 0, "acknowledged", 0, "Ereignis öffnen"],
    ["the last row's own new button", 1, "acknowledged", 1, "Ereignis öffnen"],
    // Resolved meanwhile (a poll), the row leaves the filter "Aktiv": the next row takes over.
    ["the next row's button when its row goes", 0, "resolved", 0, "Bestätigen"],
  ])("hands the focus to %s once the alert's new state is in", async (_to, index, status, row, name) => {
    const alerts = [alert(), alert()];
    const { rerender } = render(
      <AlertsPage workspace={{ alerts, devices: [device] }} onAcknowledge={vi.fn()} />,
    );
    act(() => within(bodyRows()[index]).getByRole("button", { name: "Bestätigen" }).focus());
    const changed = alerts.map((entry, position) => (position === index ? { ...entry, status } : entry));
    rerender(<AlertsPage workspace={{ alerts: changed, devices: [device] }} onAcknowledge={vi.fn()} />);
    await act(async () => undefined);
    expect(within(bodyRows()[row]).getByRole("button", { name })).toHaveFocus();
  });

  it("leaves the focus alone when a row it is not on is acknowledged", () => {
    const alerts = [alert(), alert()];
    const { rerender } = render(
      <AlertsPage workspace={{ alerts, devices: [device] }} onAcknowledge={vi.fn()} />,
    );
    const filter = screen.getByRole("button", { name: "Alle" });
    act(() => filter.focus());
    rerender(
      <AlertsPage
        workspace={{ alerts: [{ ...alerts[0], status: "acknowledged" }, alerts[1]], devices: [device] }}
        onAcknowledge={vi.fn()}
      />,
    );
    expect(filter).toHaveFocus();
  });

  it("keeps the chosen filter when the workspace's alerts are replaced", async () => {
    const user = userEvent.setup();
    const first = [alert({ status: "resolved", metric_key: "x.one" })];
    const { rerender } = render(
      <AlertsPage workspace={{ alerts: first, devices: [] }} onAcknowledge={vi.fn()} />,
    );
    await user.click(screen.getByRole("button", { name: "Gelöst" }));
    rerender(
      <AlertsPage
        workspace={{ alerts: [alert({ status: "resolved", metric_key: "x.two" }), alert()], devices: [] }}
        onAcknowledge={vi.fn()}
      />,
    );
    expect(bodyRows().map((row) => row.querySelector("strong")?.textContent)).toEqual(["x.two"]);
  });
});

describe("a long alert list", () => {
  // 20,000 alerts, as from a backend that ignores the list limit: the table draws the rows in view of
  // the scrolling page (600 px, 60 px a row) and keeps the whole table's height with spacers.
  const many = Array.from({ length: 20_000 }, (_, index) =>
    alert({
      id: `many-${index}`,
      observed_value: index,
      status: index % 4 === 3 ? "resolved" : "open",
      device_id: index % 2 ? "dev-1" : "elsewhere",
    }),
  );
  const observed = () => bodyRows().map((row) => row.querySelector("small")!.textContent.split(" ·")[0]);
  const tableHeight = () =>
    spacerHeights(document.querySelector(".event-table")!).reduce((sum, height) => sum + height, 0) +
    bodyRows().length * 60;

  it("draws the rows in view, follows the page's scrolling and acknowledges the row clicked", async () => {
    const view = fakeViewport(600);
    const onAcknowledge = vi.fn(() => Promise.resolve());
    render(
      view.wrap(<AlertsPage workspace={{ alerts: many, devices: [device] }} onAcknowledge={onAcknowledge} />),
    );
    // The filter "Aktiv" shows the 15,000 open alerts; the head row stays first.
    expect(document.querySelector(".event-table > :first-child")).toHaveClass("event-head");
    expect(bodyRows().length).toBeLessThan(40);
    expect(observed()[0]).toBe(formatAlertNumber(0));
    expect(tableHeight()).toBe(15_000 * 60);
    expect(statValue("Gelöst")).toBe("5000");

    view.scrollTo(10_000 * 60);
    const row = bodyRows().find((candidate) => candidate.textContent?.includes(formatAlertNumber(13_333)))!;
    expect(within(row).getByText("build-server-01")).toBeInTheDocument();
    await userEvent.click(within(row).getByRole("button", { name: "Bestätigen" }));
    expect(onAcknowledge).toHaveBeenCalledWith(many[13_333]);

    await userEvent.click(screen.getByRole("button", { name: "Gelöst" }));
    expect(tableHeight()).toBe(5000 * 60);
    // The end of the table is in view: its last row is the table's last child, without a spacer.
    expect(observed().at(-1)).toBe(formatAlertNumber(19_999));
    expect(document.querySelector(".event-table > :last-child")).toBe(bodyRows().at(-1));
  });
});
