import { Activity as ActivityIcon, Ban, CircleCheck, Clock, Play, ShieldCheck, Wrench } from "lucide-react";
import { Activity, useId, useMemo, useState } from "react";
import type { Device, RemoteAction, RemoteActionRequest, Workspace } from "../api/records";
import { ChoiceRow } from "../app/kit/ChoiceRow";
import { devicesById } from "../app/kit/devicesById";
import { formatRelativeTime } from "../app/kit/formatRelativeTime";
import { HeadRow } from "../app/kit/HeadRow";
import { ignoreFailure } from "../app/kit/ignoreFailure";
import { StatTile } from "../app/kit/StatTile";
import { useFocusKeeper } from "../app/kit/useFocusKeeper";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { idKey, useWindowedRows } from "../app/kit/useWindowedRows";
import { RemoteActionDialog } from "./RemoteActionDialog";
import {
  countRemoteActions,
  matchesRemoteActionFilter,
  remoteActionButtons,
  remoteActionFilters,
  remoteActionStatusLabel,
  remoteActionTypeEntry,
  riskLabel,
  type RemoteActionFilter,
} from "./remoteActionCatalog";
import { useRemoteActionRequest } from "./useRemoteActionRequest";

export interface RemoteActionsPageProps {
  workspace: Pick<Workspace, "remoteActions" | "devices" | "user">;
  /** The root's create handler; the request dialog waits for it. */
  onCreate: (request: RemoteActionRequest) => Promise<unknown>;
  /** The root's approve and cancel handlers; the page does not wait for them, and a failure shows nothing. */
  onApprove: (action: RemoteAction) => Promise<unknown>;
  onCancel: (action: RemoteAction) => Promise<unknown>;
}

/** A record's field as text for the page: text and numbers as they are, anything else empty. */
function text(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

const actionColumns = ["Aktion", "Gerät", "Risiko", "Status", "Angefordert", ""];

/**
 * One action of the history. Its buttons are described by the row's action and device, so that each
 * is heard with the action it is for; when one goes with the action's new state, the table's focus
 * keeper hands its focus on.
 */
function ActionRow({
  action,
  device,
  userId,
  now,
  position,
  onApprove,
  onCancel,
}: {
  action: RemoteAction;
  device: Device | undefined;
  userId: unknown;
  now: number;
  /** The row's place in the table, the head row being the first. */
  position: number;
  onApprove: (action: RemoteAction) => Promise<unknown>;
  onCancel: (action: RemoteAction) => Promise<unknown>;
}) {
  const entry = remoteActionTypeEntry(action.action_type);
  const buttons = remoteActionButtons(action, userId);
  const errorMessage = text(action.error_message);
  const createdAt = typeof action.created_at === "string" ? action.created_at : "";
  const id = useId();
  const described = `${id}t ${id}d`;
  return (
    <div className="action-row" role="row" aria-rowindex={position}>
      <span className="action-name" role="cell">
        <i>
          <Wrench aria-hidden="true" />
        </i>
        <span>
          <strong id={`${id}t`}>{entry.label}</strong>
          <small>{text(action.reason)}</small>
        </span>
      </span>
      <span role="cell">
        <strong className="action-device" id={`${id}d`}>
          {device ? text(device.name) : "Unbekanntes Gerät"}
        </strong>
        <small>{device ? text(device.hostname) : text(action.device_id)}</small>
      </span>
      <span role="cell">
        <b className={`risk-badge risk-${text(action.risk_level)}`}>{riskLabel(action.risk_level)}</b>
      </span>
      <span role="cell">
        <b className={`action-status status-${text(action.status)}`}>
          {remoteActionStatusLabel(action.status)}
        </b>
        {errorMessage !== "" ? <small>{errorMessage}</small> : null}
      </span>
      <span role="cell">{formatRelativeTime(createdAt, now)}</span>
      <span className="action-buttons" role="cell">
        {buttons.approve ? (
          <button
            type="button"
            className="approve-action"
            disabled={!buttons.approve.enabled}
            title={buttons.approve.title}
            aria-describedby={described}
            onClick={() => void onApprove(action).catch(ignoreFailure)}
          >
            <ShieldCheck aria-hidden="true" />
            Freigeben
          </button>
        ) : null}
        {buttons.cancel ? (
          <button
            type="button"
            className="cancel-action"
            title="Aktion abbrechen"
            aria-label="Aktion abbrechen"
            aria-describedby={described}
            onClick={() => void onCancel(action).catch(ignoreFailure)}
          >
            <Ban aria-hidden="true" />
          </button>
        ) : null}
      </span>
    </div>
  );
}

/**
 * The organisation's remote actions: counts, the history with a status filter, approval under the
 * four-eyes rule, cancellation, and the request dialog. A pure view of the workspace; every change goes
 * through the root's handlers.
 */
export function RemoteActionsPage({ workspace, onCreate, onApprove, onCancel }: RemoteActionsPageProps) {
  const [filter, setFilter] = useState<RemoteActionFilter>("all");
  const request = useRemoteActionRequest(workspace.devices, onCreate);
  // A malformed entry of the list is left out rather than allowed to break the page.
  const actions = workspace.remoteActions.filter(
    (action): action is RemoteAction => typeof action === "object" && action !== null,
  );
  const counts = countRemoteActions(actions);
  const visible = actions.filter((action) => matchesRemoteActionFilter(action, filter));
  const userId = workspace.user?.id;
  // The rows' relative times ("Vor 5 Min.") are read against the moment the page draws, so that
  // they move on with every redraw.
  // eslint-disable-next-line react-hooks/purity -- the time of drawing is the point
  const now = Date.now();
  const devices = useMemo(() => devicesById(workspace.devices), [workspace.devices]);
  // Only the rows in view are drawn: a backend that ignores the list limit keeps the page usable.
  const [tableRef, rows] = useWindowedRows({
    items: visible,
    rowKey: idKey,
    rowHeight: 66,
    renderRow: (action, index) => (
      <ActionRow
        action={action}
        device={devices.get(action.device_id)}
        userId={userId}
        now={now}
        position={index + 2}
        onApprove={onApprove}
        onCancel={onCancel}
      />
    ),
  });
  useScrollRegionFocus(tableRef);
  useFocusKeeper(tableRef);

  return (
    <div className="page-content remote-actions-page">
      <header className="page-header">
        <div>
          <span className="eyebrow">Sichere Fernverwaltung</span>
          <h1>Aktionen</h1>
          <p>Definierte Wartungsaufgaben freigeben, ausführen und lückenlos nachvollziehen.</p>
        </div>
        <div className="page-actions">
          <button type="button" className="primary-button" onClick={request.openDialog}>
            <Play aria-hidden="true" />
            Aktion anfordern
          </button>
        </div>
      </header>
      <section className="stat-tiles action-stats">
        <StatTile icon={<ShieldCheck />} figure={counts.pending} label="Warten auf zweite Freigabe" />
        <StatTile icon={<ActivityIcon />} figure={counts.active} label="Geplant oder in Ausführung" />
        <StatTile icon={<CircleCheck />} figure={counts.succeeded} label="Erfolgreich abgeschlossen" />
        <StatTile icon={<Clock />} figure="5 Min." label="Standard-Gültigkeitsfenster" />
      </section>
      <section className="panel action-history">
        <div className="panel-toolbar">
          <ChoiceRow
            className="segmented"
            choices={remoteActionFilters}
            current={filter}
            onChoose={setFilter}
          />
          <span className="security-hint">
            <ShieldCheck aria-hidden="true" />
            Signiert · zeitlich begrenzt · protokolliert
          </span>
        </div>
        <div
          className="action-table"
          role="table"
          aria-label="Aktionsverlauf"
          aria-rowcount={Math.max(visible.length, 1) + 1}
          ref={tableRef}
        >
          <HeadRow className="action-row action-head" columns={actionColumns} />
          {rows}
          {visible.length === 0 ? (
            // A row of its own, read after the head row.
            <div className="action-empty" role="row" aria-rowindex={2}>
              <CircleCheck aria-hidden="true" />
              <strong role="cell">Keine passenden Aktionen</strong>
              <span role="cell">Für diesen Filter liegen keine Einträge vor.</span>
            </div>
          ) : null}
        </div>
      </section>
      {/* Closed, the dialog is hidden but stays mounted: its fields keep the webview's record of what
          was typed into them, which the length rules of the reason are checked against. */}
      <Activity mode={request.open ? "visible" : "hidden"}>
        <RemoteActionDialog devices={workspace.devices} request={request} />
      </Activity>
    </div>
  );
}
