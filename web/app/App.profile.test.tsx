import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { Invitation, Workspace } from "../api/records";
import { ApiRequestError } from "../api/errors";
import { everyPermission } from "../admin/testing/adminFixture";
import { fakeClient, type FakeClient } from "./testing/fakeClient";
import { renderApp, signInThroughForm } from "./testing/appUnderTest";
import { workspaceOf } from "./kit/testing/workspaceFixture";

// The profile page inside the application: how it is reached, what the root's handlers make of its
// actions (toasts, sign-out), and the organisation switch underneath the open settings.

type User = ReturnType<typeof userEvent.setup>;

/** The fixture's workspace with every administration permission and roles of its own per organisation. */
function adminWorkspaceOf(id: string): Workspace {
  const base = workspaceOf(id);
  const organization = { ...base.organization, permissions: everyPermission };
  return {
    ...base,
    organization,
    organizations: base.organizations.map((entry) => (entry.id === id ? organization : entry)),
    roles: base.roles.map((role) => ({ ...role, id: `${role.id}@${id}` })),
    members: base.members.map((member) => ({ ...member, role_id: `role-viewer@${id}` })),
  };
}

async function signIn(user: User) {
  await signInThroughForm(user);
  await screen.findByRole("navigation", { name: "Hauptnavigation" });
}

const openProfile = (user: User) => user.click(screen.getByRole("button", { name: /Ada Lovelace/ }));
const profileTab = (user: User, name: string) =>
  user.click(
    within(screen.getByRole("navigation", { name: "Profilbereiche" })).getByRole("button", { name }),
  );
const settingsTab = (user: User, name: string) =>
  user.click(
    within(screen.getByRole("navigation", { name: "Organisationsbereiche" })).getByRole("button", { name }),
  );
const toast = () => screen.findByRole("status");
const signInShown = () => screen.findByRole("heading", { name: "Willkommen zurück" });

beforeEach(() => {
  window.history.replaceState(null, "", "/");
  localStorage.clear();
});

describe("reaching the profile page", () => {
  it.each([
    ["the sidebar's profile card", /Henrik Adler/],
    ["the narrow layout's Profil slot", /^Profil$/],
  ])("opens from %s", async (_case, name) => {
    window.history.replaceState(null, "", "/?demo=1");
    const { user } = renderApp();
    await user.click(screen.getByRole("button", { name }));
    expect(screen.getByRole("navigation", { name: "Profilbereiche" })).toBeInTheDocument();
    expect(
      within(document.querySelector(".main-area")!).getByRole("heading", { level: 1 }),
    ).toHaveTextContent("Henrik Adler");
    // None of the five navigation entries is marked; the narrow layout's Profil slot is.
    expect([...document.querySelectorAll(".sidebar nav button.active")]).toEqual([
      screen.getByRole("button", { name: /^Profil$/ }),
    ]);
  });
});

describe("administration through the root", () => {
  const member = (ws: Workspace, id: string) => ws.members.find((entry) => entry.id === id)!;

  const cases: {
    name: string;
    answer: (client: FakeClient, ws: Workspace) => void;
    run: (user: User) => Promise<void>;
    toast: string;
    check: (client: FakeClient) => void;
  }[] = [
    {
      name: "a role change",
      answer: (client, ws) =>
        client.updateMember.mockResolvedValue({ ...member(ws, "mem-1"), role_id: "role-admin@org-1" }),
      run: async (user) =>
        user.selectOptions(screen.getByRole("combobox", { name: "Rolle für mem-1" }), "Admin"),
      toast: "Mitglied wurde aktualisiert.",
      check: (client) => {
        expect(client.updateMember).toHaveBeenCalledWith("org-1", "mem-1", "role-admin@org-1", "active");
        expect(screen.getByRole("combobox", { name: "Rolle für mem-1" })).toHaveValue("role-admin@org-1");
      },
    },
    {
      name: "a suspension",
      answer: (client, ws) =>
        client.updateMember.mockResolvedValue({ ...member(ws, "mem-2"), status: "suspended" }),
      run: async (user) =>
        user.click(
          within(screen.getByText("mem-2@example.com").closest(".member-row") as HTMLElement).getByRole(
            "button",
            { name: "Aktiv" },
          ),
        ),
      toast: "Mitglied wurde aktualisiert.",
      check: (client) => {
        expect(client.updateMember).toHaveBeenCalledWith("org-1", "mem-2", "role-viewer@org-1", "suspended");
        expect(screen.getByText("1 aktive Konten")).toBeInTheDocument();
      },
    },
    {
      name: "a removal",
      answer: (client) => client.removeMember.mockResolvedValue(undefined),
      run: async (user) => user.click(screen.getAllByRole("button", { name: "Mitglied entfernen" })[0]),
      toast: "Mitglied wurde entfernt.",
      check: (client) => {
        expect(client.removeMember).toHaveBeenCalledWith("org-1", "mem-1");
        expect(screen.queryByText("mem-1@example.com")).toBeNull();
      },
    },
    {
      name: "an invitation",
      answer: (client, ws) =>
        client.inviteMember.mockImplementation(
          async (_org: string, email: string, roleId: string): Promise<Invitation> => ({
            ...ws.invitations[0],
            id: "inv-new",
            email,
            role_id: roleId,
          }),
        ),
      run: async (user) => {
        await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
        await user.type(screen.getByLabelText("E-Mail-Adresse"), "grace@example.com{Enter}");
        await settingsTab(user, "Einladungen");
      },
      toast: "Einladung wurde versendet.",
      check: (client) => {
        expect(client.inviteMember).toHaveBeenCalledWith("org-1", "grace@example.com", "role-viewer@org-1");
        expect(screen.queryByRole("dialog")).toBeNull();
        expect(document.querySelector(".member-row strong")).toHaveTextContent("grace@example.com");
      },
    },
    {
      name: "a revocation",
      answer: (client) => client.revokeInvitation.mockResolvedValue(undefined),
      run: async (user) => {
        await settingsTab(user, "Einladungen");
        await user.click(screen.getByRole("button", { name: "Widerrufen" }));
      },
      toast: "Einladung wurde widerrufen.",
      check: (client) => {
        expect(client.revokeInvitation).toHaveBeenCalledWith("org-1", "inv-1");
        expect(screen.getByText("Viewer · revoked")).toBeInTheDocument();
        expect(screen.queryByRole("button", { name: "Widerrufen" })).toBeNull();
      },
    },
    {
      name: "a rename",
      answer: (client, ws) =>
        client.updateOrganization.mockImplementation(async (_org: string, name: string) => ({
          ...ws.organization,
          name,
        })),
      run: async (user) => {
        await settingsTab(user, "Einstellungen");
        await user.clear(screen.getByLabelText("Anzeigename"));
        await user.type(screen.getByLabelText("Anzeigename"), "  Nordlicht AG ");
        await user.click(screen.getByRole("button", { name: "Änderungen speichern" }));
      },
      toast: "Organisation wurde aktualisiert.",
      check: (client) => {
        expect(client.updateOrganization).toHaveBeenCalledWith("org-1", "Nordlicht AG");
        const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Organisation wechseln" });
        expect(select.selectedOptions[0]).toHaveTextContent("Nordlicht AG");
      },
    },
  ];

  it.each(cases)("$name ends in its toast", async ({ answer, run, toast: text, check }) => {
    const workspace = adminWorkspaceOf("org-1");
    const client = fakeClient({ loadWorkspace: async () => workspace });
    answer(client, workspace);
    const { user } = renderApp(client);
    await signIn(user);
    await openProfile(user);
    await profileTab(user, "Organisationen");
    await run(user);
    expect(await toast()).toHaveTextContent(text);
    check(client);
  });

  it("asks the backend for the password e-mail on a client of its own and confirms with a toast", async () => {
    const anonymous = fakeClient({ requestPasswordReset: async () => undefined });
    const { user } = renderApp(fakeClient(), anonymous);
    await signIn(user);
    await openProfile(user);
    await user.click(screen.getByRole("button", { name: "Passwort ändern" }));
    expect(await toast()).toHaveTextContent("E-Mail zum Ändern des Passworts wurde angefordert.");
    expect(anonymous.requestPasswordReset).toHaveBeenCalledWith("ada@example.com");
  });

  it("starts the open settings afresh on an organisation switch, so name and role go to the new one", async () => {
    const client = fakeClient({
      loadWorkspace: async (id?: string | null) => adminWorkspaceOf(id ?? "org-1"),
      updateOrganization: async (_org: string, name: string) => ({
        ...adminWorkspaceOf("org-2").organization,
        name,
      }),
      inviteMember: async (): Promise<Invitation> => adminWorkspaceOf("org-2").invitations[0],
    });
    const { user } = renderApp(client);
    await signIn(user);
    await openProfile(user);
    await profileTab(user, "Organisationen");
    await settingsTab(user, "Einstellungen");
    await user.clear(screen.getByLabelText("Anzeigename"));
    await user.type(screen.getByLabelText("Anzeigename"), "Nordlicht Neu");

    await user.selectOptions(screen.getByRole("combobox", { name: "Organisation wechseln" }), "Südwind AG");
    expect(await toast()).toHaveTextContent("Organisation gewechselt: Südwind AG");
    expect(
      within(screen.getByRole("navigation", { name: "Organisationsbereiche" })).getByRole("button", {
        name: "Mitglieder",
      }),
    ).toHaveClass("active");

    await settingsTab(user, "Einstellungen");
    expect(screen.getByLabelText("Anzeigename")).toHaveValue("Südwind AG");
    await user.type(screen.getByLabelText("Anzeigename"), " GmbH");
    await user.click(screen.getByRole("button", { name: "Änderungen speichern" }));
    expect(client.updateOrganization).toHaveBeenCalledWith("org-2", "Südwind AG GmbH");

    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    await user.type(screen.getByLabelText("E-Mail-Adresse"), "neu@example.com{Enter}");
    expect(client.inviteMember).toHaveBeenCalledWith("org-2", "neu@example.com", "role-viewer@org-2");
  });
});

describe("role cards of the backend's roles", () => {
  it("describes roles keyed like inherited names, or unknown, as read-only roles, without failing", async () => {
    const base = adminWorkspaceOf("org-1");
    const keys = ["constructor", "toString", "__proto__", "auditor"];
    const workspace: Workspace = {
      ...base,
      roles: keys.map((key) => ({
        ...base.roles[0],
        id: `role-${key}`,
        key: key as never,
        name: `Rolle ${key}`,
      })),
    };
    const { user } = renderApp(fakeClient({ loadWorkspace: async () => workspace }));
    await signIn(user);
    await openProfile(user);
    await profileTab(user, "Organisationen");
    await settingsTab(user, "Rollen & Rechte");

    const cards = [...document.querySelectorAll(".role-card")].map((card) => [
      card.querySelector("h3")!.textContent,
      card.querySelector("p")!.textContent,
    ]);
    expect(cards).toEqual(keys.map((key) => [`Rolle ${key}`, "Lesender Zugriff auf Geräte und Messwerte."]));
    expect(screen.queryByText("Diese Ansicht konnte nicht angezeigt werden.")).toBeNull();
  });
});

describe("leaving from the profile page", () => {
  async function fillDeletion(user: User) {
    await user.type(screen.getByLabelText("Aktuelles Passwort"), "pw");
    await user.type(screen.getByLabelText("Zur Bestätigung DELETE eingeben"), "DELETE");
    await user.click(screen.getByRole("button", { name: "Konto endgültig löschen" }));
  }

  it("deletes the account and returns to the sign-in screen without a toast or a second call", async () => {
    const client = fakeClient({ deleteAccount: async () => undefined });
    const { user } = renderApp(client);
    await signIn(user);
    await openProfile(user);
    await fillDeletion(user);
    expect(await signInShown()).toBeInTheDocument();
    expect(client.deleteAccount).toHaveBeenCalledWith("pw", false);
    expect(client.logout).not.toHaveBeenCalled();
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("stays signed in with the backend's refusal in the form", async () => {
    const client = fakeClient({
      deleteAccount: async () => {
        throw new ApiRequestError("Das Passwort ist nicht korrekt.", 403);
      },
    });
    const { user } = renderApp(client);
    await signIn(user);
    await openProfile(user);
    await fillDeletion(user);
    expect(await screen.findByRole("alert")).toHaveTextContent("Das Passwort ist nicht korrekt.");
    expect(document.querySelector(".app-shell")).not.toBeNull();
  });

  it("signs out with \u201eAbmelden\u201c and opens the profile page again at the next sign-in", async () => {
    const first = fakeClient();
    const { user } = renderApp(first, fakeClient());
    await signIn(user);
    await openProfile(user);
    await user.click(screen.getByRole("button", { name: "Abmelden" }));
    expect(await signInShown()).toBeInTheDocument();
    expect(first.logout).toHaveBeenCalledTimes(1);
    await signIn(user);
    expect(screen.getByRole("navigation", { name: "Profilbereiche" })).toBeInTheDocument();
  });

  it("in the demo, deleting the account only leaves the demo", async () => {
    window.history.replaceState(null, "", "/?demo=1");
    const { user, createClient } = renderApp();
    await user.click(screen.getByRole("button", { name: /Henrik Adler/ }));
    await fillDeletion(user);
    expect(await signInShown()).toBeInTheDocument();
    expect(createClient).not.toHaveBeenCalled();
    expect(window.location.search).toBe("");
  });

  it.each([
    { button: "Server speichern", typed: "http://LOCALHOST:8787/", stored: "http://localhost:8787" },
    { button: "Standard verwenden", typed: "https://egal.example.net", stored: null },
  ])("in the demo, \u201e$button\u201c stores $stored and signs out", async ({ button, typed, stored }) => {
    localStorage.setItem("tessaline.backend-url", "https://alt.example.net");
    window.history.replaceState(null, "", "/?demo=1");
    const { user, createClient } = renderApp();
    await user.click(screen.getByRole("button", { name: /Henrik Adler/ }));
    await profileTab(user, "Erweiterte Einstellungen");
    const field = screen.getByLabelText("Server-Adresse");
    expect(field).toHaveValue("https://alt.example.net");
    await user.clear(field);
    await user.type(field, typed);
    await user.click(screen.getByRole("button", { name: button }));
    expect(await signInShown()).toBeInTheDocument();
    expect(localStorage.getItem("tessaline.backend-url")).toBe(stored);
    expect(createClient).not.toHaveBeenCalled();
  });

  it("in the demo, a refused address leaves the demo as it is", async () => {
    window.history.replaceState(null, "", "/?demo=1");
    const { user } = renderApp();
    await user.click(screen.getByRole("button", { name: /Henrik Adler/ }));
    await profileTab(user, "Erweiterte Einstellungen");
    await user.clear(screen.getByLabelText("Server-Adresse"));
    await user.type(screen.getByLabelText("Server-Adresse"), "http://0.0.0.0:8787");
    await user.click(screen.getByRole("button", { name: "Server speichern" }));
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Für entfernte Server ist eine HTTPS-Adresse erforderlich.",
    );
    expect(document.querySelector(".app-shell")).not.toBeNull();
    expect(localStorage.getItem("tessaline.backend-url")).toBeNull();
  });
});
