import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "./App";
import { clientFactory, fakeClient } from "./testing/fakeClient";
import { renderApp, signInThroughForm } from "./testing/appUnderTest";
import { fakeViewport } from "./kit/testing/fakeViewport";
import { device, remoteAction, workspaceOf } from "./kit/testing/workspaceFixture";

const noOrganization = () =>
  Object.assign(new Error("Für dieses Konto ist noch keine Organisation eingerichtet."), {
    name: "NoOrganizationError",
  });

beforeEach(() => {
  window.history.replaceState(null, "", "/");
  localStorage.clear();
});

describe("App screens", () => {
  it("starts on the sign-in screen and opens the demo from its button", async () => {
    const { user, createClient } = renderApp();
    expect(screen.getByRole("heading", { name: "Willkommen zurück" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Demo öffnen" }));
    const shell = document.querySelector(".app-shell")!;
    expect(shell).not.toBeNull();
    expect(shell.children[0].tagName).toBe("ASIDE");
    expect(shell.children[1]).toHaveClass("main-area");
    expect(window.location.search).toBe("");
    expect(createClient).not.toHaveBeenCalled();
  });

  it("opens the demo from ?demo=1 and keeps the address", () => {
    window.history.replaceState(null, "", "/?demo=1");
    renderApp();
    expect(document.querySelector(".app-shell")).not.toBeNull();
    expect(window.location.search).toBe("?demo=1");
  });

  it("signs in to the application shell with the page of the sidebar", async () => {
    const { user } = renderApp(fakeClient());
    await signInThroughForm(user);
    expect(await screen.findByRole("navigation", { name: "Hauptnavigation" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Berichte/ }));
    expect(
      within(document.querySelector(".main-area")!).getByRole("heading", { level: 1 }),
    ).toHaveTextContent("Berichte");
  });

  it("leads an account without organisation through the set-up into the workspace", async () => {
    const client = fakeClient();
    client.loadWorkspace.mockRejectedValueOnce(noOrganization());
    client.createOrganization.mockResolvedValue(workspaceOf("org-new", "Neue Firma").organization);
    const { user } = renderApp(client);
    await signInThroughForm(user);
    expect(await screen.findByRole("heading", { name: "Organisation erstellen" })).toBeInTheDocument();
    await user.type(screen.getByLabelText("Name der Organisation"), "Neue Firma");
    await user.click(screen.getByRole("button", { name: "Organisation erstellen" }));
    expect(await screen.findByRole("navigation", { name: "Hauptnavigation" })).toBeInTheDocument();
    expect(client.createOrganization).toHaveBeenCalledWith("Neue Firma");
  });

  it("returns from the set-up to the sign-in screen", async () => {
    const client = fakeClient();
    client.loadWorkspace.mockRejectedValueOnce(noOrganization());
    const { user } = renderApp(client);
    await signInThroughForm(user);
    await user.click(await screen.findByRole("button", { name: "Mit einem anderen Konto anmelden" }));
    expect(await screen.findByRole("heading", { name: "Willkommen zurück" })).toBeInTheDocument();
    expect(client.logout).toHaveBeenCalledTimes(1);
  });

  it.each([
    { step: "loadWorkspace" as const, address: "/", message: "Die Anfrage ist fehlgeschlagen (503)." },
    {
      step: "acceptInvitation" as const,
      address: "/accept-invitation?token=inv-9",
      message: "Die Einladung ist ungültig oder abgelaufen.",
    },
  ])(
    "shows a failing $step on the sign-in form at once, without a sign-out",
    async ({ step, address, message }) => {
      window.history.replaceState(null, "", address);
      const client = fakeClient();
      client[step].mockRejectedValue(new Error(message));
      // A sign-out, were one made, would never settle.
      client.logout.mockReturnValue(new Promise(() => undefined));
      const { user } = renderApp(client);
      await signInThroughForm(user);
      expect(await screen.findByRole("alert")).toHaveTextContent(message);
      expect(screen.getByRole("heading", { name: "Willkommen zurück" })).toBeInTheDocument();
      expect(screen.getByRole("button", { name: "Willkommen zurück" })).toBeEnabled();
      expect(client.logout).not.toHaveBeenCalled();
    },
  );
});

describe("App focus between screens", () => {
  it("puts the focus on the main region after a sign-in, and on the e-mail field after a sign-out", async () => {
    const { user } = renderApp(fakeClient());
    await signInThroughForm(user);
    await screen.findByRole("navigation", { name: "Hauptnavigation" });
    expect(screen.getByRole("main")).toHaveFocus();
    await user.click(document.querySelector<HTMLElement>(".profile-card")!);
    await user.click(await screen.findByRole("button", { name: "Abmelden" }));
    expect(await screen.findByLabelText("E-Mail-Adresse")).toHaveFocus();
  });
});

describe("App toast", () => {
  it("has the toasts' live region in the shell before any message, and speaks each in it", async () => {
    window.history.replaceState(null, "", "/?demo=1");
    const { user } = renderApp();
    const region = screen.getByRole("status");
    expect(region).toBeEmptyDOMElement();
    await user.click(screen.getByRole("button", { name: /Ereignisse/ }));
    await user.click(screen.getAllByRole("button", { name: "Bestätigen" })[0]);
    expect(await within(region).findByText("Ereignis wurde bestätigt.")).toBeInTheDocument();
    expect(screen.getByRole("status")).toBe(region);
  });

  it("shows a handler's confirmation in the shell and closes it at once", async () => {
    {
      const client = fakeClient();
      client.loadWorkspace.mockImplementation(async (id?: string) => workspaceOf(id ?? "org-1"));
      const { user } = renderApp(client);
      await signInThroughForm(user);
      const select = await screen.findByRole("combobox", { name: "Organisation wechseln" });
      await user.selectOptions(select, "org-2");
      const toast = await screen.findByText("Organisation gewechselt: Südwind AG");
      expect(toast.closest(".toast")).not.toBeNull();
      await user.click(screen.getByRole("button", { name: "Schließen" }));
      expect(screen.queryByText("Organisation gewechselt: Südwind AG")).toBeNull();
      expect(document.querySelector(".toast")).toBeNull();
    }
  });
});

describe("App pages", () => {
  it("acknowledges an alert on the alerts page in demo mode", async () => {
    window.history.replaceState(null, "", "/?demo=1");
    const { user } = renderApp();
    await user.click(screen.getByRole("button", { name: /Ereignisse/ }));
    const before = document.querySelectorAll(".nav-badge")[0]?.textContent;
    const acknowledge = screen.getAllByRole("button", { name: /bestätigen/i })[0];
    await user.click(acknowledge);
    expect(await screen.findByText("Ereignis wurde bestätigt.")).toBeInTheDocument();
    expect(document.querySelectorAll(".nav-badge")[0]?.textContent).not.toBe(before);
  });

  it("requests a critical action in demo mode, which waits for a second person, and cancels it", async () => {
    window.history.replaceState(null, "", "/?demo=1");
    renderApp();
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole("button", { name: /Aktionen/ }));
    const rowsBefore = document.querySelectorAll(".action-row:not(.action-head)").length;
    await user.click(screen.getByRole("button", { name: "Aktion anfordern" }));
    const dialog = within(screen.getByRole("dialog", { name: "Aktion anfordern" }));
    await user.selectOptions(dialog.getByRole("combobox", { name: "Aktion" }), "process.terminate");
    await user.type(dialog.getByLabelText("Prozess-ID"), "4711");
    await user.type(dialog.getByLabelText("Begründung"), "Hängender Export");
    await user.click(dialog.getByRole("checkbox"));
    await user.click(dialog.getByRole("button", { name: "Zur Freigabe senden" }));
    expect(
      await screen.findByText("Aktion wartet auf die Freigabe einer zweiten Person."),
    ).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();

    const rows = document.querySelectorAll<HTMLElement>(".action-row:not(.action-head)");
    expect(rows).toHaveLength(rowsBefore + 1);
    const first = within(rows[0]);
    expect(first.getByText("Hängender Export")).toBeInTheDocument();
    expect(rows[0].querySelector(".risk-badge")).toHaveClass("risk-critical");
    expect(first.getByRole("button", { name: "Freigeben" })).toBeDisabled();
    await user.click(first.getByRole("button", { name: "Aktion abbrechen" }));
    expect(await screen.findByText("Aktion wurde abgebrochen.")).toBeInTheDocument();
    expect(rows[0].querySelector(".action-status")).toHaveTextContent("Abgebrochen");
    expect(rows[0].querySelectorAll("button")).toHaveLength(0);
  });

  it("sends requests for the chosen organisation and keeps the page's state across a switch", async () => {
    const client = fakeClient();
    const created = { ...remoteAction("act-new", "org-1"), reason: "Dienst hängt", device_id: "dev-2" };
    client.createRemoteAction.mockResolvedValue(created);
    const { user } = renderApp(client);
    await signInThroughForm(user);
    await user.click(await screen.findByRole("button", { name: /Aktionen/ }));
    await user.click(screen.getByRole("button", { name: "Freigaben" }));
    await user.click(screen.getByRole("button", { name: "Aktion anfordern" }));
    const dialog = within(screen.getByRole("dialog", { name: "Aktion anfordern" }));
    await user.selectOptions(dialog.getByRole("combobox", { name: "Aktion" }), "service.restart");
    await user.selectOptions(dialog.getByRole("combobox", { name: "Gerät" }), "dev-2");
    await user.type(dialog.getByLabelText("Dienstname"), "nginx.service");
    await user.type(dialog.getByLabelText("Begründung"), "Dienst hängt");
    await user.click(dialog.getByRole("checkbox"));
    await user.click(dialog.getByRole("button", { name: "Zur Freigabe senden" }));
    expect(
      await screen.findByText("Aktion wartet auf die Freigabe einer zweiten Person."),
    ).toBeInTheDocument();
    expect(client.createRemoteAction.mock.calls).toEqual([
      [
        "org-1",
        {
          device_id: "dev-2",
          action_type: "service.restart",
          parameters: { service_name: "nginx.service" },
          reason: "Dienst hängt",
          confirmation: "CONFIRM",
        },
      ],
    ]);
    expect(document.querySelector(".action-row:not(.action-head) .action-name small")).toHaveTextContent(
      "Dienst hängt",
    );

    await user.selectOptions(screen.getByRole("combobox", { name: "Organisation wechseln" }), "org-2");
    await screen.findByText("Organisation gewechselt: Südwind AG");
    expect(screen.getByRole("button", { name: "Freigaben" })).toHaveClass("active");
    await user.click(screen.getByRole("button", { name: /Übersicht/ }));
    await user.click(screen.getByRole("button", { name: /Aktionen/ }));
    expect(screen.getByRole("button", { name: "Alle" })).toHaveClass("active");
  });

  it("opens a device from the dashboard and starts the devices page afresh for every selection", async () => {
    window.history.replaceState(null, "", "/?demo=1");
    renderApp();
    // No timers between keystrokes: the walk over three pages stays quick on a busy machine.
    const user = userEvent.setup({ delay: null });
    const rows = document.querySelectorAll<HTMLElement>(".device-row");
    await user.click(rows[2]);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Rendernode 02");
    const tabs = within(screen.getByRole("navigation", { name: "Gerätedetails" }));
    await user.click(tabs.getByRole("button", { name: "Netzwerk" }));
    await user.type(screen.getByRole("textbox", { name: "Geräte suchen" }), "mac");
    await user.click(screen.getByText("MacBook Außendienst", { selector: ".device-list strong" }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("MacBook Außendienst");
    const freshTabs = within(screen.getByRole("navigation", { name: "Gerätedetails" }));
    expect(freshTabs.getByRole("button", { name: "Übersicht" })).toHaveClass("active");
    expect(screen.getByRole("textbox", { name: "Geräte suchen" })).toHaveValue("");

    const sidebar = within(screen.getByRole("navigation", { name: "Hauptnavigation" }));
    await user.click(sidebar.getByRole("button", { name: /Übersicht/ }));
    await user.click(screen.getByText(/Anzeigen/, { selector: ".card-link" }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Ereignisse und Warnungen");
  });

  it("shows the device chosen on the dashboard or before in a long device list", async () => {
    const fleet = Array.from({ length: 1000 }, (_, index) => ({
      ...device(`d${index}`, "org-1"),
      name: `Rechner ${String(index).padStart(4, "0")}`,
    }));
    const client = fakeClient({
      loadWorkspace: async () => ({ ...workspaceOf("org-1"), devices: fleet, metrics: {}, series: {} }),
    });
    // Two entries of 57 px in view.
    const view = fakeViewport(114);
    render(view.wrap(<App createClient={clientFactory(client)} />));
    const user = userEvent.setup({ delay: null });
    await signInThroughForm(user);
    const sidebar = within(await screen.findByRole("navigation", { name: "Hauptnavigation" }));
    const selectedEntry = () => document.querySelector(".device-list button.selected strong");

    // The control chosen goes with the page it was on; the chosen entry takes the focus.
    await user.click(document.querySelectorAll<HTMLElement>(".device-row")[4]);
    expect(selectedEntry()).toHaveTextContent("Rechner 0004");
    expect(selectedEntry()?.closest("button")).toHaveFocus();

    view.scrollTo(800 * 57);
    await user.click(screen.getByText("Rechner 0803", { selector: ".device-list strong" }));
    expect(selectedEntry()).toHaveTextContent("Rechner 0803");
    expect(selectedEntry()?.closest("button")).toHaveFocus();
    // Away and back: the chosen device stays chosen, and its entry is drawn and in view; the focus
    // stays on the navigation, which is still there.
    await user.click(sidebar.getByRole("button", { name: /Übersicht/ }));
    await user.click(sidebar.getByRole("button", { name: /Geräte/ }));
    expect(selectedEntry()).toHaveTextContent("Rechner 0803");
    expect(sidebar.getByRole("button", { name: /Geräte/ })).toHaveFocus();
    expect(Math.abs(view.offset() - 803 * 57)).toBeLessThan(114);

    await user.click(sidebar.getByRole("button", { name: /Übersicht/ }));
    await user.click(document.querySelectorAll<HTMLElement>(".device-row")[1]);
    expect(selectedEntry()).toHaveTextContent("Rechner 0001");
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Rechner 0001");
  });
});
