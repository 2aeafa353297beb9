import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { RemoteAction, Workspace } from "../api/records";
import { fakeViewport } from "../app/kit/testing/fakeViewport";
import { collectUnhandledRejections } from "../app/kit/testing/unhandledRejections";
import { device, remoteAction } from "../app/kit/testing/workspaceFixture";
import { RemoteActionsPage, type RemoteActionsPageProps } from "./RemoteActionsPage";

type PageWorkspace = RemoteActionsPageProps["workspace"];

let nextId = 0;
function action(overrides: Partial<RemoteAction> = {}): RemoteAction {
  nextId += 1;
  return { ...remoteAction(`act-${nextId}`, "org-1"), created_at: new Date().toISOString(), ...overrides };
}

const user1 = { id: "user-1" } as Workspace["user"];
const devices = [device("dev-1", "org-1"), device("dev-2", "org-1")];

function workspaceWith(remoteActions: RemoteAction[]): PageWorkspace {
  return { remoteActions, devices, user: user1 };
}

function renderPage(
  workspace: PageWorkspace,
  handlers: Partial<Omit<RemoteActionsPageProps, "workspace">> = {},
) {
  const mocks = {
    onCreate: vi.fn(async () => undefined),
    onApprove: vi.fn(async () => undefined),
    onCancel: vi.fn(async () => undefined),
  };
  const view = render(<RemoteActionsPage workspace={workspace} {...mocks} {...handlers} />);
  return { ...view, ...mocks, user: userEvent.setup() };
}

const bodyRows = () => Array.from(document.querySelectorAll<HTMLElement>(".action-row:not(.action-head)"));
const rowOf = (reason: string) => bodyRows().find((row) => row.textContent?.includes(reason))!;
const reasons = () => bodyRows().map((row) => row.querySelector(".action-name small")?.textContent);

function figures() {
  return Array.from(document.querySelectorAll(".action-stats article")).map((card) => [
    card.querySelector("strong")?.textContent,
    card.querySelector("small")?.textContent,
  ]);
}

describe("RemoteActionsPage", () => {
  it("shows its header, zero figures and the empty block under every filter without actions", async () => {
    const { user } = renderPage(workspaceWith([]));
    expect(screen.getByRole("heading", { level: 1, name: "Aktionen" })).toBeInTheDocument();
    expect(document.querySelector(".page-header .eyebrow")).toHaveTextContent("Sichere Fernverwaltung");
    expect(screen.getByRole("button", { name: "Aktion anfordern" })).toBeEnabled();
    expect(figures()).toEqual([
      ["0", "Warten auf zweite Freigabe"],
      ["0", "Geplant oder in Ausführung"],
      ["0", "Erfolgreich abgeschlossen"],
      ["5 Min.", "Standard-Gültigkeitsfenster"],
    ]);
    expect(screen.getByRole("button", { name: "Alle" })).toHaveClass("active");
    for (const filter of ["Alle", "Aktiv", "Freigaben", "Abgeschlossen"]) {
      await user.click(screen.getByRole("button", { name: filter }));
      expect(document.querySelectorAll(".action-row")).toHaveLength(1);
      expect(document.querySelector(".action-empty")).toHaveTextContent(
        "Keine passenden AktionenFür diesen Filter liegen keine Einträge vor.",
      );
    }
  });

  it("counts over every action, whatever the filter, and fills each row's cells", async () => {
    const actions = [
      action({ status: "pending_approval", reason: "Wartend", requested_by_user_id: "user-1" }),
      action({ status: "queued", reason: "Eingeplant", action_type: "agent.restart" }),
      action({ status: "running", reason: "Läuft" }),
      action({
        status: "succeeded",
        reason: "Erledigt",
        action_type: "diagnostics.collect",
        risk_level: "low",
        device_id: "dev-2",
      }),
      action({ status: "failed", reason: "Fehler", error_message: "Das Gerät war nicht erreichbar." }),
      action({ status: "canceled", reason: "Abgebrochen", error_message: "" }),
    ];
    const { user } = renderPage(workspaceWith(actions));
    await user.click(screen.getByRole("button", { name: "Abgeschlossen" }));
    expect(figures().map(([figure]) => figure)).toEqual(["1", "2", "1", "5 Min."]);

    await user.click(screen.getByRole("button", { name: "Alle" }));
    const cells = (reason: string) =>
      Array.from(rowOf(reason).children).map((cell) => (cell as HTMLElement).textContent);
    expect(cells("Wartend")).toEqual([
      "Dienst neu startenWartend",
      "Gerät dev-1dev-1.local",
      "Erhöht",
      "Freigabe ausstehend",
      "Gerade eben",
      "Freigeben",
    ]);
    expect(cells("Erledigt").slice(0, 4)).toEqual([
      "Diagnose anfordernErledigt",
      "Gerät dev-2dev-2.local",
      "Niedrig",
      "Erfolgreich",
    ]);
    expect(rowOf("Wartend").querySelector(".risk-badge")).toHaveClass("risk-elevated");
    expect(rowOf("Wartend").querySelector(".action-status")).toHaveClass("status-pending_approval");
    expect(rowOf("Fehler").querySelector(".action-status + small")).toHaveTextContent(
      "Das Gerät war nicht erreichbar.",
    );
    expect(rowOf("Abgebrochen").querySelector(".action-status + small")).toBeNull();
    expect(rowOf("Erledigt").querySelector(".action-name i svg")).not.toBeNull();
  });

  it("groups the rows by the filter, keeping the workspace's order", async () => {
    const statuses = ["expired", "pending_approval", "delivered", "rejected", "queued", "paused"];
    const { user } = renderPage(
      workspaceWith(statuses.map((status) => action({ status, reason: status } as Partial<RemoteAction>))),
    );
    const listed: Record<string, (string | null | undefined)[]> = {};
    for (const filter of ["Alle", "Aktiv", "Freigaben", "Abgeschlossen"]) {
      await user.click(screen.getByRole("button", { name: filter }));
      expect(screen.getByRole("button", { name: filter })).toHaveClass("active");
      listed[filter] = reasons();
    }
    expect(listed).toEqual({
      Alle: statuses,
      Aktiv: ["delivered", "queued"],
      Freigaben: ["pending_approval"],
      Abgeschlossen: ["expired", "rejected"],
    });
  });

  it("shows the fallbacks for records it cannot resolve", () => {
    const records = [
      action({ reason: "Fremder Typ", action_type: "shell.exec" as never, risk_level: "critical" }),
      action({ reason: "Ohne Gerät", device_id: "dev-gone" }),
      action({ reason: "Fremder Status", status: "paused" as never, risk_level: "extreme" as never }),
    ];
    renderPage(workspaceWith(records));

    const unknownType = rowOf("Fremder Typ");
    expect(unknownType.querySelector(".action-name strong")).toHaveTextContent("Diagnose anfordern");
    expect(unknownType.querySelector(".risk-badge")).toHaveClass("risk-critical");
    expect(unknownType.querySelector(".risk-badge")).toHaveTextContent("Kritisch");

    const noDevice = rowOf("Ohne Gerät");
    expect(noDevice.querySelector(".action-device")).toHaveTextContent("Unbekanntes Gerät");
    expect(noDevice.children[1].querySelector("small")).toHaveTextContent("dev-gone");

    const unknownStatus = rowOf("Fremder Status");
    const status = unknownStatus.querySelector(".action-status")!;
    expect(status).toHaveClass("status-paused");
    expect(status).toHaveTextContent(/^$/);
    const risk = unknownStatus.querySelector(".risk-badge")!;
    expect(risk).toHaveClass("risk-extreme");
    expect(risk).toHaveTextContent(/^$/);
    expect(unknownStatus.querySelectorAll("button")).toHaveLength(0);
  });

  it("stays up on malformed records from the backend", () => {
    const malformed = [
      null,
      action({ reason: { text: "kein Text" } as never, error_message: 42 as never, created_at: 7 as never }),
      action({
        reason: "Ohne Antragsteller",
        requested_by_user_id: undefined as never,
        device_id: null as never,
      }),
    ] as unknown as RemoteAction[];
    renderPage({ remoteActions: malformed, devices, user: undefined as never });
    expect(bodyRows()).toHaveLength(2);
    expect(bodyRows()[0].children[4]).toHaveTextContent("—");
    expect(bodyRows()[0].querySelector(".action-status + small")).toHaveTextContent("42");
    // Without requester and without user id the request is nobody's own: the backend decides.
    const orphan = rowOf("Ohne Antragsteller");
    expect(within(orphan).getByRole("button", { name: "Freigeben" })).toBeEnabled();
    expect(orphan.querySelector(".action-device")).toHaveTextContent("Unbekanntes Gerät");
  });

  it("holds pending actions to the four-eyes rule and offers cancellation while possible", async () => {
    const own = action({ reason: "Eigene", requested_by_user_id: "user-1" });
    const other = action({ reason: "Fremde", requested_by_user_id: "user-2" });
    const queued = action({ reason: "Geplant", status: "queued" });
    const delivered = action({ reason: "Zugestellt", status: "delivered" });
    const running = action({ reason: "Läuft", status: "running" });
    const { user, onApprove, onCancel } = renderPage(workspaceWith([own, other, queued, delivered, running]));

    const approveOwn = within(rowOf("Eigene")).getByRole("button", { name: "Freigeben" });
    expect(approveOwn).toBeDisabled();
    expect(approveOwn).toHaveAttribute("title", "Eine zweite Person muss freigeben");
    const approveOther = within(rowOf("Fremde")).getByRole("button", { name: "Freigeben" });
    expect(approveOther).toBeEnabled();
    expect(approveOther).toHaveAttribute("title", "Prüfen und freigeben");
    for (const reason of ["Eigene", "Fremde", "Geplant"]) {
      const cancel = within(rowOf(reason)).getByRole("button", { name: "Aktion abbrechen" });
      expect(cancel).toHaveAttribute("title", "Aktion abbrechen");
      expect(cancel).toHaveTextContent(/^$/);
    }
    expect(within(rowOf("Geplant")).queryByRole("button", { name: "Freigeben" })).toBeNull();
    expect(rowOf("Zugestellt").querySelectorAll("button")).toHaveLength(0);
    expect(rowOf("Läuft").querySelectorAll("button")).toHaveLength(0);

    await user.click(approveOwn);
    expect(onApprove).not.toHaveBeenCalled();
    await user.click(approveOther);
    await user.click(approveOther);
    expect(onApprove.mock.calls).toEqual([[other], [other]]);
    await user.click(within(rowOf("Geplant")).getByRole("button", { name: "Aktion abbrechen" }));
    expect(onCancel.mock.calls).toEqual([[queued]]);
  });

  it("leaves the row as it was and shows nothing when an approval fails", async () => {
    const failure = new Error("Eine zweite Person muss die Aktion freigeben.");
    const pending = action({ reason: "Wartend", requested_by_user_id: "user-2" });
    const { user, container } = renderPage(workspaceWith([pending]), {
      // A plain function: a mock would watch the promise and so handle its rejection.
      onApprove: () => Promise.reject(failure),
    });
    const before = container.innerHTML;
    const caught = await collectUnhandledRejections(async () => {
      await user.click(screen.getByRole("button", { name: "Freigeben" }));
    });
    // Handled by the page: nothing surfaces as an unhandled rejection either.
    expect(caught).toEqual([]);
    expect(container.innerHTML).toBe(before);
    expect(screen.getByRole("button", { name: "Freigeben" })).toBeEnabled();
  });

  it("moves an approved action from Freigaben to Aktiv and keeps its filter across new workspaces", async () => {
    const pending = action({ reason: "Wartend", requested_by_user_id: "user-2" });
    function Harness() {
      const [workspace, setWorkspace] = useState(workspaceWith([pending]));
      return (
        <RemoteActionsPage
          workspace={workspace}
          onCreate={async () => undefined}
          onApprove={async (approved) => {
            setWorkspace((current) => ({
              ...current,
              remoteActions: current.remoteActions.map((entry) =>
                entry.id === approved.id ? { ...entry, status: "queued" } : entry,
              ),
            }));
          }}
          onCancel={async () => undefined}
        />
      );
    }
    render(<Harness />);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Freigaben" }));
    expect(reasons()).toEqual(["Wartend"]);
    expect(
      figures()
        .slice(0, 2)
        .map(([figure]) => figure),
    ).toEqual(["1", "0"]);
    await act(async () => user.click(screen.getByRole("button", { name: "Freigeben" })));
    expect(screen.getByRole("button", { name: "Freigaben" })).toHaveClass("active");
    expect(document.querySelector(".action-empty")).not.toBeNull();
    expect(
      figures()
        .slice(0, 2)
        .map(([figure]) => figure),
    ).toEqual(["0", "1"]);
    await user.click(screen.getByRole("button", { name: "Aktiv" }));
    expect(reasons()).toEqual(["Wartend"]);
    expect(
      within(rowOf("Wartend"))
        .getAllByRole("button")
        .map((button) => button.getAttribute("title")),
    ).toEqual(["Aktion abbrechen"]);
  });
});

describe("a long action history", () => {
  it("draws the rows in view of 4,000 actions and approves the row clicked after scrolling", async () => {
    const view = fakeViewport(660);
    const many = Array.from({ length: 4000 }, (_, index) =>
      action({
        reason: `Wartung ${index}`,
        status: "pending_approval",
        requested_by_user_id: "user-2",
        device_id: index % 2 ? "dev-1" : "dev-2",
      }),
    );
    const onApprove = vi.fn(async () => undefined);
    render(
      view.wrap(
        <RemoteActionsPage
          workspace={workspaceWith(many)}
          onCreate={vi.fn(async () => undefined)}
          onApprove={onApprove}
          onCancel={vi.fn(async () => undefined)}
        />,
      ),
    );
    expect(reasons()[0]).toBe("Wartung 0");
    expect(bodyRows().length).toBeLessThan(40);
    view.scrollTo(3000 * 66);
    expect(reasons()).toContain("Wartung 3004");
    expect(reasons()).not.toContain("Wartung 0");
    await userEvent.click(within(rowOf("Wartung 3004")).getByRole("button", { name: /Freigeben/ }));
    expect(onApprove).toHaveBeenCalledWith(many[3004]);
  });
});
