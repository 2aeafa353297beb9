import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi, type Mock } from "vitest";
import type { Report, Workspace } from "../api/records";
import { sampleReport } from "../api/testing/sampleRecords";
import { deferred } from "../app/kit/testing/deferred";
import { fakeViewport, spacerHeights } from "../app/kit/testing/fakeViewport";
import { schedule, workspaceOf } from "../app/kit/testing/workspaceFixture";
import { createDemoWorkspace } from "../demo/workspace";
import { ReportsPage, type ReportsPageProps } from "./ReportsPage";
import { formatDateTime } from "./reportFormatting";

function report(id: string, overrides: Partial<Report> = {}): Report {
  return sampleReport({
    id,
    created_by_user_id: "user-1",
    title: `Bericht ${id}`,
    starts_at: new Date(2026, 1, 22, 9, 0).toISOString(),
    ends_at: new Date(2026, 2, 1, 9, 0).toISOString(),
    file_name: `bericht-${id}.pdf`,
    file_size: 2048,
    generated_at: new Date(2026, 2, 1, 9, 5).toISOString(),
    expires_at: new Date(2027, 2, 1).toISOString(),
    created_at: new Date(2026, 2, 1, 9, 0).toISOString(),
    updated_at: new Date(2026, 2, 1, 9, 5).toISOString(),
    ...overrides,
  });
}

type Handler<K extends keyof ReportsPageProps> = Mock<
  Extract<ReportsPageProps[K], (...args: never[]) => unknown>
>;

interface Handlers {
  onGenerate: Handler<"onGenerate">;
  onDownload: Handler<"onDownload">;
  onCreateSchedule: Handler<"onCreateSchedule">;
  onToggleSchedule: Handler<"onToggleSchedule">;
}

function renderPage(
  workspace: Pick<Workspace, "reports" | "reportSchedules" | "devices">,
  props: Partial<Handlers> = {},
) {
  const handlers: Handlers = {
    onGenerate: vi.fn(async () => undefined),
    onDownload: vi.fn(async () => undefined),
    onCreateSchedule: vi.fn(async () => undefined),
    onToggleSchedule: vi.fn(async () => undefined),
    ...props,
  };
  render(<ReportsPage workspace={workspace} {...handlers} />);
  return { ...handlers, user: userEvent.setup() };
}

function figure(label: string): string | null | undefined {
  return screen.getByText(label).closest("article")?.querySelector("strong")?.textContent;
}

function historyRows(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(".report-row:not(.report-head)"));
}

const cells = (row: HTMLElement) => Array.from(row.children).map((cell) => cell.textContent);
const dialog = (name: string) => screen.getByRole("dialog", { name });

describe("figures, history and schedules", () => {
  it("shows the demo workspace's reports with their sizes, dates and kinds", () => {
    const demo = createDemoWorkspace();
    renderPage(demo);
    expect(screen.getByRole("heading", { level: 1, name: "Berichte" })).toBeInTheDocument();
    expect(figure("Berichte gesamt")).toBe("2");
    expect(figure("Erfolgreich erzeugt")).toBe("2");
    expect(figure("Aktive Zeitpläne")).toBe("1");
    expect(figure("Gespeicherte PDFs")).toBe("304 KB");

    const head = document.querySelector<HTMLElement>(".report-head")!;
    expect(cells(head)).toEqual(["Bericht", "Typ", "Zeitraum", "Erzeugt", "Größe", ""]);
    const rows = historyRows();
    expect(rows).toHaveLength(2);
    const [first, second] = rows.map(cells);
    expect(first[0]).toBe("Mac Studio – Wochenberichtmac-studio-wochenbericht.pdf");
    expect(first[1]).toBe("Gerätebericht");
    expect(first[2]).toMatch(/^\d\d\.\d\d\.\d\d – \d\d\.\d\d\.\d\d$/);
    expect(first[3]).toMatch(/^\d\d\.\d\d\., \d\d:\d\d$/);
    expect([first[4], second[4]]).toEqual(["180 KB", "124 KB"]);
    expect(rows[1].querySelector(".report-kind")).toHaveClass("report-kind", "report-events");
    expect(second[1]).toBe("Ereignisbericht");
  });

  it("writes the period and generation time in the German short forms", () => {
    renderPage({ ...workspaceOf(), reports: [report("r1")] });
    const [row] = historyRows().map(cells);
    expect(row.slice(2, 5)).toEqual(["22.02.26 – 01.03.26", "01.03., 09:05", "2 KB"]);
  });

  it.each([
    ["queued", "Wartet"],
    ["generating", "Wird erzeugt"],
    ["failed", "Fehlgeschlagen"],
  ] as const)("a %s report shows its status, no size and disabled buttons", (status, label) => {
    const pending = report("r2", { status, generated_at: null, file_size: null });
    renderPage({ ...workspaceOf(), reports: [pending, report("r1", { file_size: 1_048_575 })] });
    const [row, done] = historyRows();
    expect(cells(row).slice(3, 5)).toEqual([label, "—"]);
    for (const name of ["Lokal speichern", "Über das Betriebssystem teilen"]) {
      expect(within(row).getByRole("button", { name })).toBeDisabled();
      expect(within(row).getByRole("button", { name })).toHaveAttribute("title", name);
      expect(within(done).getByRole("button", { name })).toBeEnabled();
    }
    expect(figure("Berichte gesamt")).toBe("2");
    expect(figure("Erfolgreich erzeugt")).toBe("1");
    expect(figure("Gespeicherte PDFs")).toBe("1024 KB");
  });

  it("a completed report without a generation time shows its status label", () => {
    renderPage({ ...workspaceOf(), reports: [report("r1", { generated_at: null })] });
    expect(cells(historyRows()[0])[3]).toBe("Fertig");
  });

  it("saves and shares through the root, without waiting, and survives a failure", async () => {
    const failed: Handlers["onDownload"] = vi.fn(async () => {
      throw new Error("Der Bericht ist noch nicht verfügbar.");
    });
    const { user } = renderPage(
      { ...workspaceOf(), reports: [report("r1"), report("r2")] },
      { onDownload: failed },
    );
    const second = historyRows()[1];
    await user.click(within(second).getByRole("button", { name: "Lokal speichern" }));
    await user.click(within(second).getByRole("button", { name: "Über das Betriebssystem teilen" }));
    expect(failed.mock.calls.map(([entry, share]) => [entry.id, share])).toEqual([
      ["r2", false],
      ["r2", true],
    ]);
    expect(historyRows()).toHaveLength(2);
  });

  it("shows the empty states", () => {
    renderPage({ ...workspaceOf(), reports: [], reportSchedules: [] });
    expect(screen.getByRole("heading", { name: "Noch keine Berichte" })).toBeInTheDocument();
    expect(
      screen.getByText("Erstellen Sie den ersten Geräte-, Zeitraum- oder Ereignisbericht."),
    ).toBeInTheDocument();
    expect(screen.getByText("Noch kein Zeitplan eingerichtet.").closest(".schedule-empty")).not.toBeNull();
    expect(document.querySelector(".report-table")).toBeNull();
    expect(figure("Gespeicherte PDFs")).toBe("0 B");
  });

  it("lists schedules with their rhythm, kind, zone and next run, and a named switch", async () => {
    const enabled = schedule("sch-1", "org-1", true);
    const disabled = {
      ...schedule("sch-2", "org-1", false),
      name: "Rendernode",
      kind: "device" as const,
      frequency: "monthly" as const,
    };
    const { user, onToggleSchedule } = renderPage({ ...workspaceOf(), reportSchedules: [enabled, disabled] });
    const rows = Array.from(document.querySelectorAll<HTMLElement>(".schedule-row"));
    expect(rows.map((row) => row.querySelector("small")?.textContent)).toEqual([
      "Wöchentlich · Ereignisbericht · Europe/Berlin",
      "Monatlich · Gerätebericht · Europe/Berlin",
    ]);
    expect(rows[0].children[2].textContent).toBe(`Nächster Lauf${formatDateTime(enabled.next_run_at)}`);
    const off = screen.getByRole("button", { name: "Plan sch-1 deaktivieren" });
    const on = screen.getByRole("button", { name: "Rendernode aktivieren" });
    expect(off).toHaveAttribute("aria-pressed", "true");
    expect(off).toHaveClass("toggle", "enabled");
    expect(on).toHaveAttribute("aria-pressed", "false");
    expect(on).not.toHaveClass("enabled");
    expect(on.querySelectorAll("span")).toHaveLength(1);

    // Not disabled while its request runs: a second click sends the same schedule again.
    await user.click(off);
    await user.click(off);
    expect(onToggleSchedule.mock.calls.map(([entry]) => entry)).toEqual([enabled, enabled]);
  });
});

describe("the report dialog", () => {
  it("sends the chosen device report without a blank title, then closes and clears the title", async () => {
    const { user, onGenerate } = renderPage(workspaceOf());
    await user.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    const modal = dialog("Bericht erstellen");
    expect(modal).toHaveAttribute("aria-modal", "true");
    expect(
      within(modal).getByText("Tessaline fasst die ausgewählten Daten in einem privaten PDF zusammen."),
    ).toBeInTheDocument();
    expect(within(modal).getByLabelText("Berichtstyp")).toHaveValue("device");
    expect(within(modal).getByLabelText("Gerät")).toHaveValue("dev-1");
    expect(within(modal).getByLabelText("Zeitraum")).toHaveValue("7");
    await user.selectOptions(within(modal).getByLabelText("Gerät"), "dev-2");
    await user.type(within(modal).getByLabelText("Titel (optional)"), "   ");
    const before = Date.now();
    await user.click(within(modal).getByRole("button", { name: "PDF erstellen" }));

    expect(onGenerate).toHaveBeenCalledTimes(1);
    const request = onGenerate.mock.calls[0][0];
    expect(Object.keys(request)).not.toContain("title");
    expect(request).toMatchObject({ kind: "device", device_id: "dev-2", parameters: {} });
    expect(Date.parse(request.ends_at) - Date.parse(request.starts_at)).toBe(7 * 86_400_000);
    expect(Date.parse(request.ends_at)).toBeGreaterThanOrEqual(before);
    expect(screen.queryByRole("dialog")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    expect(within(dialog("Bericht erstellen")).getByLabelText("Titel (optional)")).toHaveValue("");
  });

  it("is busy while the root works, and a failure keeps it open with its title", async () => {
    const answer = deferred<void>();
    const onGenerate: Handlers["onGenerate"] = vi.fn(() => answer.promise);
    const { user } = renderPage(workspaceOf(), { onGenerate });
    await user.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    const modal = dialog("Bericht erstellen");
    await user.selectOptions(within(modal).getByLabelText("Berichtstyp"), "time_range");
    expect(within(modal).queryByLabelText("Gerät")).toBeNull();
    await user.selectOptions(within(modal).getByLabelText("Zeitraum"), "90");
    await user.type(within(modal).getByLabelText("Titel (optional)"), "  Quartal  ");
    await user.click(within(modal).getByRole("button", { name: "PDF erstellen" }));

    const busy = within(modal).getByRole("button", { name: "Wird verarbeitet …" });
    expect(busy).toBeDisabled();
    expect(busy.querySelector("svg")).toHaveClass("spin");
    expect(onGenerate.mock.calls[0][0]).toMatchObject({
      kind: "time_range",
      device_id: null,
      title: "Quartal",
    });
    const sent = onGenerate.mock.calls[0][0];
    expect(Date.parse(sent.ends_at) - Date.parse(sent.starts_at)).toBe(7_776_000_000);

    answer.reject(new Error("Die Anfrage ist fehlgeschlagen (500)."));
    expect(await within(modal).findByRole("button", { name: "PDF erstellen" })).toBeEnabled();
    expect(dialog("Bericht erstellen")).toBe(modal);
    expect(within(modal).getByLabelText("Titel (optional)")).toHaveValue("  Quartal  ");
    expect(modal.querySelector(".form-error")).toBeNull();
  });

  it.each([
    ["the close button", "Schließen"],
    ["Abbrechen", "Abbrechen"],
  ])("closes with %s without sending", async (_how, name) => {
    const { user, onGenerate } = renderPage(workspaceOf());
    await user.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    await user.click(within(dialog("Bericht erstellen")).getByRole("button", { name }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(onGenerate).not.toHaveBeenCalled();
  });

  it("closes on Escape", async () => {
    const { user } = renderPage(workspaceOf());
    await user.click(screen.getByRole("button", { name: "Bericht planen" }));
    await user.click(within(dialog("Bericht planen")).getByLabelText("Name"));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("cannot send a device report without devices", async () => {
    const { user, onGenerate } = renderPage(workspaceOf("org-1", "Leer", []));
    await user.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    const modal = dialog("Bericht erstellen");
    const devices = within(modal).getByLabelText("Gerät");
    expect(devices.querySelectorAll("option")).toHaveLength(0);
    expect(devices).toBeInvalid();
    await user.click(within(modal).getByRole("button", { name: "PDF erstellen" }));
    expect(onGenerate).not.toHaveBeenCalled();
  });
});

describe("the schedule dialog", () => {
  it("shares kind, device and period with the report dialog", async () => {
    const { user, onGenerate } = renderPage(workspaceOf());
    await user.click(screen.getByRole("button", { name: "Bericht planen" }));
    const planning = dialog("Bericht planen");
    await user.selectOptions(within(planning).getByLabelText("Gerät"), "dev-2");
    await user.selectOptions(within(planning).getByLabelText("Zeitraum"), "1");
    await user.click(within(planning).getByRole("button", { name: "Abbrechen" }));

    await user.click(screen.getByRole("button", { name: "Bericht erstellen" }));
    const creating = dialog("Bericht erstellen");
    expect(within(creating).getByLabelText("Gerät")).toHaveValue("dev-2");
    expect(within(creating).getByLabelText("Zeitraum")).toHaveValue("1");
    await user.click(within(creating).getByRole("button", { name: "PDF erstellen" }));
    const request = onGenerate.mock.calls[0][0];
    expect(request.device_id).toBe("dev-2");
    expect(Date.parse(request.ends_at) - Date.parse(request.starts_at)).toBe(86_400_000);
  });

  it("sends the schedule as typed, closes, and keeps name and rhythm for the next one", async () => {
    const { user, onCreateSchedule } = renderPage(workspaceOf());
    await user.click(screen.getByRole("button", { name: "Bericht planen" }));
    const modal = dialog("Bericht planen");
    expect(
      within(modal).getByText("Der Bericht wird automatisch erzeugt und sicher in der Historie gespeichert."),
    ).toBeInTheDocument();
    const name = within(modal).getByLabelText("Name");
    expect(name).toHaveValue("Wöchentlicher Systembericht");
    expect(within(modal).getByLabelText("Rhythmus")).toHaveValue("weekly");
    await user.clear(name);
    await user.type(name, "Monatlich Produktion ");
    await user.selectOptions(within(modal).getByLabelText("Berichtstyp"), "events");
    await user.selectOptions(within(modal).getByLabelText("Rhythmus"), "monthly");
    await user.click(within(modal).getByRole("button", { name: "Zeitplan speichern" }));

    expect(onCreateSchedule).toHaveBeenCalledWith({
      name: "Monatlich Produktion ",
      kind: "events",
      device_id: null,
      frequency: "monthly",
      timezone: Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC",
      period_days: 7,
      run_hour: 7,
      run_minute: 0,
      weekday: null,
      day_of_month: 1,
      parameters: {},
      is_enabled: true,
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Bericht planen" }));
    const again = dialog("Bericht planen");
    expect(within(again).getByLabelText("Name")).toHaveValue("Monatlich Produktion ");
    expect(within(again).getByLabelText("Rhythmus")).toHaveValue("monthly");
    expect(within(again).getByLabelText("Berichtstyp")).toHaveValue("events");
  });

  it("refuses an empty name (a one-letter name is refused by the engine's length check)", async () => {
    const { user, onCreateSchedule } = renderPage(workspaceOf());
    await user.click(screen.getByRole("button", { name: "Bericht planen" }));
    const modal = dialog("Bericht planen");
    await user.clear(within(modal).getByLabelText("Name"));
    await user.click(within(modal).getByRole("button", { name: "Zeitplan speichern" }));
    expect(onCreateSchedule).not.toHaveBeenCalled();
    expect(dialog("Bericht planen")).toBe(modal);
  });
});

describe("a long report history", () => {
  it("draws the rows in view of 3,000 reports and saves the one scrolled to", async () => {
    // The page scrolls (600 px in view); a history row is 59 px high.
    const view = fakeViewport(600);
    const reports = Array.from({ length: 3000 }, (_, index) =>
      report(`r${index}`, index % 7 === 6 ? { status: "failed", generated_at: null } : {}),
    );
    const onDownload = vi.fn(async () => undefined);
    render(
      view.wrap(
        <ReportsPage
          workspace={{ reports, reportSchedules: [], devices: [] }}
          onGenerate={vi.fn(async () => undefined)}
          onDownload={onDownload}
          onCreateSchedule={vi.fn(async () => undefined)}
          onToggleSchedule={vi.fn(async () => undefined)}
        />,
      ),
    );
    const titles = () => historyRows().map((row) => row.querySelector("strong")!.textContent);
    const tableHeight = () =>
      spacerHeights(document.querySelector(".report-table")!).reduce((sum, height) => sum + height, 0) +
      historyRows().length * 59;
    expect(document.querySelector(".report-table > :first-child")).toHaveClass("report-head");
    expect(titles()[0]).toBe("Bericht r0");
    expect(historyRows().length).toBeLessThan(40);
    expect(tableHeight()).toBe(3000 * 59);
    // The figures are over the whole history.
    expect(figure("Berichte gesamt")).toBe("3000");
    expect(figure("Erfolgreich erzeugt")).toBe(String(3000 - 428));

    view.scrollTo(2400 * 59);
    expect(titles()).not.toContain("Bericht r0");
    const row = historyRows().find((candidate) => candidate.textContent?.includes("Bericht r2404"))!;
    await userEvent.click(within(row).getByRole("button", { name: "Lokal speichern" }));
    expect(onDownload).toHaveBeenCalledWith(reports[2404], false);
    const failed = historyRows().find((candidate) => candidate.textContent?.includes("Bericht r2407"))!;
    expect(within(failed).getByRole("button", { name: "Über das Betriebssystem teilen" })).toBeDisabled();
    expect(tableHeight()).toBe(3000 * 59);
  });
});
