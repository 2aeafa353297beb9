import { render, screen, within } from "@testing-library/react";
import userEventLib from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { CreatedRegistrationCode, DeviceModule } from "../api/records";
import { App } from "./App";
import type { SessionClient } from "./sessionClient";
import { clientFactory, fakeClient } from "./testing/fakeClient";
import { signInThroughForm } from "./testing/appUnderTest";
import { deferred } from "./kit/testing/deferred";

// The module tab and the enrolment dialog with the root's real handlers over a recorded client: what
// the user sees after the backend's answer, and nothing before it.

const userEvent = userEventLib.setup({ delay: null });

async function openDevices(client: ReturnType<typeof fakeClient>) {
  render(<App createClient={clientFactory(client)} />);
  await signInThroughForm(userEvent);
  const sidebar = within(await screen.findByRole("navigation", { name: "Hauptnavigation" }));
  await userEvent.click(sidebar.getByRole("button", { name: /Geräte/ }));
}

async function openTab(label: string) {
  const tabs = within(screen.getByRole("navigation", { name: "Gerätedetails" }));
  await userEvent.click(tabs.getByRole("button", { name: label }));
}

beforeEach(() => {
  window.history.replaceState(null, "", "/");
  localStorage.clear();
});

describe("modules tab with the root", () => {
  it("moves the switch only when the backend's record has come back", async () => {
    const client = fakeClient();
    const answer = deferred<DeviceModule>();
    client.updateModule.mockImplementation(() => answer.promise);
    await openDevices(client);
    await openTab("Module");

    const toggle = screen.getByRole("button", { name: "Prozesse deaktivieren" });
    await userEvent.click(toggle);
    const [organizationId, deviceId, module, enabled] = client.updateModule.mock.calls[0] as Parameters<
      SessionClient["updateModule"]
    >;
    expect([organizationId, deviceId, enabled]).toEqual(["org-1", "dev-1", false]);
    expect(module).toMatchObject({ key: "system.processes", settings: { interval: 60 } });
    expect(toggle).toHaveAttribute("aria-pressed", "true");

    answer.resolve({ ...module, is_enabled: false });
    const off = await screen.findByRole("button", { name: "Prozesse aktivieren" });
    expect(off).toHaveAttribute("aria-pressed", "false");
    expect(off).not.toHaveClass("enabled");
    expect(await screen.findByText("Prozesse wurde deaktiviert.")).toBeInTheDocument();
    expect(client.updateModule).toHaveBeenCalledTimes(1);
  });

  it("leaves the switch and shows no toast when the backend refuses", async () => {
    const client = fakeClient();
    // The recorded client's own failure ("unexpected call") stands for a refused change.
    await openDevices(client);
    await openTab("Module");
    await userEvent.click(screen.getByRole("button", { name: "SMART deaktivieren" }));
    await new Promise((settle) => setTimeout(settle, 0));
    expect(client.updateModule).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "SMART deaktivieren" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
    expect(document.querySelector(".toast")).toBeNull();
  });
});

describe("enrolment with the root", () => {
  it("lists a created code first at the next opening and revokes it with the root's toast", async () => {
    const client = fakeClient();
    const created: CreatedRegistrationCode = {
      id: "code-new",
      code: "TSL-7QK2-M4PX-9WDR-3HFN",
      prefix: "TSL-7QK2",
      expires_at: "2026-03-02T08:00:00.000Z",
    };
    client.createRegistrationCode.mockResolvedValue(created);
    client.revokeRegistrationCode.mockResolvedValue(undefined);
    await openDevices(client);

    await userEvent.click(screen.getByTitle("Registrierungscode erstellen"));
    const dialog = () => within(screen.getByRole("dialog", { name: "Neues Gerät verbinden" }));
    const names = () =>
      Array.from(document.querySelectorAll(".modal .member-row strong")).map((entry) => entry.textContent);
    expect(names()).toEqual(["Kasse 1"]);
    await userEvent.type(dialog().getByLabelText("Gerätename"), "Kasse 2 ");
    await userEvent.click(dialog().getByRole("button", { name: "Code erstellen" }));
    expect(await screen.findByText(created.code)).toBeInTheDocument();
    expect(client.createRegistrationCode).toHaveBeenCalledWith("org-1", "Kasse 2 ");
    // The result view lists nothing; creating shows no toast.
    expect(names()).toEqual([]);
    expect(document.querySelector(".toast")).toBeNull();

    await userEvent.click(dialog().getByRole("button", { name: "Fertig" }));
    await userEvent.click(screen.getByTitle("Registrierungscode erstellen"));
    expect(names()).toEqual(["Kasse 2 ", "Kasse 1"]);

    const row = document.querySelector<HTMLElement>(".modal .member-row")!;
    await userEvent.click(within(row).getByRole("button", { name: "Widerrufen" }));
    expect(await screen.findByText("Aktivierungscode wurde widerrufen.")).toBeInTheDocument();
    expect(client.revokeRegistrationCode).toHaveBeenCalledWith("org-1", "code-new");
    expect(names()).toEqual(["Kasse 1"]);
  });
});
