import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { RemoteActionsPage } from "../actions/RemoteActionsPage";
import { AlertsPage } from "../alerts/AlertsPage";
import { createDemoWorkspace } from "../demo";
import { DevicesPage } from "../devices/DevicesPage";
import { OverviewPage } from "../devices/OverviewPage";

// Tables that scroll sideways at narrow widths: the keyboard reaches their hidden columns through
// their controls, or, where they hold none, through the table itself, which is then a Tab stop with
// a name of its own.

const workspace = createDemoWorkspace();
const none = async () => undefined;
type User = ReturnType<typeof userEvent.setup>;

const devices = (
  <DevicesPage workspace={workspace} selectedId={workspace.devices[0].id} onSelect={() => undefined} />
);
const tab = (name: string) => async (user: User) =>
  user.click(within(screen.getByRole("navigation", { name: "Gerätedetails" })).getByRole("button", { name }));
const filter = (name: string) => async (user: User) =>
  user.click(within(document.querySelector<HTMLElement>(".segmented")!).getByRole("button", { name }));
const actions = <RemoteActionsPage workspace={workspace} onCreate={none} onApprove={none} onCancel={none} />;

describe.each<[string, ReactNode, ((user: User) => Promise<void>) | undefined, string, boolean]>([
  ["the network interfaces", devices, tab("Netzwerk"), "Netzwerkschnittstellen", true],
  ["the processes", devices, tab("Prozesse"), "Laufende Prozesse", true],
  ["the services", devices, tab("Dienste"), "Dienste", true],
  [
    "the alerts, with rows and their buttons",
    <AlertsPage workspace={workspace} onAcknowledge={none} />,
    undefined,
    "Ereignisse",
    false,
  ],
  [
    "the alerts, without any",
    <AlertsPage workspace={{ ...workspace, alerts: [] }} onAcknowledge={none} />,
    undefined,
    "Ereignisse",
    true,
  ],
  ["the remote actions, with buttons in pending rows", actions, filter("Freigaben"), "Aktionsverlauf", false],
  [
    "the completed remote actions, which have no buttons",
    actions,
    filter("Abgeschlossen"),
    "Aktionsverlauf",
    true,
  ],
  [
    "the dashboard's devices, without any",
    <OverviewPage
      workspace={{ ...workspace, devices: [] }}
      onOpenDevice={() => undefined}
      onOpenAlerts={() => undefined}
    />,
    undefined,
    "Geräte",
    true,
  ],
])("the table of %s", (_what, view, reach, name, focusable) => {
  it(`is named "${name}" and ${focusable ? "takes the focus itself" : "leaves the focus to its controls"}`, async () => {
    const user = userEvent.setup();
    render(view);
    await reach?.(user);
    const region = screen.getByRole(name === "Geräte" ? "article" : "table", { name });
    if (focusable) {
      expect(region).toHaveAttribute("tabindex", "0");
      region.focus();
      expect(region).toHaveFocus();
    } else {
      expect(region).not.toHaveAttribute("tabindex");
      expect(within(region).getAllByRole("button").length).toBeGreaterThan(0);
    }
  });
});
