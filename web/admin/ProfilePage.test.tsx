import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Workspace } from "../api/records";
import { ApiRequestError } from "../api/errors";
import { deferred } from "../app/kit/testing/deferred";
import { workspaceOf } from "../app/kit/testing/workspaceFixture";
import { ProfilePage, type ProfilePageProps } from "./ProfilePage";
import { adminWorkspace, settingsHandlers } from "./testing/adminFixture";

function profileWorkspace(verified = true): Workspace {
  const base = workspaceOf();
  return { ...base, ...adminWorkspace(), user: { ...base.user, is_email_verified: verified } };
}

function renderProfile(overrides: Partial<ProfilePageProps> = {}, workspace = profileWorkspace()) {
  const props: ProfilePageProps = {
    workspace,
    ...settingsHandlers(),
    onLogout: vi.fn(async () => undefined),
    onSaveServer: vi.fn(async () => undefined),
    onRequestPasswordReset: vi.fn(async () => undefined),
    onDeleteAccount: vi.fn(async () => undefined),
    ...overrides,
  };
  const view = render(<ProfilePage {...props} />);
  return { ...view, props, user: userEvent.setup() };
}

const profileTabs = () => screen.getByRole("navigation", { name: "Profilbereiche" });
const openTab = (user: ReturnType<typeof userEvent.setup>, name: string) =>
  user.click(within(profileTabs()).getByRole("button", { name }));
const deleteButton = () =>
  screen.getByRole("button", { name: /^Konto (endgültig löschen|wird gelöscht …)$/ });

async function fillDeletion(
  user: ReturnType<typeof userEvent.setup>,
  password: string,
  confirmation: string,
) {
  if (password) await user.type(screen.getByLabelText("Aktuelles Passwort"), password);
  if (confirmation) await user.type(screen.getByLabelText("Zur Bestätigung DELETE eingeben"), confirmation);
}

beforeEach(() => {
  localStorage.clear();
});

describe("ProfilePage account tab", () => {
  it("shows the account read-only under the page header and the three tabs", () => {
    renderProfile();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Ada Lovelace");
    expect(screen.getByText("Konto, Organisationen und erweiterte Einstellungen")).toBeInTheDocument();
    expect(
      within(profileTabs())
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Mein Konto", "Organisationen", "Erweiterte Einstellungen"]);
    expect(within(profileTabs()).getByRole("button", { name: "Mein Konto" })).toHaveClass("active");
    expect(screen.getByLabelText("Name")).toHaveValue("Ada Lovelace");
    expect(screen.getByLabelText("Name")).toBeDisabled();
    const email = screen.getByLabelText("E-Mail-Adresse");
    expect(email).toHaveValue("ada@example.com");
    expect(email).toBeDisabled();
    expect(email).toHaveAccessibleDescription("E-Mail-Adresse bestätigt");
    expect(screen.getByLabelText("Aktuelles Passwort")).toHaveAttribute("autocomplete", "current-password");
  });

  it("notes an address that is not confirmed yet", () => {
    renderProfile({}, profileWorkspace(false));
    expect(screen.getByLabelText("E-Mail-Adresse")).toHaveAccessibleDescription(
      "E-Mail-Adresse noch nicht bestätigt",
    );
  });

  it("asks for the password e-mail and signs out, showing no failure of either", async () => {
    const { user, props } = renderProfile({
      onRequestPasswordReset: vi.fn(() => Promise.reject(new Error("offline"))),
      onLogout: vi.fn(() => Promise.reject("Schlüsselbund gesperrt")),
    });
    await user.click(screen.getByRole("button", { name: "Passwort ändern" }));
    await user.click(screen.getByRole("button", { name: "Abmelden" }));
    expect(props.onRequestPasswordReset).toHaveBeenCalledTimes(1);
    expect(props.onLogout).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("ProfilePage account deletion", () => {
  it.each([
    { password: "pw", confirmation: "DELETE", enabled: true },
    { password: "pw", confirmation: " DeLeTe ", enabled: true },
    { password: "   ", confirmation: "delete", enabled: true },
    { password: "pw", confirmation: "DELET", enabled: false },
    { password: "pw", confirmation: "DELETEx", enabled: false },
    { password: "", confirmation: "DELETE", enabled: false },
  ])(
    "password $password and $confirmation: enabled $enabled",
    async ({ password, confirmation, enabled }) => {
      const { user, props } = renderProfile();
      expect(deleteButton()).toBeDisabled();
      await fillDeletion(user, password, confirmation);
      expect(deleteButton().hasAttribute("disabled")).toBe(!enabled);
      // Enter submits only while the button is enabled.
      await user.type(screen.getByLabelText("Zur Bestätigung DELETE eingeben"), "{Enter}");
      expect(props.onDeleteAccount).toHaveBeenCalledTimes(enabled ? 1 : 0);
    },
  );

  it("sends the password as typed and the flag, busy until the answer", async () => {
    const pending = deferred<void>();
    const { user, props } = renderProfile({ onDeleteAccount: vi.fn(() => pending.promise) });
    await user.click(screen.getByLabelText("Allein von mir verwaltete Organisationen ebenfalls löschen"));
    await fillDeletion(user, " geheim ", "delete");
    await user.click(deleteButton());
    expect(props.onDeleteAccount).toHaveBeenCalledWith(" geheim ", true);
    expect(deleteButton()).toHaveTextContent("Konto wird gelöscht …");
    expect(deleteButton()).toBeDisabled();
    await user.click(deleteButton());
    expect(props.onDeleteAccount).toHaveBeenCalledTimes(1);
    await act(async () => pending.resolve());
    expect(deleteButton()).toHaveTextContent("Konto endgültig löschen");
  });

  it.each([
    {
      failure: new ApiRequestError("Das Passwort ist nicht korrekt.", 403),
      shown: "Das Passwort ist nicht korrekt.",
    },
    { failure: "Schlüsselbund nicht verfügbar", shown: "Schlüsselbund nicht verfügbar" },
    { failure: null, shown: "Das Konto konnte nicht gelöscht werden." },
  ])("shows the refusal $shown and keeps the fields", async ({ failure, shown }) => {
    const { user } = renderProfile({ onDeleteAccount: vi.fn(() => Promise.reject(failure)) });
    await fillDeletion(user, "pw", "DELETE");
    await user.click(deleteButton());
    expect(screen.getByRole("alert")).toHaveTextContent(shown);
    expect(screen.getByLabelText("Aktuelles Passwort")).toHaveValue("pw");
    expect(deleteButton()).toBeEnabled();
  });

  it("keeps the deletion fields across tab changes; opening the page anew empties them", async () => {
    const { user, unmount } = renderProfile();
    await user.click(screen.getByLabelText("Allein von mir verwaltete Organisationen ebenfalls löschen"));
    await fillDeletion(user, "pw", "DELETE");
    await openTab(user, "Organisationen");
    await openTab(user, "Erweiterte Einstellungen");
    await openTab(user, "Mein Konto");
    expect(screen.getByLabelText("Aktuelles Passwort")).toHaveValue("pw");
    expect(screen.getByLabelText("Zur Bestätigung DELETE eingeben")).toHaveValue("DELETE");
    expect(screen.getByLabelText("Allein von mir verwaltete Organisationen ebenfalls löschen")).toBeChecked();
    unmount();

    renderProfile();
    expect(screen.getByLabelText("Aktuelles Passwort")).toHaveValue("");
    expect(
      screen.getByLabelText("Allein von mir verwaltete Organisationen ebenfalls löschen"),
    ).not.toBeChecked();
  });
});

describe("ProfilePage organisations tab", () => {
  it("creates the settings afresh each time the tab is chosen", async () => {
    const { user } = renderProfile();
    await openTab(user, "Organisationen");
    const orgTabs = screen.getByRole("navigation", { name: "Organisationsbereiche" });
    expect(screen.getAllByRole("heading", { level: 1 }).map((h) => h.textContent)).toEqual([
      "Ada Lovelace",
      "Nordlicht GmbH",
    ]);
    await user.click(within(orgTabs).getByRole("button", { name: "Einstellungen" }));
    await user.type(screen.getByLabelText("Anzeigename"), " Nord");
    await openTab(user, "Mein Konto");
    await openTab(user, "Organisationen");
    expect(
      within(screen.getByRole("navigation", { name: "Organisationsbereiche" })).getByRole("button", {
        name: "Mitglieder",
      }),
    ).toHaveClass("active");
    await user.click(screen.getByRole("button", { name: "Einstellungen" }));
    expect(screen.getByLabelText("Anzeigename")).toHaveValue("Nordlicht GmbH");
  });

  it("starts the settings afresh when the workspace's organisation changes", async () => {
    const { user, props, rerender } = renderProfile();
    await openTab(user, "Organisationen");
    await user.click(screen.getByRole("button", { name: "Einstellungen" }));
    await user.clear(screen.getByLabelText("Anzeigename"));
    await user.type(screen.getByLabelText("Anzeigename"), "Alter Name");

    const other = profileWorkspace();
    other.organization = { ...other.organization, id: "org-2", name: "Südwind AG", slug: "suedwind" };
    other.roles = other.roles.map((role) => ({ ...role, id: `${role.id}-2`, organization_id: "org-2" }));
    rerender(<ProfilePage {...props} workspace={other} />);

    expect(
      within(screen.getByRole("navigation", { name: "Organisationsbereiche" })).getByRole("button", {
        name: "Mitglieder",
      }),
    ).toHaveClass("active");
    await user.click(screen.getByRole("button", { name: "Einstellungen" }));
    expect(screen.getByLabelText("Anzeigename")).toHaveValue("Südwind AG");
    await user.click(screen.getByRole("button", { name: "Mitglied einladen" }));
    expect(screen.getByLabelText("Rolle")).toHaveValue("role-viewer-2");
  });
});

describe("ProfilePage advanced tab", () => {
  it("starts with the stored address, else the built-in one", async () => {
    const { user, unmount } = renderProfile();
    await openTab(user, "Erweiterte Einstellungen");
    const field = screen.getByLabelText("Server-Adresse");
    expect(field).toHaveValue("https://api.tessaline.de");
    expect(field).toHaveAttribute("placeholder", "https://api.tessaline.de");
    expect(field).toHaveAccessibleDescription("Entfernte Server müssen HTTPS verwenden.");
    expect(
      screen.getByText(
        "Optional für Self-Hosting. Offizielle Clients verwenden standardmäßig https://api.tessaline.de.",
      ),
    ).toBeInTheDocument();
    unmount();

    localStorage.setItem("tessaline.backend-url", "  http://127.0.0.1:8787 ");
    const second = renderProfile();
    await openTab(second.user, "Erweiterte Einstellungen");
    expect(screen.getByLabelText("Server-Adresse")).toHaveValue("http://127.0.0.1:8787");
  });

  it("saves the normalised address, refuses a remote plain-HTTP one, and goes back to the default", async () => {
    const { user, props } = renderProfile();
    await openTab(user, "Erweiterte Einstellungen");
    const field = screen.getByLabelText("Server-Adresse");
    await user.clear(field);
    await user.type(field, "http://tessaline.example.net");
    await user.click(screen.getByRole("button", { name: "Server speichern" }));
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Für entfernte Server ist eine HTTPS-Adresse erforderlich.",
    );
    expect(props.onSaveServer).not.toHaveBeenCalled();

    await user.clear(field);
    await user.type(field, "https://tessaline.example.net/{Enter}");
    expect(props.onSaveServer).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Server speichern" }));
    expect(props.onSaveServer).toHaveBeenLastCalledWith("https://tessaline.example.net");
    expect(screen.queryByRole("alert")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Standard verwenden" }));
    expect(props.onSaveServer).toHaveBeenLastCalledWith(null);
  });

  it("shows a failure of the sign-out that follows saving", async () => {
    const { user } = renderProfile({ onSaveServer: vi.fn(() => Promise.reject("Schlüsselbund gesperrt")) });
    await openTab(user, "Erweiterte Einstellungen");
    await user.click(screen.getByRole("button", { name: "Standard verwenden" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Schlüsselbund gesperrt");
  });
});
