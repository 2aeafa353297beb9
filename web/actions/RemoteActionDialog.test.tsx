import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi, type Mock } from "vitest";
import type { Device, RemoteActionRequest, Workspace } from "../api/records";
import { deferred } from "../app/kit/testing/deferred";
import { collectUnhandledRejections } from "../app/kit/testing/unhandledRejections";
import { device } from "../app/kit/testing/workspaceFixture";
import { RemoteActionsPage } from "./RemoteActionsPage";

// The request dialog as its users meet it: opened from the actions page, which holds its inputs.

const user1 = { id: "user-1" } as Workspace["user"];
const twoDevices = [device("dev-1", "org-1"), device("dev-2", "org-1")];

function renderPage(
  onCreate: (request: RemoteActionRequest) => Promise<unknown> = vi.fn(async () => undefined),
  devices: Device[] = twoDevices,
) {
  const page = (list: Device[]) => (
    <RemoteActionsPage
      workspace={{ remoteActions: [], devices: list, user: user1 }}
      onCreate={onCreate}
      onApprove={async () => undefined}
      onCancel={async () => undefined}
    />
  );
  const view = render(page(devices));
  return {
    user: userEvent.setup(),
    onCreate: onCreate as Mock<(request: RemoteActionRequest) => Promise<unknown>>,
    setDevices: (list: Device[]) => view.rerender(page(list)),
  };
}

const dialog = () => screen.getByRole("dialog", { name: "Aktion anfordern" });
const queryDialog = () => screen.queryByRole("dialog");
const field = (name: string) => within(dialog()).getByLabelText<HTMLInputElement>(name);
const actionChoice = () => within(dialog()).getByRole<HTMLSelectElement>("combobox", { name: "Aktion" });
const deviceChoice = () => within(dialog()).getByRole<HTMLSelectElement>("combobox", { name: "Gerät" });
const checkbox = () =>
  within(dialog()).queryByRole("checkbox", {
    name: "Ich habe Zielgerät, Auswirkung und Begründung geprüft.",
  });
const submitButton = () => dialog().querySelector<HTMLButtonElement>("button[type=submit]")!;

type User = ReturnType<typeof userEvent.setup>;

async function openDialog(user: User) {
  await user.click(screen.getByRole("button", { name: "Aktion anfordern" }));
  return dialog();
}

async function choose(user: User, type: string) {
  await user.selectOptions(actionChoice(), type);
}

async function typeInto(user: User, name: string, text: string) {
  await user.clear(field(name));
  if (text !== "") await user.type(field(name), text);
}

describe("RemoteActionDialog", () => {
  it("opens from the page with the catalogue, the devices and the note of the chosen action", async () => {
    const { user } = renderPage();
    expect(queryDialog()).toBeNull();
    const modal = await openDialog(user);
    expect(modal).toHaveClass("modal", "action-modal");
    expect(modal).toHaveAttribute("aria-modal", "true");
    expect(modal.parentElement).toHaveClass("modal-backdrop");
    expect(modal.querySelector(".eyebrow")).toHaveTextContent("Kontrollierte Ausführung");
    expect(Array.from(actionChoice().options).map((option) => option.text)).toEqual([
      "Diagnose anfordern",
      "Konfiguration aktualisieren",
      "Dienst neu starten",
      "Prozess beenden",
      "Agent neu starten",
    ]);
    expect(actionChoice().value).toBe("diagnostics.collect");
    expect(Array.from(deviceChoice().options).map((option) => option.text)).toEqual([
      "Gerät dev-1 · dev-1.local",
      "Gerät dev-2 · dev-2.local",
    ]);
    expect(deviceChoice().value).toBe("dev-1");
    expect(field("Begründung")).toHaveAttribute("placeholder", "Warum ist diese Aktion jetzt erforderlich?");
  });

  it.each([
    [
      "diagnostics.collect",
      "low",
      "Niedrig",
      "Sichere Systemübersicht für die Fehleranalyse erfassen",
      false,
    ],
    ["configuration.refresh", "low", "Niedrig", "Module und Einstellungen erneut vom Server laden", false],
    [
      "service.restart",
      "elevated",
      "Erhöht",
      "Einen genau benannten Systemdienst kontrolliert neu starten",
      true,
    ],
    ["process.terminate", "critical", "Kritisch", "Einen Prozess über seine Kennung beenden", true],
    ["agent.restart", "elevated", "Erhöht", "Den Tessaline-Agenten sauber beenden und neu starten", true],
  ])("%s: %s risk note, parameters and confirmation", async (type, risk, label, detail, confirm) => {
    const { user } = renderPage();
    await openDialog(user);
    await choose(user, type);
    const note = dialog().querySelector(".action-risk-note")!;
    expect(note).toHaveClass(`risk-note-${risk}`);
    expect(note.querySelector("strong")).toHaveTextContent(label);
    expect(note.querySelector("span")).toHaveTextContent(
      confirm ? `${detail} · Eine zweite berechtigte Person muss zustimmen.` : detail,
    );
    expect(within(dialog()).queryByLabelText("Dienstname") !== null).toBe(type === "service.restart");
    expect(within(dialog()).queryByLabelText("Prozess-ID") !== null).toBe(type === "process.terminate");
    expect(within(dialog()).queryByLabelText("Signal") !== null).toBe(type === "process.terminate");
    expect(checkbox() !== null).toBe(confirm);
    expect(submitButton()).toHaveTextContent(confirm ? "Zur Freigabe senden" : "Sicher ausführen");
  });

  it.each(["diagnostics.collect", "configuration.refresh"])(
    "sends %s with empty parameters, the trimmed reason and no confirmation",
    async (type) => {
      const { user, onCreate } = renderPage();
      await openDialog(user);
      await choose(user, type);
      await user.selectOptions(deviceChoice(), "dev-2");
      await typeInto(user, "Begründung", "  Analyse der Warnung \n");
      await user.click(submitButton());
      expect(onCreate.mock.calls).toEqual([
        [{ device_id: "dev-2", action_type: type, parameters: {}, reason: "Analyse der Warnung" }],
      ]);
      expect(Object.keys(onCreate.mock.calls[0][0])).not.toContain("confirmation");
    },
  );

  it.each([
    ["service.restart", { service_name: "nginx.service" }],
    ["process.terminate", { pid: 4711, signal: "KILL" }],
    ["agent.restart", {}],
  ])("holds %s back until the checkbox is ticked, then sends CONFIRM", async (type, parameters) => {
    const { user, onCreate } = renderPage();
    await openDialog(user);
    await choose(user, type);
    if (type === "service.restart") await typeInto(user, "Dienstname", "nginx.service");
    if (type === "process.terminate") {
      await typeInto(user, "Prozess-ID", "4711");
      await user.selectOptions(field("Signal"), "KILL");
      expect(
        Array.from((field("Signal") as unknown as HTMLSelectElement).options).map((o) => o.text),
      ).toEqual(["Schonend beenden", "Sofort beenden"]);
    }
    await typeInto(user, "Begründung", "Dienst hängt seit einer Stunde");
    expect(submitButton()).toBeDisabled();
    // Enter in a field submits nothing either while the confirmation is missing.
    fireEvent.submit(submitButton().form!);
    expect(onCreate).not.toHaveBeenCalled();
    await user.click(checkbox()!);
    expect(submitButton()).toBeEnabled();
    await user.click(submitButton());
    expect(onCreate.mock.calls).toEqual([
      [
        {
          device_id: "dev-1",
          action_type: type,
          parameters,
          reason: "Dienst hängt seit einer Stunde",
          confirmation: "CONFIRM",
        },
      ],
    ]);
  });

  it("sends only the chosen type's parameters and unticks the confirmation on every type change", async () => {
    const { user, onCreate } = renderPage();
    await openDialog(user);
    await choose(user, "process.terminate");
    await typeInto(user, "Prozess-ID", "4711");
    await user.click(checkbox()!);
    expect(checkbox()).toBeChecked();
    await choose(user, "agent.restart");
    expect(checkbox()).not.toBeChecked();
    await user.click(checkbox()!);
    await choose(user, "diagnostics.collect");
    expect(checkbox()).toBeNull();
    await choose(user, "process.terminate");
    expect(checkbox()).not.toBeChecked();
    expect(field("Prozess-ID")).toHaveValue(4711);

    await choose(user, "diagnostics.collect");
    await typeInto(user, "Begründung", "Diagnose statt Abbruch");
    await user.click(submitButton());
    expect(onCreate.mock.calls).toEqual([
      [
        {
          device_id: "dev-1",
          action_type: "diagnostics.collect",
          parameters: {},
          reason: "Diagnose statt Abbruch",
        },
      ],
    ]);
  });

  it.each([
    ["1", null],
    ["4194305", null],
    ["2.5", null],
    ["2", 2],
    ["4194304", 4194304],
  ])("process id %s is sent as %j", async (typed, pid) => {
    const { user, onCreate } = renderPage();
    await openDialog(user);
    await choose(user, "process.terminate");
    await typeInto(user, "Prozess-ID", typed);
    await typeInto(user, "Begründung", "Export hängt");
    await user.click(checkbox()!);
    await user.click(submitButton());
    if (pid === null) {
      expect(field("Prozess-ID")).toBeInvalid();
      expect(onCreate).not.toHaveBeenCalled();
      expect(dialog()).toBeInTheDocument();
    } else {
      expect(onCreate.mock.calls[0][0].parameters).toStrictEqual({ pid, signal: "TERM" });
    }
  });

  it.each([
    ["nginx service", false],
    ["etc/passwd", false],
    ["dienstä", false],
    ["-x", false],
    ["--force", false],
    ["nginx.service", true],
    ["user@1000.service", true],
    ["a_b:c-d", true],
  ])("service name %j accepted: %s", async (name, accepted) => {
    const { user, onCreate } = renderPage();
    await openDialog(user);
    await choose(user, "service.restart");
    await typeInto(user, "Dienstname", name);
    await typeInto(user, "Begründung", "Dienst hängt");
    await user.click(checkbox()!);
    await user.click(submitButton());
    if (accepted) {
      expect(onCreate.mock.calls[0][0].parameters).toStrictEqual({ service_name: name });
    } else {
      expect(field("Dienstname")).toBeInvalid();
      expect(onCreate).not.toHaveBeenCalled();
    }
  });

  it("takes at most 128 characters of a service name", async () => {
    const { user } = renderPage();
    await openDialog(user);
    await choose(user, "service.restart");
    await user.type(field("Dienstname"), "s".repeat(129));
    expect(field("Dienstname").value).toHaveLength(128);
    expect(field("Dienstname")).toBeValid();
  });

  const reasonField = () => field("Begründung") as unknown as HTMLTextAreaElement;

  it("counts the reason's length as typed, between 5 and 500 characters", async () => {
    const { user } = renderPage();
    await openDialog(user);
    expect(reasonField()).toHaveAttribute("minlength", "5");
    expect(reasonField()).toHaveAttribute("maxlength", "500");
    expect(reasonField()).toBeRequired();
  });

  // The field's own length rules leave their hints to the webview (see the browser suites); the
  // client's own message is for a reason without anything visible in it, and nothing is sent.
  it.each([
    ["", "no reason", false],
    ["abcd", "four characters", false],
    ["     ", "five blanks", true],
    ["\u200b".repeat(5), "five zero-width spaces", true],
    [" \n\t\u2060 ", "blanks and a word joiner", true],
  ])("refuses %j (%s), with the client's own message: %s", async (reason, _case, own) => {
    const { user, onCreate } = renderPage();
    await openDialog(user);
    await typeInto(user, "Begründung", reason);
    await user.click(submitButton());
    expect(onCreate).not.toHaveBeenCalled();
    expect(queryDialog()).not.toBeNull();
    const message = "Die Begründung braucht mindestens ein sichtbares Zeichen.";
    if (own) expect(reasonField().validationMessage).toBe(message);
    else expect(reasonField().validationMessage).not.toBe(message);
  });

  const england = "\u{1f3f4}\u{e0067}\u{e0062}\u{e0065}\u{e006e}\u{e0067}\u{e007f}";
  it.each([
    ["five characters with blanks at the ends", "  ab ", "ab"],
    ["a flag of England at the end", `Wartung ${england}`, `Wartung ${england}`],
    ["a flag of England and a blank at the end", `Wartung ${england} `, `Wartung ${england}`],
  ])("accepts %s and sends it trimmed", async (_case, typed, sent) => {
    const { user, onCreate } = renderPage();
    await openDialog(user);
    await user.click(field("Begründung"));
    await user.paste(typed);
    expect(field("Begründung")).toHaveValue(typed);
    expect(field("Begründung")).toBeValid();
    await user.click(submitButton());
    expect(onCreate.mock.calls[0][0].reason).toBe(sent);
  });

  it.each([
    ["501 characters typed", "typed", "x".repeat(501), "x".repeat(500), "x".repeat(500)],
    [
      "a blank and 500 characters pasted",
      "pasted",
      " " + "y".repeat(500),
      " " + "y".repeat(499),
      "y".repeat(499),
    ],
  ])("holds the first 500 of %s and sends them", async (_case, how, given, held, sent) => {
    const { user, onCreate } = renderPage();
    await openDialog(user);
    await user.click(field("Begründung"));
    if (how === "typed") await user.keyboard(given);
    else await user.paste(given);
    expect(field("Begründung")).toHaveValue(held);
    expect(field("Begründung")).toBeValid();
    await user.click(submitButton());
    expect(onCreate.mock.calls[0][0].reason).toBe(sent);
  });

  it("keeps every input when it is closed and reopened", async () => {
    const { user } = renderPage();
    await openDialog(user);
    await choose(user, "process.terminate");
    await user.selectOptions(deviceChoice(), "dev-2");
    await typeInto(user, "Prozess-ID", "4711");
    await user.selectOptions(field("Signal"), "KILL");
    await typeInto(user, "Begründung", "Export hängt");
    await user.click(checkbox()!);
    for (const close of ["Schließen", "Abbrechen"]) {
      await user.click(within(dialog()).getByRole("button", { name: close }));
      expect(queryDialog()).toBeNull();
      // Closed, it holds nothing of the page behind it.
      expect(document.querySelector("[inert]")).toBeNull();
      await openDialog(user);
      expect(actionChoice().value).toBe("process.terminate");
      expect(deviceChoice().value).toBe("dev-2");
      expect(field("Prozess-ID")).toHaveValue(4711);
      expect(field("Signal")).toHaveValue("KILL");
      expect(field("Begründung")).toHaveValue("Export hängt");
      expect(checkbox()).toBeChecked();
    }
  });

  it("shows its busy state, then closes and clears the texts but keeps the choices after success", async () => {
    const pending = deferred<void>();
    const { user, onCreate } = renderPage(vi.fn(() => pending.promise));
    await openDialog(user);
    await choose(user, "process.terminate");
    await user.selectOptions(deviceChoice(), "dev-2");
    await typeInto(user, "Prozess-ID", "4711");
    await user.selectOptions(field("Signal"), "KILL");
    await typeInto(user, "Begründung", "Export hängt");
    await user.click(checkbox()!);
    await user.click(submitButton());
    expect(submitButton()).toBeDisabled();
    expect(submitButton()).toHaveTextContent("Wird angefordert …");
    expect(submitButton().querySelector("svg")).toHaveClass("spin");
    // No second request while the first one runs, even through the form itself.
    fireEvent.submit(submitButton().form!);
    expect(onCreate).toHaveBeenCalledTimes(1);
    expect(within(dialog()).getByRole("button", { name: "Abbrechen" })).toBeEnabled();

    await act(async () => pending.resolve());
    expect(queryDialog()).toBeNull();
    await openDialog(user);
    expect(actionChoice().value).toBe("process.terminate");
    expect(deviceChoice().value).toBe("dev-2");
    expect(field("Signal")).toHaveValue("KILL");
    expect(field("Prozess-ID")).toHaveValue(null);
    expect(field("Begründung")).toHaveValue("");
    expect(checkbox()).not.toBeChecked();
    expect(submitButton()).toHaveTextContent("Zur Freigabe senden");
  });

  it("stays open with every input after a failure, and stays closed when it was closed meanwhile", async () => {
    let attempt = deferred<void>();
    // A plain function: a mock would watch the promise and so handle its rejection.
    const onCreate = () => attempt.promise;
    const { user } = renderPage(onCreate);
    const caught = await collectUnhandledRejections(async () => {
      await openDialog(user);
      await choose(user, "service.restart");
      await typeInto(user, "Dienstname", "nginx.service");
      await typeInto(user, "Begründung", "Dienst hängt");
      await user.click(checkbox()!);
      await user.click(submitButton());
      await act(async () => attempt.reject(new Error("Das Gerät ist nicht erreichbar.")));
      expect(dialog()).toBeInTheDocument();
      expect(field("Dienstname")).toHaveValue("nginx.service");
      expect(field("Begründung")).toHaveValue("Dienst hängt");
      expect(checkbox()).toBeChecked();
      expect(submitButton()).toBeEnabled();
      expect(submitButton()).toHaveTextContent("Zur Freigabe senden");
      expect(screen.queryByRole("alert")).toBeNull();

      attempt = deferred<void>();
      await user.click(submitButton());
      await user.click(within(dialog()).getByRole("button", { name: "Schließen" }));
      await act(async () => attempt.reject(new Error("offline")));
      expect(queryDialog()).toBeNull();
      await openDialog(user);
      expect(field("Dienstname")).toHaveValue("nginx.service");
      expect(field("Begründung")).toHaveValue("Dienst hängt");
    });
    // The dialog shows nothing for a failure, and nothing surfaces as an unhandled rejection either.
    expect(caught).toEqual([]);
  });

  it("clears the texts when a request started before closing succeeds", async () => {
    const pending = deferred<void>();
    const { user } = renderPage(() => pending.promise);
    await openDialog(user);
    await typeInto(user, "Begründung", "Diagnose erfassen");
    await user.click(submitButton());
    await user.click(within(dialog()).getByRole("button", { name: "Schließen" }));
    await act(async () => pending.resolve());
    await openDialog(user);
    expect(field("Begründung")).toHaveValue("");
    expect(submitButton()).toBeEnabled();
  });

  it("falls back to the first device when the chosen one is gone, and cannot be sent without devices", async () => {
    const { user, onCreate, setDevices } = renderPage();
    await openDialog(user);
    await user.selectOptions(deviceChoice(), "dev-2");
    setDevices([device("dev-7", "org-2"), device("dev-8", "org-2")]);
    expect(deviceChoice().value).toBe("dev-7");
    await typeInto(user, "Begründung", "Nach dem Wechsel");
    await user.click(submitButton());
    expect(onCreate.mock.calls[0][0].device_id).toBe("dev-7");

    setDevices([]);
    await openDialog(user);
    expect(deviceChoice().options).toHaveLength(0);
    expect(deviceChoice()).toBeInvalid();
    await typeInto(user, "Begründung", "Ohne Gerät");
    await user.click(submitButton());
    expect(onCreate).toHaveBeenCalledTimes(1);
  });

  it("starts without a device when the page opened on an empty organisation and takes the first one later", async () => {
    const { user, onCreate, setDevices } = renderPage(undefined, []);
    setDevices(twoDevices);
    await openDialog(user);
    expect(deviceChoice().value).toBe("dev-1");
    await typeInto(user, "Begründung", "Jetzt mit Gerät");
    await user.click(submitButton());
    expect(onCreate.mock.calls[0][0].device_id).toBe("dev-1");
  });

  it("describes the action field by its risk note, which speaks when another action changes it", async () => {
    const { user } = renderPage();
    await openDialog(user);
    const note = dialog().querySelector<HTMLElement>(".action-risk-note")!;
    expect(note).toHaveAttribute("aria-live", "polite");
    // (Without layout the test's reader joins the label and the text without a blank.)
    expect(actionChoice()).toHaveAccessibleDescription(
      /^Niedrig ?Sichere Systemübersicht für die Fehleranalyse erfassen$/,
    );
    await choose(user, "process.terminate");
    expect(actionChoice()).toHaveAccessibleDescription(
      /^Kritisch ?Einen Prozess über seine Kennung beenden · Eine zweite berechtigte Person muss zustimmen\.$/,
    );
  });

  it("does not close on a click on the backdrop", async () => {
    const { user } = renderPage();
    await openDialog(user);
    await user.click(dialog().parentElement!);
    expect(dialog()).toBeInTheDocument();
  });
});
