import {
  CalendarClock,
  CircleCheck,
  Clock3,
  Download,
  FileClock,
  FileText,
  HardDriveDownload,
  Plus,
  RefreshCw,
  RotateCcwClock,
  Share2,
  X,
} from "lucide-react";
import { useId, useRef, useState, type FormEvent, type ReactNode } from "react";
import type {
  Report,
  ReportKind,
  ReportRequest,
  ReportSchedule,
  ReportScheduleRequest,
  ScheduleFrequency,
  Workspace,
} from "../api/records";
import { HeadRow } from "../app/kit/HeadRow";
import { IconButton } from "../app/kit/IconButton";
import { ignoreFailure } from "../app/kit/ignoreFailure";
import { PageHeader } from "../app/kit/PageHeader";
import { StatTile } from "../app/kit/StatTile";
import { useModalDialog } from "../app/kit/useModalDialog";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { useSubmitFocus } from "../app/kit/useSubmitFocus";
import { idKey, useWindowedRows } from "../app/kit/useWindowedRows";
import {
  formatDateTime,
  formatFileSize,
  formatShortDate,
  labelOf,
  reportFigures,
  reportKindLabels,
  reportStatusLabel,
  scheduleFrequencyLabels,
} from "./reportFormatting";
import {
  buildReportRequest,
  buildScheduleRequest,
  reportPeriods,
  type ReportChoices,
} from "./reportRequests";

export interface ReportsPageProps {
  workspace: Pick<Workspace, "reports" | "reportSchedules" | "devices">;
  /** Creates the report; the dialog waits for it and stays open when it fails. */
  onGenerate: (request: ReportRequest) => Promise<unknown>;
  /** Saves (`share` false) or shares (`share` true) the report's document; not waited for. */
  onDownload: (report: Report, share: boolean) => Promise<unknown>;
  /** Creates the schedule; the dialog waits for it and stays open when it fails. */
  onCreateSchedule: (request: ReportScheduleRequest) => Promise<unknown>;
  /** Switches the schedule to the opposite state; not waited for. */
  onToggleSchedule: (schedule: ReportSchedule) => Promise<unknown>;
}

const reportKinds: ReportKind[] = ["device", "time_range", "events"];
const frequencies: ScheduleFrequency[] = ["daily", "weekly", "monthly"];

interface ReportFieldsProps {
  workspace: Pick<Workspace, "devices">;
  kind: ReportKind;
  deviceId: string;
  periodDays: number;
  onKindChange: (kind: ReportKind) => void;
  onDeviceChange: (deviceId: string) => void;
  onPeriodChange: (days: number) => void;
}

/** The kind, device and period selects that both dialogs share. */
function ReportFields({
  workspace,
  kind,
  deviceId,
  periodDays,
  onKindChange,
  onDeviceChange,
  onPeriodChange,
}: ReportFieldsProps) {
  return (
    <>
      <label>
        Berichtstyp
        <select value={kind} onChange={(event) => onKindChange(event.target.value as ReportKind)}>
          {reportKinds.map((value) => (
            <option key={value} value={value}>
              {reportKindLabels[value]}
            </option>
          ))}
        </select>
      </label>
      {kind === "device" ? (
        <label>
          Gerät
          <select required value={deviceId} onChange={(event) => onDeviceChange(event.target.value)}>
            {workspace.devices.map((device) => (
              <option key={device.id} value={device.id}>
                {device.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      <label>
        Zeitraum
        <select value={String(periodDays)} onChange={(event) => onPeriodChange(Number(event.target.value))}>
          {reportPeriods.map((period) => (
            <option key={period.days} value={String(period.days)}>
              {period.label}
            </option>
          ))}
        </select>
      </label>
    </>
  );
}

/** The head of a reports dialog: eyebrow, title and the close button. */
function ReportModalHeader({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <div className="modal-header">
      <div>
        <span className="eyebrow">Berichte &amp; Export</span>
        <h2 id={title === "Bericht erstellen" ? "report-modal-title" : "schedule-modal-title"}>{title}</h2>
      </div>
      <IconButton label="Schließen" onClick={onClose}>
        <X />
      </IconButton>
    </div>
  );
}

/** The foot of a reports dialog: cancel, and the submit that shows progress while busy. */
function ReportModalActions({
  busy,
  onCancel,
  label,
}: {
  busy: boolean;
  onCancel: () => void;
  label: string;
}) {
  const submit = useSubmitFocus(busy);
  return (
    <div className="modal-actions">
      <button type="button" className="secondary-button" onClick={onCancel}>
        Abbrechen
      </button>
      <button type="submit" className="primary-button" disabled={busy} ref={submit}>
        {busy ? (
          <>
            <RefreshCw className="spin" aria-hidden="true" />
            Wird verarbeitet …
          </>
        ) : (
          <>
            <FileText aria-hidden="true" />
            {label}
          </>
        )}
      </button>
    </div>
  );
}

/**
 * The frame of a dialog, drawn only while it is open: backdrop and the modal section named by its
 * heading; Escape closes it.
 */
function ReportModal({
  labelledBy,
  onClose,
  children,
}: {
  labelledBy: string;
  onClose: () => void;
  children: ReactNode;
}) {
  const backdrop = useModalDialog<HTMLDivElement>({ onEscape: onClose });
  return (
    <div className="modal-backdrop" ref={backdrop}>
      <section className="modal" role="dialog" aria-modal="true" aria-labelledby={labelledBy}>
        {children}
      </section>
    </div>
  );
}

const reportColumns = ["Bericht", "Typ", "Zeitraum", "Erzeugt", "Größe", ""];

/** One report of the history; its two buttons are described by its title. */
function ReportRow({
  report,
  position,
  onDownload,
}: {
  report: Report;
  /** The row's place in the table, the head row being the first. */
  position: number;
  onDownload: ReportsPageProps["onDownload"];
}) {
  const ready = report.status === "completed";
  const titleId = useId();
  return (
    <div className="report-row" role="row" aria-rowindex={position}>
      <div className="report-name" role="cell">
        <i>
          <FileText aria-hidden="true" />
        </i>
        <div>
          <strong id={titleId}>{report.title}</strong>
          <small>{report.file_name}</small>
        </div>
      </div>
      <span role="cell">
        <span className={`report-kind report-${report.kind}`}>{labelOf(reportKindLabels, report.kind)}</span>
      </span>
      <span role="cell">
        {formatShortDate(report.starts_at)} – {formatShortDate(report.ends_at)}
      </span>
      <span role="cell">
        {report.generated_at === null
          ? reportStatusLabel(report.status)
          : formatDateTime(report.generated_at)}
      </span>
      <span role="cell">{report.file_size === null ? "—" : formatFileSize(report.file_size)}</span>
      <div className="report-actions" role="cell">
        <button
          type="button"
          title="Lokal speichern"
          aria-label="Lokal speichern"
          aria-describedby={titleId}
          disabled={!ready}
          onClick={() => void onDownload(report, false).catch(ignoreFailure)}
        >
          <Download aria-hidden="true" />
        </button>
        <button
          type="button"
          title="Über das Betriebssystem teilen"
          aria-label="Über das Betriebssystem teilen"
          aria-describedby={titleId}
          disabled={!ready}
          onClick={() => void onDownload(report, true).catch(ignoreFailure)}
        >
          <Share2 aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}

function ScheduleRow({
  schedule,
  onToggle,
}: {
  schedule: ReportSchedule;
  onToggle: ReportsPageProps["onToggleSchedule"];
}) {
  return (
    <div className="schedule-row" role="row">
      <div className="schedule-icon" role="cell">
        <Clock3 aria-hidden="true" />
      </div>
      <div role="cell">
        <strong>{schedule.name}</strong>
        <small>
          {labelOf(scheduleFrequencyLabels, schedule.frequency)} · {labelOf(reportKindLabels, schedule.kind)}{" "}
          · {schedule.timezone}
        </small>
      </div>
      <div role="cell">
        <span>Nächster Lauf</span>
        <strong>{formatDateTime(schedule.next_run_at)}</strong>
      </div>
      <span className="cell" role="cell">
        <button
          type="button"
          className={schedule.is_enabled ? "toggle enabled" : "toggle"}
          aria-pressed={schedule.is_enabled}
          aria-label={`${schedule.name} ${schedule.is_enabled ? "deaktivieren" : "aktivieren"}`}
          onClick={() => void onToggle(schedule).catch(ignoreFailure)}
        >
          <span />
        </button>
      </span>
    </div>
  );
}

/**
 * Reports of the organisation: figures, the history with saving and sharing, the schedules with their
 * switches, and the dialogs that create a report now or schedule recurring ones.
 */
export function ReportsPage({
  workspace,
  onGenerate,
  onDownload,
  onCreateSchedule,
  onToggleSchedule,
}: ReportsPageProps) {
  const [reportOpen, setReportOpen] = useState(false);
  const [scheduleOpen, setScheduleOpen] = useState(false);
  const [kind, setKind] = useState<ReportKind>("device");
  // Taken once: the page is shown afresh for every organisation.
  const [deviceId, setDeviceId] = useState(() => workspace.devices[0]?.id ?? "");
  const [periodDays, setPeriodDays] = useState(7);
  const [title, setTitle] = useState("");
  const [scheduleName, setScheduleName] = useState("Wöchentlicher Systembericht");
  const [frequency, setFrequency] = useState<ScheduleFrequency>("weekly");
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const choices: ReportChoices = { kind, deviceId, periodDays };
  const figures = reportFigures(workspace.reports, workspace.reportSchedules);
  // The history grows with every scheduled run: only the rows in view are drawn.
  const [historyRef, historyRows] = useWindowedRows({
    items: workspace.reports,
    rowKey: idKey,
    rowHeight: 59,
    renderRow: (report, index) => <ReportRow report={report} position={index + 2} onDownload={onDownload} />,
  });
  useScrollRegionFocus(historyRef);
  const scheduleList = useRef<HTMLDivElement>(null);
  useScrollRegionFocus(scheduleList);

  /** Runs one submit at a time; a failure keeps the dialog open with its entries and shows nothing. */
  async function submit(event: FormEvent, send: () => Promise<unknown>, done: () => void) {
    event.preventDefault();
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await send();
      done();
    } catch {
      // The dialog stays as it was; the handler has changed nothing.
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  function generateReport(event: FormEvent) {
    const now = Date.now();
    return submit(
      event,
      () => onGenerate(buildReportRequest(choices, title, now)),
      () => {
        setReportOpen(false);
        setTitle("");
      },
    );
  }

  function createSchedule(event: FormEvent) {
    return submit(
      event,
      () => onCreateSchedule(buildScheduleRequest(choices, scheduleName, frequency)),
      () => setScheduleOpen(false),
    );
  }

  const fields = (
    <ReportFields
      workspace={workspace}
      kind={kind}
      deviceId={deviceId}
      periodDays={periodDays}
      onKindChange={setKind}
      onDeviceChange={setDeviceId}
      onPeriodChange={setPeriodDays}
    />
  );

  return (
    <div className="page-content reports-page">
      <PageHeader
        eyebrow="Auswertung"
        title="Berichte"
        detail="Systemzustände dokumentieren, lokal exportieren und sicher teilen."
        actions={
          <>
            <button type="button" className="secondary-button" onClick={() => setScheduleOpen(true)}>
              <CalendarClock aria-hidden="true" />
              Bericht planen
            </button>
            <button type="button" className="primary-button" onClick={() => setReportOpen(true)}>
              <Plus aria-hidden="true" />
              Bericht erstellen
            </button>
          </>
        }
      />

      <section className="stat-tiles report-stats">
        <StatTile icon={<FileText />} figure={figures.total} label="Berichte gesamt" />
        <StatTile icon={<CircleCheck />} figure={figures.completed} label="Erfolgreich erzeugt" />
        <StatTile icon={<CalendarClock />} figure={figures.activeSchedules} label="Aktive Zeitpläne" />
        <StatTile
          icon={<HardDriveDownload />}
          figure={formatFileSize(figures.totalBytes)}
          label="Gespeicherte PDFs"
        />
      </section>

      <section className="panel report-history">
        <div className="panel-header">
          <div>
            <h2>
              <RotateCcwClock aria-hidden="true" />
              Berichtshistorie
            </h2>
            <p>Gespeicherte Berichte bleiben bis zum Aufbewahrungsende erneut abrufbar.</p>
          </div>
        </div>
        {workspace.reports.length === 0 ? (
          <div className="report-empty">
            <FileText aria-hidden="true" />
            <h3>Noch keine Berichte</h3>
            <p>Erstellen Sie den ersten Geräte-, Zeitraum- oder Ereignisbericht.</p>
          </div>
        ) : (
          <div
            className="report-table"
            role="table"
            aria-label="Berichtshistorie"
            aria-rowcount={workspace.reports.length + 1}
            ref={historyRef}
          >
            <HeadRow className="report-row report-head" columns={reportColumns} />
            {historyRows}
          </div>
        )}
      </section>

      <section className="panel schedule-panel">
        <div className="panel-header">
          <div>
            <h2>
              <FileClock aria-hidden="true" />
              Automatische Berichte
            </h2>
            <p>Wiederkehrende Erzeugung nach lokaler Zeitzone</p>
          </div>
        </div>
        <div className="schedule-list" role="table" aria-label="Automatische Berichte" ref={scheduleList}>
          {workspace.reportSchedules.length === 0 ? (
            <div className="schedule-empty" role="row">
              <span role="cell">Noch kein Zeitplan eingerichtet.</span>
            </div>
          ) : (
            workspace.reportSchedules.map((schedule) => (
              <ScheduleRow key={schedule.id} schedule={schedule} onToggle={onToggleSchedule} />
            ))
          )}
        </div>
      </section>

      {reportOpen ? (
        <ReportModal labelledBy="report-modal-title" onClose={() => setReportOpen(false)}>
          <ReportModalHeader title="Bericht erstellen" onClose={() => setReportOpen(false)} />
          <form onSubmit={(event) => void generateReport(event)}>
            <p>Tessaline fasst die ausgewählten Daten in einem privaten PDF zusammen.</p>
            {fields}
            <label>
              Titel (optional)
              <input
                value={title}
                maxLength={180}
                placeholder="z. B. Monatsbericht Produktion"
                onChange={(event) => setTitle(event.target.value)}
              />
            </label>
            <ReportModalActions busy={busy} onCancel={() => setReportOpen(false)} label="PDF erstellen" />
          </form>
        </ReportModal>
      ) : null}

      {scheduleOpen ? (
        <ReportModal labelledBy="schedule-modal-title" onClose={() => setScheduleOpen(false)}>
          <ReportModalHeader title="Bericht planen" onClose={() => setScheduleOpen(false)} />
          <form onSubmit={(event) => void createSchedule(event)}>
            <p>Der Bericht wird automatisch erzeugt und sicher in der Historie gespeichert.</p>
            <label>
              Name
              <input
                value={scheduleName}
                required
                minLength={2}
                maxLength={120}
                onChange={(event) => setScheduleName(event.target.value)}
              />
            </label>
            {fields}
            <label>
              Rhythmus
              <select
                value={frequency}
                onChange={(event) => setFrequency(event.target.value as ScheduleFrequency)}
              >
                {frequencies.map((value) => (
                  <option key={value} value={value}>
                    {scheduleFrequencyLabels[value]}
                  </option>
                ))}
              </select>
            </label>
            <ReportModalActions
              busy={busy}
              onCancel={() => setScheduleOpen(false)}
              label="Zeitplan speichern"
            />
          </form>
        </ReportModal>
      ) : null}
    </div>
  );
}
