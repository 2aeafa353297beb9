import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { RemoteActionsPage } from "../actions/RemoteActionsPage";
import { OrganizationSettings } from "../admin/OrganizationSettings";
import { adminWorkspace, settingsHandlers } from "../admin/testing/adminFixture";
import { AlertsPage } from "../alerts/AlertsPage";
import { createDemoWorkspace } from "../demo";
import { DevicesPage } from "../devices/DevicesPage";
import { OverviewPage } from "../devices/OverviewPage";
import { RegistrationCodeDialog } from "../devices/RegistrationCodeDialog";
import { ReportsPage } from "../reports/ReportsPage";
import { sampleRegistrationCode } from "../api/testing/sampleRecords";

// What screen readers hear of the pages' grids: tables (or, for the dashboard's operable rows, a
// grid) whose every cell stands under its column's head, and buttons repeated on every row that are
// heard with the row they act on.

const workspace = createDemoWorkspace();
const none = async () => undefined;
type User = ReturnType<typeof userEvent.setup>;

/** The reports page of `shown`, its handlers doing nothing. */
const reportsOf = (shown: typeof workspace) => (
  <ReportsPage
    workspace={shown}
    onGenerate={none}
    onDownload={none}
    onCreateSchedule={none}
    onToggleSchedule={none}
  />
);
const devices = (
  <DevicesPage workspace={workspace} selectedId={workspace.devices[3].id} onSelect={() => undefined} />
);
const tab = (name: string) => async (user: User) =>
  user.click(within(screen.getByRole("navigation", { name: "Gerätedetails" })).getByRole("button", { name }));
const settings = (tabName: string) => ({
  view: <OrganizationSettings workspace={adminWorkspace()} {...settingsHandlers()} />,
  reach: async (user: User) =>
    user.click(
      within(screen.getByRole("navigation", { name: "Organisationsbereiche" })).getByRole("button", {
        name: tabName,
      }),
    ),
});

/** The cells of a table's rows, each under the head of its column (by place, as a reader pairs them). */
function readTable(table: HTMLElement): { heads: string[]; rows: Record<string, string>[] } {
  const [head, ...body] = within(table).getAllByRole("row");
  const heads = within(head)
    .queryAllByRole("columnheader")
    .map((cell) => cell.textContent ?? "");
  const rows = body.map((row) => {
    const cells = [...within(row).queryAllByRole("cell"), ...within(row).queryAllByRole("gridcell")].sort(
      (a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1),
    );
    return Object.fromEntries(
      cells.map((cell, index) => [heads[index] ?? `#${index}`, cell.textContent ?? ""]),
    );
  });
  return { heads, rows };
}

describe.each<
  [string, ReactNode, ((user: User) => Promise<void>) | undefined, string, string[], string, RegExp]
>([
  [
    "the alerts",
    <AlertsPage workspace={workspace} onAcknowledge={none} />,
    undefined,
    "Ereignisse",
    ["Priorität", "Ereignis", "Gerät", "Status", "Zuletzt"],
    "Status",
    /^(Offen|Bestätigt)$/,
  ],
  [
    "the remote actions",
    <RemoteActionsPage workspace={workspace} onCreate={none} onApprove={none} onCancel={none} />,
    undefined,
    "Aktionsverlauf",
    ["Aktion", "Gerät", "Risiko", "Status", "Angefordert"],
    "Risiko",
    /^(Niedrig|Erhöht|Kritisch)$/,
  ],
  [
    "the report history",
    reportsOf(workspace),
    undefined,
    "Berichtshistorie",
    ["Bericht", "Typ", "Zeitraum", "Erzeugt", "Größe"],
    "Größe",
    /^\d+ KB$/,
  ],
  [
    "the network interfaces",
    devices,
    tab("Netzwerk"),
    "Netzwerkschnittstellen",
    ["Schnittstelle", "Adresse", "Geschwindigkeit", "Empfangen gesamt", "Gesendet gesamt", "Status"],
    "Status",
    /^(Erfasst|Offline)$/,
  ],
  [
    "the processes",
    devices,
    tab("Prozesse"),
    "Laufende Prozesse",
    ["Name", "PID", "USER", "CPU", "MEMORY", "STATE"],
    "PID",
    /^\d+$/,
  ],
  [
    "the containers",
    devices,
    tab("Container & VMs"),
    "Container",
    ["Name", "IMAGE", "Status", "CPU", "MEMORY", "PORTS"],
    "IMAGE",
    /.+/,
  ],
])("the table of %s", (_what, view, reach, name, heads, column, value) => {
  it(`is the table "${name}" whose cells stand under their columns' heads`, async () => {
    render(view);
    await reach?.(userEvent.setup());
    const table = readTable(screen.getByRole("table", { name }));
    expect(table.heads).toEqual(heads);
    expect(table.rows.length).toBeGreaterThan(0);
    for (const row of table.rows) expect(row[column]).toMatch(value);
  });
});

describe("the dashboard's devices", () => {
  it("are a grid whose rows are the device buttons, each cell under its column's head", () => {
    render(
      <OverviewPage workspace={workspace} onOpenDevice={() => undefined} onOpenAlerts={() => undefined} />,
    );
    const grid = screen.getByRole("grid", { name: "Geräte" });
    const table = readTable(grid);
    expect(table.heads).toEqual(["Gerät", "Status", "CPU", "RAM", "Speicher"]);
    const [first] = table.rows;
    expect(first.Gerät).toContain(workspace.devices[0].name);
    expect(first.Status).toBe("Online");
    for (const figure of [first.CPU, first.RAM, first.Speicher]) expect(figure).toMatch(/^\d+ %$/);
    // Each row is still the button that opens its device.
    expect(within(grid).getAllByRole("row").slice(1)[0].tagName).toBe("BUTTON");
  });
});

describe("the lists without a head", () => {
  it.each([
    ["Mitglieder", "Mitglieder"],
    ["Einladungen", "Einladungen"],
  ])("the organisation's %s are a table of rows and cells", async (tabName, name) => {
    const { view, reach } = settings(tabName);
    render(view);
    await reach(userEvent.setup());
    const rows = within(screen.getByRole("table", { name })).getAllByRole("row");
    expect(rows.length).toBeGreaterThan(1);
    for (const row of rows) expect(within(row).getAllByRole("cell").length).toBeGreaterThanOrEqual(3);
  });

  it("the schedules are a table of rows and cells, also without any", () => {
    const { rerender } = render(reportsOf(workspace));
    const table = () => screen.getByRole("table", { name: "Automatische Berichte" });
    const [row] = within(table()).getAllByRole("row");
    expect(within(row).getAllByRole("cell")).toHaveLength(4);
    expect(within(row).getByRole("button", { pressed: true })).toBeInTheDocument();
    rerender(reportsOf({ ...workspace, reportSchedules: [] }));
    expect(within(table()).getByRole("cell")).toHaveTextContent("Noch kein Zeitplan eingerichtet.");
  });
});

/** A row's title: the text of its first strong element, and of the element `also` finds, when given. */
const titled =
  (also?: string) =>
  (row: HTMLElement): string =>
    [row.querySelector("strong"), also ? row.querySelector(also) : null]
      .filter((element) => element !== null)
      .map((element) => element.textContent ?? "")
      .join(" ");

describe("a button on every row", () => {
  const alerts = <AlertsPage workspace={workspace} onAcknowledge={none} />;
  const actions = (
    <RemoteActionsPage workspace={workspace} onCreate={none} onApprove={none} onCancel={none} />
  );
  const reports = reportsOf(workspace);
  const codes = (
    <RegistrationCodeDialog
      open
      registrationCodes={[
        sampleRegistrationCode({ id: "code-1", desired_device_name: "Kasse 1" }),
        sampleRegistrationCode({ id: "code-2", desired_device_name: "Kasse 2" }),
      ]}
      onClose={() => undefined}
    />
  );
  const invitations = settings("Einladungen");

  it.each<
    [string, ReactNode, ((user: User) => Promise<void>) | undefined, string, (row: HTMLElement) => string]
  >([
    ["Bestätigen", alerts, undefined, ".event-row", titled(".event-device")],
    ["Freigeben", actions, undefined, ".action-row", titled(".action-device")],
    ["Aktion abbrechen", actions, undefined, ".action-row", titled(".action-device")],
    ["Lokal speichern", reports, undefined, ".report-row", titled()],
    ["Über das Betriebssystem teilen", reports, undefined, ".report-row", titled()],
    ["Mitglied entfernen", settings("Mitglieder").view, undefined, ".member-row", titled()],
    ["Widerrufen", invitations.view, invitations.reach, ".member-row", titled()],
    ["Widerrufen", codes, undefined, ".member-row", titled()],
  ])("%s is heard with the row it acts on", async (name, view, reach, rowSelector, rowTitle) => {
    render(view);
    await reach?.(userEvent.setup());
    const buttons = screen.getAllByRole("button", { name });
    expect(buttons.length).toBeGreaterThan(0);
    const descriptions = buttons.map((button) => rowTitle(button.closest<HTMLElement>(rowSelector)!));
    buttons.forEach((button, index) => expect(button).toHaveAccessibleDescription(descriptions[index]));
    expect(new Set(descriptions).size).toBe(buttons.length);
  });
});
