import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Device, Workspace } from "../api/records";
import { AlertsPage } from "../alerts/AlertsPage";
import { DevicesPage } from "../devices/DevicesPage";
import { OverviewPage } from "../devices/OverviewPage";
import { alert, device, workspaceOf } from "./kit/testing/workspaceFixture";

// What screen readers hear of the platform tiles, the connection dots and the feed's severity tiles:
// words for what the glyph and the colour show; and which device the device list is showing.

const fleet: Device[] = [
  { ...device("dev-1", "org-1"), name: "Mac Studio", platform: "macos", connection_status: "online" },
  { ...device("dev-2", "org-1"), name: "Empfang", platform: "windows", connection_status: "offline" },
  { ...device("dev-3", "org-1"), name: "Neuzugang", platform: "linux", connection_status: "never_connected" },
];

function workspace(): Workspace {
  const base = workspaceOf();
  return { ...base, devices: fleet, alerts: [{ ...alert("evt-1", "org-1"), device_id: "dev-2" }] };
}

describe("the platform tile", () => {
  it("is an image named after the platform in the device header", () => {
    render(<DevicesPage workspace={workspace()} selectedId="dev-1" onSelect={() => undefined} />);
    const header = document.querySelector<HTMLElement>(".device-header")!;
    expect(within(header).getByRole("img", { name: "macOS" })).toHaveTextContent("⌘");
  });

  it("is an image named after the platform in an alert row", () => {
    render(<AlertsPage workspace={workspace()} onAcknowledge={async () => undefined} />);
    const row = screen.getByText("Empfang").closest<HTMLElement>(".event-row")!;
    expect(within(row).getByRole("img", { name: "Windows" })).toHaveTextContent("⊞");
  });
});

describe("the device list", () => {
  it.each([
    ["Mac Studio", "Online"],
    ["Empfang", "Offline"],
    ["Neuzugang", "Nicht verbunden"],
  ])("says in words that %s is %s", (name, state) => {
    render(<DevicesPage workspace={workspace()} selectedId="dev-1" onSelect={() => undefined} />);
    const entry = screen.getByText(name, { selector: ".device-list strong" }).closest("button")!;
    const dot = within(entry).getByRole("img", { name: state });
    expect(dot).toHaveClass("connection-dot");
    expect(entry).toHaveAccessibleName(new RegExp(`${name}.*${state}$`));
  });
});

describe("the device list pane", () => {
  it("is a landmark of its own name, which tells the device shown beside it as the current one", () => {
    render(<DevicesPage workspace={workspace()} selectedId="dev-2" onSelect={() => undefined} />);
    const pane = screen.getByRole("complementary", { name: "Geräteliste" });
    const list = pane.querySelector<HTMLElement>(".device-list")!;
    expect(within(list).getByRole("button", { current: true })).toHaveTextContent(/^⊞Empfang/);
    expect(within(list).getAllByRole("button", { current: false })).toHaveLength(fleet.length - 1);
  });
});

describe("the dashboard's alert feed", () => {
  it("says each alert's severity in words", () => {
    const base = workspace();
    const alerts = (["critical", "warning", "info"] as const).map((severity, index) => ({
      ...alert(`evt-${index}`, "org-1"),
      severity,
    }));
    render(
      <OverviewPage
        workspace={{ ...base, alerts }}
        onOpenDevice={() => undefined}
        onOpenAlerts={() => undefined}
      />,
    );
    const feed = document.querySelector<HTMLElement>(".alert-feed")!;
    expect(
      within(feed)
        .getAllByRole("img")
        .map((tile) => tile.getAttribute("aria-label")),
    ).toEqual(["Kritisch", "Warnung", "Hinweis"]);
  });
});
