import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { RemoteActionsPage } from "../actions/RemoteActionsPage";
import type { PageKey } from "../api/records";
import { ProfilePage } from "../admin/ProfilePage";
import { AlertsPage } from "../alerts/AlertsPage";
import { createDemoWorkspace } from "../demo";
import { DevicesPage } from "../devices/DevicesPage";
import { Sidebar } from "./Sidebar";

// Every row of buttons with a current entry tells assistive technology which one it is, the same
// way for rows of the same kind: the main navigation as the page shown, tabs and filters as the
// current entry of their row. The class `active` marks the same button for the eye.

const workspace = createDemoWorkspace();
const none = async () => undefined;

const sidebar = (page: PageKey) => (
  <Sidebar
    page={page}
    workspace={workspace}
    onNavigate={() => undefined}
    onSwitchOrganization={() => undefined}
  />
);
const devices = (
  <DevicesPage workspace={workspace} selectedId={workspace.devices[0].id} onSelect={() => undefined} />
);
const profile = (
  <ProfilePage
    workspace={workspace}
    onUpdateMember={none}
    onInviteMember={none}
    onRevokeInvitation={none}
    onRemoveMember={none}
    onRename={none}
    onLogout={none}
    onSaveServer={none}
    onRequestPasswordReset={none}
    onDeleteAccount={none}
  />
);

type User = ReturnType<typeof userEvent.setup>;
const byName = (name: string) => () => screen.getByRole("navigation", { name });
const byClass = (name: string) => () => document.querySelector<HTMLElement>(`.${name}`)!;

interface RowCase {
  row: string;
  view: ReactNode;
  /** What has to be done before the row shows. */
  reach?: (user: User) => Promise<void>;
  find: () => HTMLElement;
  kind: "page" | "true";
  current: string;
  /** Another entry to choose, and whether the mark follows it (rows whose entries do nothing keep it). */
  choose?: string;
}

const rows: RowCase[] = [
  {
    row: "the main navigation",
    view: sidebar("devices"),
    find: byName("Hauptnavigation"),
    kind: "page",
    current: "Geräte",
  },
  {
    row: "the navigation on the profile page",
    view: sidebar("profile"),
    find: byName("Hauptnavigation"),
    kind: "page",
    current: "Profil",
  },
  {
    row: "the device tabs",
    view: devices,
    find: byName("Gerätedetails"),
    kind: "true",
    current: "Übersicht",
    choose: "Netzwerk",
  },
  {
    row: "the device list filter",
    view: devices,
    find: byClass("device-filter"),
    kind: "true",
    current: "Alle 6",
    choose: "Online 4",
  },
  {
    row: "the chart time range",
    view: devices,
    reach: async (user) =>
      user.click(within(byName("Gerätedetails")()).getByRole("button", { name: "Leistung" })),
    find: byClass("time-range"),
    kind: "true",
    current: "2 Std.",
  },
  {
    row: "the alert status filter",
    view: <AlertsPage workspace={workspace} onAcknowledge={none} />,
    find: byClass("segmented"),
    kind: "true",
    current: "Aktiv",
    choose: "Gelöst",
  },
  {
    row: "the remote action filter",
    view: <RemoteActionsPage workspace={workspace} onCreate={none} onApprove={none} onCancel={none} />,
    find: byClass("segmented"),
    kind: "true",
    current: "Alle",
    choose: "Freigaben",
  },
  {
    row: "the profile tabs",
    view: profile,
    find: byName("Profilbereiche"),
    kind: "true",
    current: "Mein Konto",
    choose: "Organisationen",
  },
  {
    row: "the organisation tabs",
    view: profile,
    reach: async (user) =>
      user.click(within(byName("Profilbereiche")()).getByRole("button", { name: "Organisationen" })),
    find: byName("Organisationsbereiche"),
    kind: "true",
    current: "Mitglieder",
    choose: "Rollen & Rechte",
  },
];

/** The buttons of the row that are told to be current, by their text. */
function marked(row: HTMLElement, kind: string): string[] {
  const buttons = within(row).getAllByRole("button");
  const told = buttons.filter((button) => button.hasAttribute("aria-current"));
  for (const button of told) expect(button).toHaveAttribute("aria-current", kind);
  // The eye and assistive technology are told of the same one.
  expect(buttons.filter((button) => button.classList.contains("active"))).toEqual(told);
  return told.map((button) => button.textContent ?? "");
}

describe.each(rows)("$row", ({ view, reach, find, kind, current, choose }) => {
  it(`tells assistive technology its current entry with aria-current="${kind}", and only that one`, async () => {
    const user = userEvent.setup();
    render(view);
    await reach?.(user);
    expect(marked(find(), kind)).toEqual([current]);
    expect(
      within(find()).getByRole("button", { current: kind === "page" ? "page" : true }),
    ).toHaveTextContent(current);
    if (choose) {
      await user.click(within(find()).getByRole("button", { name: choose }));
      expect(marked(find(), kind)).toEqual([choose]);
    }
  });
});
