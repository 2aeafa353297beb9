import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../app/kit/testing/deferred";
import { fakeViewport, spacerHeights } from "../app/kit/testing/fakeViewport";
import { OrganizationSettings, type OrganizationSettingsProps } from "./OrganizationSettings";
import {
  adminInvitation,
  adminMember,
  adminWorkspace,
  everyPermission,
  roles,
  settingsHandlers,
} from "./testing/adminFixture";

function renderSettings(
  workspace: OrganizationSettingsProps["workspace"] = adminWorkspace(),
  overrides: Partial<OrganizationSettingsProps> = {},
) {
  const props: OrganizationSettingsProps = {
    workspace,
    ...settingsHandlers(),
    ...overrides,
  };
  const view = render(<OrganizationSettings {...props} />);
  return { ...view, props, user: userEvent.setup() };
}

const tabs = () => screen.getByRole("navigation", { name: "Organisationsbereiche" });
const openTab = (user: ReturnType<typeof userEvent.setup>, name: string) =>
  user.click(within(tabs()).getByRole("button", { name }));
const rowOf = (text: string) => screen.getByText(text).closest(".member-row") as HTMLElement;

describe("OrganizationSettings frame", () => {
  it("shows the organisation in its header and opens on the members tab", () => {
    renderSettings();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Nordlicht GmbH");
    expect(screen.getByText("Organisation · nordlicht")).toBeInTheDocument();
    expect(
      within(tabs())
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Einladungen", "Mitglieder", "Rollen & Rechte", "Einstellungen"]);
    expect(within(tabs()).getByRole("button", { name: "Mitglieder" })).toHaveClass("active");
    // Two active members; the suspended one and the one of an unknown status do not count.
    expect(screen.getByText("2 aktive Konten")).toBeInTheDocument();
  });
});

describe("permission gates", () => {
  it("with no permission: no invite, remove or revoke button, every control disabled, the name editable", async () => {
    const { user } = renderSettings(adminWorkspace([]));
    expect(screen.queryByRole("button", { name: "Mitglied einladen" })).toBeNull();
    for (const select of screen.getAllByRole("combobox")) expect(select).toBeDisabled();
    for (const status of document.querySelectorAll(".member-status")) expect(status).toBeDisabled();
    expect(screen.queryAllByRole("button", { name: "Mitglied entfernen" })).toEqual([]);

    await openTab(user, "Einladungen");
    expect(screen.queryByRole("button", { name: "Widerrufen" })).toBeNull();

    await openTab(user, "Einstellungen");
    expect(screen.getByRole("button", { name: "Änderungen speichern" })).toBeDisabled();
    const name = screen.getByLabelText("Anzeigename");
    expect(name).toBeEnabled();
    await user.type(name, " Nord");
    expect(name).toHaveValue("Nordlicht GmbH Nord");
  });

  it("with every permission: everything but the owner's row is open", async () => {
    const { user } = renderSettings(adminWorkspace(everyPermission));
    expect(screen.getByRole("button", { name: "Mitglied einladen" })).toBeInTheDocument();

    const owner = rowOf("Ada Lovelace");
    expect(within(owner).getByRole("combobox", { name: "Rolle für Ada Lovelace" })).toBeDisabled();
    expect(within(owner).getByRole("button", { name: "Aktiv" })).toBeDisabled();
    expect(within(owner).queryByRole("button", { name: "Mitglied entfernen" })).toBeNull();

    for (const name of ["Grace Hopper", "Alan Turing", "Edsger Dijkstra"]) {
      const row = rowOf(name);
      expect(within(row).getByRole("combobox", { name: `Rolle für ${name}` })).toBeEnabled();
      expect(row.querySelector(".member-status")).toBeEnabled();
      expect(within(row).getByRole("button", { name: "Mitglied entfernen" })).toBeInTheDocument();
    }

    await openTab(user, "Einladungen");
    // Only the pending invitation can be revoked; the other states are shown as they come.
    expect(screen.getAllByRole("button", { name: "Widerrufen" })).toHaveLength(1);
    expect(
      within(rowOf("neu@nordlicht.example")).getByRole("button", { name: "Widerrufen" }),
    ).toBeInTheDocument();
    expect(within(rowOf("alt@nordlicht.example")).getByText("Operator · accepted")).toBeInTheDocument();
    expect(within(rowOf("weg@nordlicht.example")).getByText("Operator · revoked")).toBeInTheDocument();
    expect(within(rowOf("neu@nordlicht.example")).getByText("5.3.2026")).toBeInTheDocument();

    await openTab(user, "Einstellungen");
    expect(screen.getByRole("button", { name: "Änderungen speichern" })).toBeEnabled();
  });

  it("without members.read: no members, a count of 0, empty role cards and the invitations' empty state", async () => {
    const workspace = {
      ...adminWorkspace(everyPermission.filter((p) => p !== "members.read")),
      members: [],
      invitations: [],
    };
    const { user } = renderSettings(workspace);
    expect(screen.getByText("0 aktive Konten")).toBeInTheDocument();
    expect(document.querySelectorAll(".member-row")).toHaveLength(0);
    expect(document.querySelector(".member-list .empty-state")).toBeNull();

    await openTab(user, "Rollen & Rechte");
    const cards = [...document.querySelectorAll(".role-card")];
    expect(cards.map((card) => card.querySelector("h3")!.textContent)).toEqual([
      "Owner",
      "Admin",
      "Operator",
      "Viewer",
    ]);
    for (const card of cards) expect(card).toHaveTextContent("0 Mitglied(er)");

    await openTab(user, "Einladungen");
    expect(screen.getByRole("heading", { name: "Keine Einladungen" })).toBeInTheDocument();
    expect(screen.getByText("Offene und abgeschlossene Einladungen erscheinen hier.")).toBeInTheDocument();
  });
});

describe("member rows", () => {
  it("sends a chosen role with the current status and keeps showing the workspace's role", async () => {
    const { user, props, rerender } = renderSettings();
    const select = screen.getByRole("combobox", { name: "Rolle für Alan Turing" });
    // Every role is offered, the owner's included.
    expect(
      within(select)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["Owner", "Admin", "Operator", "Viewer"]);
    await user.selectOptions(select, "Operator");
    expect(props.onUpdateMember).toHaveBeenCalledWith("m-viewer", "role-operator", "suspended");
    expect(select).toHaveValue("role-viewer");

    const next = adminWorkspace();
    next.members = next.members.map((m) =>
      m.id === "m-viewer"
        ? { ...m, role_id: "role-operator", role_key: "operator", role_name: "Operator" }
        : m,
    );
    rerender(<OrganizationSettings {...props} workspace={next} />);
    expect(screen.getByRole("combobox", { name: "Rolle für Alan Turing" })).toHaveValue("role-operator");
  });

  it.each([
    { name: "Grace Hopper", label: "Aktiv", sent: ["m-admin", "role-admin", "suspended"] },
    { name: "Alan Turing", label: "Gesperrt", sent: ["m-viewer", "role-viewer", "active"] },
    { name: "Edsger Dijkstra", label: "Gesperrt", sent: ["m-odd", "role-operator", "active"] },
  ])("the status button of $name reads $label and sends $sent", async ({ name, label, sent }) => {
    const { user, props } = renderSettings();
    const button = within(rowOf(name)).getByRole("button", { name: label });
    expect(button).toHaveClass("member-status", label === "Aktiv" ? "active" : "suspended");
    await user.click(button);
    expect(props.onUpdateMember).toHaveBeenCalledWith(...sent);
  });

  it("removes at once without a question, and a failed change shows nothing", async () => {
    const { user, props } = renderSettings(adminWorkspace(), {
      onRemoveMember: vi.fn(() => Promise.reject(new Error("Verboten"))),
    });
    await user.click(within(rowOf("Grace Hopper")).getByRole("button", { name: "Mitglied entfernen" }));
    expect(props.onRemoveMember).toHaveBeenCalledWith("m-admin");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(rowOf("Grace Hopper")).toBeInTheDocument();
  });

  it("narrows the list to the members whose name or address matches the search", async () => {
    const { user } = renderSettings();
    const search = screen.getByRole("textbox", { name: "Mitglieder durchsuchen" });
    expect(search).toHaveAttribute("placeholder", "Mitglied suchen …");
    await user.type(search, "HOP");
    expect([...document.querySelectorAll(".member-row strong")].map((s) => s.textContent)).toEqual([
      "Grace Hopper",
    ]);
    await user.clear(search);
    await user.type(search, "niemand");
    expect(document.querySelectorAll(".member-row")).toHaveLength(0);
    expect(screen.getByRole("heading", { name: "Keine Treffer" })).toBeInTheDocument();
    // The count is of the organisation, not of the search.
    expect(screen.getByText("2 aktive Konten")).toBeInTheDocument();
  });
});

describe("invitations and roles", () => {
  it("revokes a pending invitation by its id", async () => {
    const { user, props } = renderSettings();
    await openTab(user, "Einladungen");
    await user.click(screen.getByRole("button", { name: "Widerrufen" }));
    expect(props.onRevokeInvitation).toHaveBeenCalledWith("inv-open");
  });

  it("describes each role and counts its members", async () => {
    const workspace = adminWorkspace();
    workspace.roles.push({ ...roles.viewer, id: "role-audit", key: "auditor" as never, name: "Prüfer" });
    const { user } = renderSettings(workspace);
    await openTab(user, "Rollen & Rechte");
    const cards = [...document.querySelectorAll(".role-card")].map((card) => [
      card.querySelector("h3")!.textContent,
      card.querySelector("p")!.textContent,
      card.querySelector(":scope > span:not(.role-icon)")!.textContent,
    ]);
    expect(cards).toEqual([
      ["Owner", "Vollständiger Zugriff auf alle Bereiche und Einstellungen.", "1 Mitglied(er)"],
      ["Admin", "Verwaltet Geräte, Mitglieder und Alarmregeln.", "1 Mitglied(er)"],
      ["Operator", "Überwacht Geräte und bearbeitet Ereignisse.", "1 Mitglied(er)"],
      ["Viewer", "Lesender Zugriff auf Geräte und Messwerte.", "1 Mitglied(er)"],
      ["Prüfer", "Lesender Zugriff auf Geräte und Messwerte.", "0 Mitglied(er)"],
    ]);
  });
});

describe("organisation profile", () => {
  it("saves the trimmed name and refuses a blank one", async () => {
    const { user, props } = renderSettings();
    await openTab(user, "Einstellungen");
    expect(screen.getByLabelText("Kennung")).toBeDisabled();
    expect(screen.getByLabelText("Kennung")).toHaveValue("nordlicht");
    const name = screen.getByLabelText("Anzeigename");
    const save = screen.getByRole("button", { name: "Änderungen speichern" });

    await user.clear(name);
    expect(save).toBeDisabled();
    await user.type(name, "   ");
    expect(save).toBeDisabled();
    await user.click(save);
    expect(props.onRename).not.toHaveBeenCalled();

    await user.type(name, "Nordlicht AG  ");
    expect(save).toBeEnabled();
    await user.click(save);
    expect(props.onRename).toHaveBeenCalledWith("Nordlicht AG");
  });
});

describe("invite dialog", () => {
  it("invites with the preselected viewer role, closes and empties the address but keeps the role", async () => {
    const pending = deferred<void>();
    const { user, props } = renderSettings(adminWorkspace(), {
      onInviteMember: vi.fn(() => pending.promise),
    });
    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    const dialog = screen.getByRole("dialog", { name: "Mitglied einladen" });
    expect(dialog).toHaveAttribute("aria-modal", "true");
    const email = within(dialog).getByLabelText("E-Mail-Adresse");
    expect(email).toHaveFocus();
    const role = within(dialog).getByLabelText("Rolle");
    expect(role).toHaveValue("role-viewer");
    expect(
      within(role)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["Admin", "Operator", "Viewer"]);

    await user.selectOptions(role, "Operator");
    await user.type(email, "neu@example.com");
    await user.click(within(dialog).getByRole("button", { name: "Einladung senden" }));
    expect(props.onInviteMember).toHaveBeenCalledWith("neu@example.com", "role-operator");
    const busy = within(dialog).getByRole("button", { name: "Einladung wird versendet …" });
    expect(busy).toBeDisabled();
    expect(busy.querySelector("svg.spin")).not.toBeNull();

    await act(async () => pending.resolve());
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    expect(screen.getByLabelText("E-Mail-Adresse")).toHaveValue("");
    expect(screen.getByLabelText("Rolle")).toHaveValue("role-operator");
  });

  it("stays open with its values after a failure, and the button is usable again", async () => {
    const { user, props } = renderSettings(adminWorkspace(), {
      onInviteMember: vi.fn(() => Promise.reject(new Error("Diese Person ist bereits Mitglied."))),
    });
    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    await user.type(screen.getByLabelText("E-Mail-Adresse"), "grace@nordlicht.example");
    await user.click(screen.getByRole("button", { name: "Einladung senden" }));
    expect(props.onInviteMember).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(screen.getByLabelText("E-Mail-Adresse")).toHaveValue("grace@nordlicht.example");
    expect(screen.getByRole("button", { name: "Einladung senden" })).toBeEnabled();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("closes by its buttons only and keeps what was typed", async () => {
    const { user, props } = renderSettings();
    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    await user.type(screen.getByLabelText("E-Mail-Adresse"), "halb@exa");
    await user.click(document.querySelector(".modal-backdrop")!);
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Abbrechen" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await openTab(user, "Rollen & Rechte");
    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    expect(screen.getByLabelText("E-Mail-Adresse")).toHaveValue("halb@exa");
    await user.click(screen.getByRole("button", { name: "Schließen" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(props.onInviteMember).not.toHaveBeenCalled();
  });

  it("sends nothing for an address the form refuses", async () => {
    const { user, props } = renderSettings();
    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    await user.click(screen.getByRole("button", { name: "Einladung senden" }));
    await user.type(screen.getByLabelText("E-Mail-Adresse"), "keine-adresse{Enter}");
    expect(props.onInviteMember).not.toHaveBeenCalled();
  });

  it.each([
    {
      name: "without a viewer role, the first role offered",
      list: [roles.owner, roles.operator, roles.admin],
      sent: "role-operator",
    },
    { name: "with the owner role alone, an empty role id", list: [roles.owner], sent: "" },
  ])("preselects $name", async ({ list, sent }) => {
    const { user, props } = renderSettings({ ...adminWorkspace(), roles: list });
    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    await user.type(screen.getByLabelText("E-Mail-Adresse"), "neu@example.com{Enter}");
    expect(props.onInviteMember).toHaveBeenCalledWith("neu@example.com", sent);
  });
});

describe("a large organisation", () => {
  // 3,000 members and 2,000 invitations: the lists draw the rows in view of the scrolling page
  // (600 px, 59 px a row) and keep the whole list's height with spacers.
  const rowHeight = 59;
  function largeWorkspace() {
    const workspace = adminWorkspace();
    workspace.members = [
      workspace.members[0],
      ...Array.from({ length: 2999 }, (_, index) =>
        adminMember(
          `m-${index}`,
          `Person ${String(index).padStart(4, "0")}`,
          index % 2 ? roles.viewer : roles.operator,
          index % 5 ? "active" : "suspended",
        ),
      ),
    ];
    workspace.invitations = Array.from({ length: 2000 }, (_, index) =>
      adminInvitation(
        `inv-${index}`,
        `gast-${index}@nordlicht.example`,
        index % 3 ? "accepted" : "pending",
        "2026-03-05T12:00:00.000Z",
      ),
    );
    return workspace;
  }
  function renderLarge() {
    const view = fakeViewport(600);
    const props: OrganizationSettingsProps = {
      workspace: largeWorkspace(),
      onUpdateMember: vi.fn(async () => undefined),
      onInviteMember: vi.fn(async () => undefined),
      onRevokeInvitation: vi.fn(async () => undefined),
      onRemoveMember: vi.fn(async () => undefined),
      onRename: vi.fn(async () => undefined),
    };
    render(view.wrap(<OrganizationSettings {...props} />));
    return { view, props, user: userEvent.setup() };
  }
  const names = () => [...document.querySelectorAll(".member-row strong")].map((name) => name.textContent);
  const listHeight = () =>
    spacerHeights(document.querySelector(".member-list")!).reduce((sum, height) => sum + height, 0) +
    document.querySelectorAll(".member-row").length * rowHeight;

  it("draws the members in view, changes the role of one scrolled to, and searches them all", async () => {
    const { view, props, user } = renderLarge();
    expect(names()[0]).toBe("Ada Lovelace");
    expect(names().length).toBeLessThan(40);
    expect(listHeight()).toBe(3000 * rowHeight);
    // Counts are over the whole organisation, not over the rows drawn.
    expect(screen.getByText("2400 aktive Konten")).toBeInTheDocument();

    view.scrollTo(2000 * rowHeight);
    expect(names()).not.toContain("Ada Lovelace");
    await user.selectOptions(screen.getByRole("combobox", { name: "Rolle für Person 2003" }), "Admin");
    expect(props.onUpdateMember).toHaveBeenCalledWith("m-2003", "role-admin", "active");

    const search = screen.getByRole("textbox", { name: "Mitglieder durchsuchen" });
    await user.type(search, "person 29");
    view.scrollTo(0);
    expect(names()[0]).toBe("Person 2900");
    expect(listHeight()).toBe(99 * rowHeight);
    await user.clear(search);
    await user.type(search, "m-2998@");
    expect(names()).toEqual(["Person 2998"]);

    await user.click(within(tabs()).getByRole("button", { name: "Rollen & Rechte" }));
    const viewers = [...document.querySelectorAll(".role-card")].find(
      (card) => card.querySelector("h3")!.textContent === "Viewer",
    )!;
    expect(viewers).toHaveTextContent("1499 Mitglied(er)");
  });

  it("draws the invitations in view and revokes the one scrolled to", async () => {
    const { view, props, user } = renderLarge();
    await user.click(within(tabs()).getByRole("button", { name: "Einladungen" }));
    const addresses = () => names();
    expect(addresses()[0]).toBe("gast-0@nordlicht.example");
    expect(addresses().length).toBeLessThan(40);
    expect(listHeight()).toBe(2000 * rowHeight);

    view.scrollTo(1500 * rowHeight);
    expect(addresses()).not.toContain("gast-0@nordlicht.example");
    const row = screen.getByText("gast-1503@nordlicht.example").closest(".member-row") as HTMLElement;
    await user.click(within(row).getByRole("button", { name: "Widerrufen" }));
    expect(props.onRevokeInvitation).toHaveBeenCalledWith("inv-1503");
    // The list's end: the last invitation is the list's last element, without a spacer after it.
    view.scrollTo(2000 * rowHeight - 600);
    expect(addresses().at(-1)).toBe("gast-1999@nordlicht.example");
    expect(document.querySelector(".member-list > :last-child")).toHaveClass("member-row");
  });
});
