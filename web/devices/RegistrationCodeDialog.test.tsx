import { render, screen, within } from "@testing-library/react";
import userEventLib from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CreatedRegistrationCode, Platform, RegistrationCode, Workspace } from "../api/records";
import { backendUrlKey } from "../api/settings";
import { sampleRegistrationCode } from "../api/testing/sampleRecords";
import { deferred } from "../app/kit/testing/deferred";
import { workspaceOf } from "../app/kit/testing/workspaceFixture";
import { DevicesPage } from "./DevicesPage";
import { agentProgram, formatDateTime, installationCommand, pendingCodes } from "./registrationCodes";

const userEvent = userEventLib.setup({ delay: null });

/** A local time, so that its German text does not depend on the machine's time zone. */
const localIso = (...parts: [number, number, number, number, number, number]) =>
  new Date(...parts).toISOString();

const created: CreatedRegistrationCode = {
  id: "code-new",
  code: "TLR-0A1B2C-3D4E5F-6A7B8C",
  prefix: "TLR-DEMO",
  expires_at: localIso(2026, 1, 1, 9, 5, 3),
};

function code(id: string, status: string, name = id): RegistrationCode {
  return sampleRegistrationCode({
    id,
    prefix: `TLR-${id.toUpperCase()}`,
    desired_device_name: name,
    expires_at: localIso(2026, 2, 14, 16, 30, 0),
    status: status as RegistrationCode["status"],
    created_at: localIso(2026, 2, 14, 16, 15, 0),
  });
}

interface Handlers {
  onCreate?: (name: string) => Promise<CreatedRegistrationCode>;
  onRevoke?: (id: string) => Promise<unknown>;
}

function renderPage(
  handlers: Handlers = {},
  codes: RegistrationCode[] = [],
  workspace: Workspace = workspaceOf(),
) {
  return render(
    <DevicesPage
      workspace={{ ...workspace, registrationCodes: codes }}
      selectedId=""
      onSelect={() => undefined}
      onCreateRegistrationCode={handlers.onCreate}
      onRevokeRegistrationCode={handlers.onRevoke}
    />,
  );
}

const openDialog = () => userEvent.click(screen.getByTitle("Registrierungscode erstellen"));
const dialog = () => within(screen.getByRole("dialog", { name: "Neues Gerät verbinden" }));
const nameField = () => dialog().getByLabelText("Gerätename");
const submit = () => dialog().getByRole("button", { name: /Code erstellen|Wird erstellt/ });

async function create(name: string, platform?: Platform) {
  if (platform) await userEvent.selectOptions(dialog().getByLabelText("Plattform"), platform);
  if (name) await userEvent.type(nameField(), name);
  await userEvent.click(submit());
}

beforeEach(() => {
  localStorage.clear();
});

describe("enrolment helpers", () => {
  it.each<[Platform, string]>([
    ["linux", "tessaline-agent"],
    ["macos", "tessaline-agent"],
    ["windows", "tessaline-agent.exe"],
  ])("names the agent program on %s %s", (platform, program) => {
    expect(agentProgram(platform)).toBe(program);
    expect(installationCommand(platform, "TLR-X")).toBe(
      `${program} enroll --server https://api.tessaline.de --code TLR-X`,
    );
  });

  it("names the built-in endpoint also when the user has configured another backend", () => {
    localStorage.setItem(backendUrlKey, "https://backend.example.test");
    expect(installationCommand("linux", "TLR-X")).toBe(
      "tessaline-agent enroll --server https://api.tessaline.de --code TLR-X",
    );
  });

  it.each([
    [localIso(2026, 1, 1, 9, 5, 3), "1.2.2026, 09:05:03"],
    [localIso(2026, 11, 24, 23, 59, 0), "24.12.2026, 23:59:00"],
    ["kein Datum", "—"],
  ])("writes %s as %s", (time, text) => {
    expect(formatDateTime(time)).toBe(text);
  });

  it("keeps only pending codes, expired ones among them, in stored order", () => {
    const expired = { ...code("c", "pending"), expires_at: "2020-01-01T00:00:00.000Z" };
    const codes = [
      code("a", "pending"),
      code("b", "revoked"),
      expired,
      code("d", "used"),
      code("e", "pending"),
    ];
    expect(pendingCodes(codes).map((entry) => entry.id)).toEqual(["a", "c", "e"]);
  });
});

describe("RegistrationCodeDialog", () => {
  it("opens from the list's plus button with the form, the focused name field and the download link", async () => {
    renderPage();
    expect(screen.queryByRole("dialog")).toBeNull();
    await openDialog();
    const view = dialog();
    expect(screen.getByRole("dialog")).toHaveAttribute("aria-modal", "true");
    expect(view.getByText("Agentenregistrierung")).toHaveClass("eyebrow");
    expect(nameField()).toHaveFocus();
    expect(nameField()).toHaveAttribute("placeholder", "z. B. Workstation Berlin 02");
    expect(nameField()).toBeRequired();
    expect(
      Array.from(view.getByLabelText<HTMLSelectElement>("Plattform").options).map((o) => [o.value, o.text]),
    ).toEqual([
      ["linux", "Linux"],
      ["macos", "macOS"],
      ["windows", "Windows"],
    ]);
    expect(view.getByLabelText("Plattform")).toHaveValue("linux");
    // The download page opens outside the window: a new tab, or the system browser in the shell.
    const link = view.getByRole("link", { name: "Tessaline Downloads" });
    expect(link).toHaveAttribute("href", "https://tessaline.de/download");
    expect(link).toHaveAttribute("target", "_blank");
    expect(link).toHaveAttribute("rel", "noopener noreferrer");
    expect(link.parentElement?.textContent).toBe(
      "Laden Sie den passenden Agenten über Tessaline Downloads herunter. Verfügbare Artefakte werden dort eindeutig ausgewiesen.",
    );
    // Without pending codes there is no list.
    expect(document.querySelector(".modal .member-list")).toBeNull();
  });

  it("opens from the empty page's add button too", async () => {
    renderPage({}, [], workspaceOf("org-1", "Nordlicht GmbH", []));
    await userEvent.click(screen.getByRole("button", { name: "Gerät hinzufügen" }));
    expect(dialog().getByRole("heading", { name: "Neues Gerät verbinden" })).toBeInTheDocument();
  });

  it.each([
    ["a", false],
    ["", false],
    ["a ", true],
    ["  ", true],
    [" Kasse 7 ", true],
  ])("with the name %j sends it untrimmed: %s", async (name, sent) => {
    const onCreate = vi.fn(async () => created);
    renderPage({ onCreate });
    await openDialog();
    await create(name);
    if (sent) expect(await screen.findByText("Aktivierungscode bereit")).toBeInTheDocument();
    else expect(screen.queryByText("Aktivierungscode bereit")).toBeNull();
    expect(onCreate.mock.calls).toEqual(sent ? [[name]] : []);
  });

  it.each<[Platform, string]>([
    ["linux", "tessaline-agent"],
    ["macos", "tessaline-agent"],
    ["windows", "tessaline-agent.exe"],
  ])("shows the code once with the %s command line", async (platform, program) => {
    localStorage.setItem(backendUrlKey, "https://backend.example.test");
    renderPage({ onCreate: async () => created });
    await openDialog();
    await create("Kasse 7", platform);
    expect(await screen.findByRole("heading", { name: "Aktivierungscode bereit" })).toBeInTheDocument();
    const view = dialog();
    expect(document.querySelector(".registration-result code")?.textContent).toBe(created.code);
    // The result view took the place of the focused form: the code has the focus.
    expect(document.querySelector(".registration-result code")).toHaveFocus();
    expect(view.getByText(/^Gültig bis/).textContent).toBe("Gültig bis 1.2.2026, 09:05:03");
    const command = view.getByLabelText("Installationsbefehl");
    expect(command).toHaveAttribute("readonly");
    expect(command).toHaveValue(`${program} enroll --server https://api.tessaline.de --code ${created.code}`);
    expect(view.getByText(/niemals Ihr Benutzerpasswort/)).toBeInTheDocument();
  });

  it("keeps the platform and clears the name when closed and opened again", async () => {
    renderPage({ onCreate: async () => created });
    await openDialog();
    await userEvent.selectOptions(dialog().getByLabelText("Plattform"), "windows");
    await userEvent.type(nameField(), "Kasse 7");
    await userEvent.click(dialog().getByRole("button", { name: "Abbrechen" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    await openDialog();
    expect(dialog().getByLabelText("Plattform")).toHaveValue("windows");
    expect(nameField()).toHaveValue("");
    await create("Kasse 7");
    await userEvent.click(await screen.findByRole("button", { name: "Fertig" }));
    // After a created code the next opening shows the empty form again, still with the platform.
    await openDialog();
    expect(nameField()).toHaveValue("");
    expect(dialog().getByLabelText("Plattform")).toHaveValue("windows");
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTitle("Registrierungscode erstellen")).toHaveFocus();
  });

  it("shows a code that arrives after the dialog was closed at the next opening", async () => {
    const answer = deferred<CreatedRegistrationCode>();
    renderPage({ onCreate: () => answer.promise });
    await openDialog();
    await create("Kasse 7");
    expect(submit()).toBeDisabled();
    expect(submit()).toHaveTextContent("Wird erstellt …");
    expect(submit().querySelector("svg")).toHaveClass("spin");
    await userEvent.click(dialog().getByRole("button", { name: "Schließen" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    answer.resolve(created);
    await answer.promise;
    await openDialog();
    expect(await screen.findByRole("heading", { name: "Aktivierungscode bereit" })).toBeInTheDocument();
    expect(document.querySelector(".registration-result code")?.textContent).toBe(created.code);
    expect(document.querySelector(".registration-result code")).toHaveFocus();
  });

  it("leaves the form as it was when the creation fails", async () => {
    // A plain function, not a mock: a mock would handle the rejection itself and hide a missing catch.
    const names: string[] = [];
    const answer = deferred<CreatedRegistrationCode>();
    renderPage({
      onCreate: (name) => {
        names.push(name);
        return answer.promise;
      },
    });
    await openDialog();
    await userEvent.selectOptions(dialog().getByLabelText("Plattform"), "macos");
    await create("Kasse 7");
    answer.reject(new Error("Der Server ist nicht erreichbar."));
    await answer.promise.catch(() => undefined);

    await vi.waitFor(() => expect(submit()).toBeEnabled());
    expect(submit()).toHaveTextContent("Code erstellen");
    expect(nameField()).toHaveValue("Kasse 7");
    expect(dialog().getByLabelText("Plattform")).toHaveValue("macos");
    expect(screen.queryByText("Aktivierungscode bereit")).toBeNull();
    expect(document.querySelector(".form-error")).toBeNull();
    expect(names).toEqual(["Kasse 7"]);
  });

  it("lists only pending codes with their expiry and revokes them by id", async () => {
    const revoked: string[] = [];
    const onRevoke = (id: string) => {
      revoked.push(id);
      // A refused revocation is swallowed: the code simply stays listed.
      return Promise.reject(new Error("Der Aktivierungscode ist nicht mehr gültig."));
    };
    renderPage({ onRevoke }, [
      code("new", "pending", "Kasse 7"),
      code("gone", "revoked", "Alt"),
      code("used", "used", "Benutzt"),
      code("old", "pending", "Lager"),
    ]);
    await openDialog();
    const rows = Array.from(document.querySelectorAll<HTMLElement>(".modal .member-list .member-row"));
    expect(
      rows.map((row) => [row.querySelector("strong")?.textContent, row.querySelector("small")?.textContent]),
    ).toEqual([
      ["Kasse 7", "TLR-NEW… · läuft ab 14.3.2026, 16:30:00"],
      ["Lager", "TLR-OLD… · läuft ab 14.3.2026, 16:30:00"],
    ]);
    await userEvent.click(within(rows[1]).getByRole("button", { name: "Widerrufen" }));
    await userEvent.click(within(rows[1]).getByRole("button", { name: "Widerrufen" }));
    expect(revoked).toEqual(["old", "old"]);
    expect(document.querySelectorAll(".modal .member-row")).toHaveLength(2);
  });
});
