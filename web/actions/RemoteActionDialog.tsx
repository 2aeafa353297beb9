import { RefreshCw, Server, TriangleAlert, X } from "lucide-react";
import { useLayoutEffect, useRef } from "react";
import type { Device, RemoteActionType } from "../api/records";
import { ignoreFailure } from "../app/kit/ignoreFailure";
import { useModalDialog } from "../app/kit/useModalDialog";
import { useSubmitFocus } from "../app/kit/useSubmitFocus";
import {
  needsConfirmation,
  processIdMax,
  processIdMin,
  processSignals,
  reasonMaxLength,
  reasonMinLength,
  reasonValidityMessage,
  serviceNameMaxLength,
  serviceNamePattern,
  type ProcessSignal,
} from "./actionRequest";
import { remoteActionTypeEntry, remoteActionTypes, riskLabel } from "./remoteActionCatalog";
import type { RemoteActionRequestState } from "./useRemoteActionRequest";

export interface RemoteActionDialogProps {
  devices: readonly Device[];
  /** The page's request state: inputs, busy flag, close and submit. */
  request: RemoteActionRequestState;
}

/**
 * The modal "Aktion anfordern": one action of the fixed catalogue on one device, its parameters, a
 * reason and, for actions that are not of low risk, the requester's confirmation. Field rules are the
 * form's own validation; the webview shows its standard hints.
 */
export function RemoteActionDialog({ devices, request }: RemoteActionDialogProps) {
  const { inputs, update, busy } = request;
  const entry = remoteActionTypeEntry(inputs.actionType);
  const confirm = needsConfirmation(inputs.actionType);
  const reasonField = useRef<HTMLTextAreaElement>(null);
  // The page draws it only while it is open; no key closes it.
  const backdrop = useModalDialog<HTMLDivElement>();
  const submitButton = useSubmitFocus(busy);

  // The field counts the reason's length as typed; a reason with nothing visible in it (blanks, zero-
  // width spaces) it refuses with the client's own message.
  useLayoutEffect(() => {
    reasonField.current?.setCustomValidity(reasonValidityMessage(inputs.reason));
  }, [inputs.reason]);

  let submitLabel = confirm ? "Zur Freigabe senden" : "Sicher ausführen";
  if (busy) submitLabel = "Wird angefordert …";

  return (
    <div className="modal-backdrop" role="presentation" ref={backdrop}>
      <section
        className="modal action-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="action-modal-title"
      >
        <div className="modal-header">
          <div>
            <span className="eyebrow">Kontrollierte Ausführung</span>
            <h2 id="action-modal-title">Aktion anfordern</h2>
          </div>
          <button type="button" className="icon-button" aria-label="Schließen" onClick={request.closeDialog}>
            <X aria-hidden="true" />
          </button>
        </div>
        <form onSubmit={(event) => void request.requestAction(event).catch(ignoreFailure)}>
          <p>Der Agent führt ausschließlich die hier angebotenen, fest definierten Aktionen aus.</p>
          <label>
            Aktion
            <select
              aria-label="Aktion"
              aria-describedby="action-risk-note"
              value={entry.type}
              onChange={(event) => request.chooseType(event.target.value as RemoteActionType)}
            >
              {remoteActionTypes.map((option) => (
                <option key={option.type} value={option.type}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          {/* The action field's description; a new choice is heard as the note changes. */}
          <div
            id="action-risk-note"
            className={`action-risk-note risk-note-${entry.risk}`}
            aria-live="polite"
          >
            <TriangleAlert aria-hidden="true" />
            <div>
              <strong>{riskLabel(entry.risk)}</strong>
              <span>
                {entry.detail}
                {confirm ? " · Eine zweite berechtigte Person muss zustimmen." : ""}
              </span>
            </div>
          </div>
          <label>
            Gerät
            <select
              aria-label="Gerät"
              required
              value={request.deviceId}
              onChange={(event) => update({ deviceId: event.target.value })}
            >
              {devices.map((device) => (
                <option key={device.id} value={device.id}>
                  {device.name} · {device.hostname}
                </option>
              ))}
            </select>
          </label>
          {entry.type === "service.restart" ? (
            <label>
              Dienstname
              <input
                type="text"
                required
                placeholder="z. B. nginx.service"
                pattern={serviceNamePattern}
                maxLength={serviceNameMaxLength}
                autoComplete="off"
                spellCheck={false}
                value={inputs.serviceName}
                onChange={(event) => update({ serviceName: event.target.value })}
              />
            </label>
          ) : null}
          {entry.type === "process.terminate" ? (
            <div className="action-parameter-grid">
              <label>
                Prozess-ID
                <input
                  type="number"
                  required
                  min={processIdMin}
                  max={processIdMax}
                  step={1}
                  inputMode="numeric"
                  value={inputs.processId}
                  onChange={(event) => update({ processId: event.target.value })}
                />
              </label>
              <label>
                Signal
                <select
                  value={inputs.signal}
                  onChange={(event) => update({ signal: event.target.value as ProcessSignal })}
                >
                  {processSignals.map((signal) => (
                    <option key={signal.value} value={signal.value}>
                      {signal.label}
                    </option>
                  ))}
                </select>
              </label>
            </div>
          ) : null}
          <label>
            Begründung
            <textarea
              ref={reasonField}
              required
              placeholder="Warum ist diese Aktion jetzt erforderlich?"
              minLength={reasonMinLength}
              maxLength={reasonMaxLength}
              value={inputs.reason}
              onChange={(event) => update({ reason: event.target.value })}
            />
          </label>
          {confirm ? (
            <label className="confirmation-check">
              <input
                type="checkbox"
                checked={inputs.confirmed}
                onChange={(event) => update({ confirmed: event.target.checked })}
              />
              <span>Ich habe Zielgerät, Auswirkung und Begründung geprüft.</span>
            </label>
          ) : null}
          <div className="modal-actions">
            <button type="button" className="secondary-button" onClick={request.closeDialog}>
              Abbrechen
            </button>
            <button
              type="submit"
              className="primary-button"
              disabled={busy || (confirm && !inputs.confirmed)}
              ref={submitButton}
            >
              {busy ? <RefreshCw className="spin" aria-hidden="true" /> : <Server aria-hidden="true" />}
              {submitLabel}
            </button>
          </div>
        </form>
      </section>
    </div>
  );
}
