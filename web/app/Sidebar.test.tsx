import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { AlertEvent, AlertStatus, Organization, PageKey, User } from "../api/records";
import { sampleAlert, sampleOrganization, sampleUser } from "../api/testing/sampleRecords";
import { Sidebar, type SidebarWorkspace } from "./Sidebar";

const created = "2026-01-05T08:00:00.000Z";

function organization(id: string, name: string): Organization {
  return sampleOrganization({
    id,
    name,
    slug: id,
    created_at: created,
    role_key: "admin",
    role_name: "Admin",
    permissions: [],
  });
}

function user(display_name: string, email: string): User {
  return sampleUser({ id: "user-1", email, display_name, created_at: created });
}

function alert(status: AlertStatus, index: number): AlertEvent {
  return sampleAlert({
    id: `evt-${index}`,
    organization_id: "org-acme",
    rule_id: "rule-cpu",
    status,
    observed_value: 97,
    first_triggered_at: created,
    last_triggered_at: created,
  });
}

const alerts = (...statuses: AlertStatus[]) => statuses.map(alert);

const acme = organization("org-acme", "Acme GmbH");
const nordlicht = organization("org-nord", "Nordlicht AG");
const werft = organization("org-werft", "Werft 7");

function workspaceWith(overrides: Partial<SidebarWorkspace> = {}): SidebarWorkspace {
  return {
    alerts: [],
    organization: acme,
    organizations: [acme],
    user: user("Mara van Delden", "mara@acme.example"),
    ...overrides,
  };
}

function renderSidebar(workspace: SidebarWorkspace, page: PageKey = "overview") {
  const onNavigate = vi.fn();
  const onSwitchOrganization = vi.fn();
  const view = render(
    <Sidebar
      page={page}
      workspace={workspace}
      onNavigate={onNavigate}
      onSwitchOrganization={onSwitchOrganization}
    />,
  );
  const navigation = screen.getByRole("navigation", { name: "Hauptnavigation" });
  return { ...view, navigation, onNavigate, onSwitchOrganization };
}

const mainEntries = ["Übersicht", "Geräte", "Ereignisse", "Aktionen", "Berichte"];

describe("Sidebar navigation", () => {
  it("lists the five entries in order, marks the current one and reports clicks", async () => {
    const { navigation, onNavigate } = renderSidebar(workspaceWith(), "devices");
    const buttons = within(navigation).getAllByRole("button");
    expect(buttons.slice(0, 5).map((button) => button.textContent)).toEqual(mainEntries);
    expect(buttons.filter((button) => button.classList.contains("active"))).toEqual([buttons[1]]);
    expect(buttons[0]).not.toHaveAttribute("class");

    await userEvent.click(buttons[4]);
    expect(onNavigate).toHaveBeenCalledWith("reports");
  });

  it.each([
    [
      "three open and two acknowledged alerts",
      alerts("open", "acknowledged", "open", "acknowledged", "open"),
      "3",
    ],
    ["only acknowledged and resolved alerts", alerts("acknowledged", "resolved", "acknowledged"), null],
    ["no alerts", [], null],
    ["alerts in an unknown status", alerts("suppressed", "open"), "1"],
    ["many open alerts (no cap)", alerts(...Array<AlertStatus>(120).fill("open")), "120"],
  ])("with %s the badge reads %s", (_name, list, badge) => {
    const { container } = renderSidebar(workspaceWith({ alerts: list }));
    const badges = container.querySelectorAll(".nav-badge");
    if (badge === null) {
      expect(badges).toHaveLength(0);
    } else {
      expect(badges).toHaveLength(1);
      expect(badges[0]).toHaveTextContent(badge);
      expect(badges[0].closest("button")).toHaveTextContent(/^Ereignisse/);
    }
  });

  it("marks no entry but the tab bar's profile slot on the profile page and opens it from the profile card", async () => {
    const { container, navigation, onNavigate } = renderSidebar(workspaceWith(), "profile");
    expect([...navigation.querySelectorAll(".active")]).toEqual([navigation.querySelector(".nav-profile")]);
    const card = container.querySelector(".profile-card")!;
    expect(card).not.toHaveClass("active");
    expect(card).toHaveAttribute("title", "Profil öffnen");
    expect(card.querySelector(".avatar")).toHaveTextContent("MV");
    expect(card).toHaveTextContent("Mara van Delden");
    expect(card).toHaveTextContent("mara@acme.example");

    await userEvent.click(card);
    expect(onNavigate).toHaveBeenLastCalledWith("profile");
  });

  it("offers the profile page as the last navigation slot for the bottom tab bar", async () => {
    const { navigation, onNavigate } = renderSidebar(workspaceWith());
    const slot = within(navigation).getAllByRole("button").at(-1)!;
    expect(slot).toHaveClass("nav-profile");
    expect(slot).toHaveTextContent("Profil");
    await userEvent.click(slot);
    expect(onNavigate).toHaveBeenCalledWith("profile");
  });

  it("shows an empty avatar for a user without a name", () => {
    const { container } = renderSidebar(workspaceWith({ user: user("", "x@y.example") }));
    expect(container.querySelector(".avatar")).toBeEmptyDOMElement();
  });
});

describe("Sidebar organisation switch", () => {
  it("is absent with a single organisation", () => {
    renderSidebar(workspaceWith());
    expect(screen.queryByRole("combobox", { name: "Organisation wechseln" })).toBeNull();
    expect(screen.queryByText("Organisation")).toBeNull();
  });

  it("lists the organisations in order, shows the current one and reports a choice", async () => {
    const workspace = workspaceWith({ organization: nordlicht, organizations: [acme, nordlicht, werft] });
    const { onSwitchOrganization } = renderSidebar(workspace);
    const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Organisation wechseln" });
    expect(Array.from(select.options, (option) => [option.value, option.text])).toEqual([
      ["org-acme", "Acme GmbH"],
      ["org-nord", "Nordlicht AG"],
      ["org-werft", "Werft 7"],
    ]);
    expect(select.value).toBe("org-nord");
    expect(select.closest("label")).toHaveClass("nav-label");

    await userEvent.selectOptions(select, "org-werft");
    expect(onSwitchOrganization).toHaveBeenCalledWith("org-werft");
    // Until the root loads the new workspace (or when that fails) the current organisation stays shown.
    expect(select.value).toBe("org-nord");
  });

  it("follows the workspace once the root has switched", () => {
    const workspace = workspaceWith({ organizations: [acme, nordlicht] });
    const { rerender, onNavigate, onSwitchOrganization } = renderSidebar(workspace);
    rerender(
      <Sidebar
        page="overview"
        workspace={{ ...workspace, organization: nordlicht }}
        onNavigate={onNavigate}
        onSwitchOrganization={onSwitchOrganization}
      />,
    );
    expect(screen.getByRole<HTMLSelectElement>("combobox").value).toBe("org-nord");
  });
});

describe("Sidebar brand and status block", () => {
  it("shows the brand and the static connection note", () => {
    const { container } = renderSidebar(workspaceWith());
    const brand = container.querySelector(".sidebar-brand")!;
    expect(brand.querySelectorAll(".brand-mark > span")).toHaveLength(3);
    expect(brand.querySelector("strong")).toHaveTextContent("Tessaline");
    expect(brand.querySelector("small")).toHaveTextContent("CONTROL");
    const state = container.querySelector(".system-state")!;
    expect(state.querySelector(".pulse-dot")).not.toBeNull();
    expect(state).toHaveTextContent("Tessaline verbunden");
    expect(state).toHaveTextContent("Arbeitsbereich erfolgreich geladen");
  });
});
