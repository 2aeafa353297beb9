import { Check, Plus, RefreshCw, X } from "lucide-react";
import { useId, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import type { CreatedRegistrationCode, Id, Platform, RegistrationCode } from "../api/records";
import { focusLost, focusOn } from "../app/kit/focusReturn";
import { IconButton } from "../app/kit/IconButton";
import { useFocusKeeper } from "../app/kit/useFocusKeeper";
import { useModalDialog } from "../app/kit/useModalDialog";
import { useSubmitFocus } from "../app/kit/useSubmitFocus";
import {
  downloadPageUrl,
  enrolmentPlatforms,
  formatDateTime,
  installationCommand,
  pendingCodes,
} from "./registrationCodes";

/** Shortest device name the form accepts; blanks count, nothing is trimmed. */
const minimumNameLength = 2;

export interface RegistrationCodeDialogProps {
  open: boolean;
  /** The organisation's activation codes; only the pending ones are listed. */
  registrationCodes: readonly RegistrationCode[];
  onClose: () => void;
  /** Creates a code for the device name as typed and gives the whole one-time code. */
  onCreate?: (deviceName: string) => Promise<CreatedRegistrationCode>;
  onRevoke?: (codeId: Id) => Promise<unknown>;
}

/** A pending code of the list; "Widerrufen" is described by the code's device name. */
function PendingCode({ code, onRevoke }: { code: RegistrationCode; onRevoke: () => void }) {
  const nameId = useId();
  return (
    <div className="member-row">
      <div>
        <strong id={nameId}>{code.desired_device_name}</strong>
        <small>
          {code.prefix}… · läuft ab {formatDateTime(code.expires_at)}
        </small>
      </div>
      <button type="button" className="secondary-button" aria-describedby={nameId} onClick={onRevoke}>
        Widerrufen
      </button>
    </div>
  );
}

/**
 * Enrolling a new device: the platform and a name, a one-time activation code from the backend, then
 * the code once with the command that enrols the agent. The dialog keeps its state while it is closed
 * (the holder keeps it mounted), so a code that arrives after closing is shown at the next opening.
 */
export function RegistrationCodeDialog({
  open,
  registrationCodes,
  onClose,
  onCreate,
  onRevoke,
}: RegistrationCodeDialogProps) {
  const [created, setCreated] = useState<CreatedRegistrationCode | null>(null);
  const [deviceName, setDeviceName] = useState("");
  const [platform, setPlatform] = useState<Platform>("linux");
  const [busy, setBusy] = useState(false);
  // The name field while the form shows, the one-time code once it is there.
  const firstFocus = useRef<HTMLElement>(null);
  const backdrop = useModalDialog<HTMLDivElement>({
    open,
    initialFocus: firstFocus,
    onEscape: closeRegistrationDialog,
  });

  const submitButton = useSubmitFocus(busy);
  // A revoked code leaves the list, and its button with it: the focus goes on to the next control.
  const dialog = useRef<HTMLElement>(null);
  useFocusKeeper(dialog);

  // The result view replaces the form, and with it the focused control: the code takes the focus.
  useLayoutEffect(() => {
    if (open && created !== null && focusLost()) focusOn(firstFocus.current);
  }, [open, created]);

  if (!open) return null;

  async function submitRegistrationCode(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    // The form's constraints already hold the name back; this covers a value the browser did not check.
    if (busy || !onCreate || deviceName.length < minimumNameLength) return;
    setBusy(true);
    try {
      setCreated(await onCreate(deviceName));
    } catch {
      // Refused or unreachable: the form stays as it is, ready for another try.
    } finally {
      setBusy(false);
    }
  }

  function closeRegistrationDialog() {
    setCreated(null);
    setDeviceName("");
    onClose();
  }

  async function revoke(codeId: Id) {
    try {
      await onRevoke?.(codeId);
    } catch {
      // The code stays listed as pending.
    }
  }

  const pending = pendingCodes(registrationCodes);

  return (
    <div className="modal-backdrop" role="presentation" ref={backdrop}>
      <section
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="registration-title"
        ref={dialog}
      >
        <div className="modal-header">
          <div>
            <span className="eyebrow">Agentenregistrierung</span>
            <h2 id="registration-title">Neues Gerät verbinden</h2>
          </div>
          <IconButton label="Schließen" onClick={closeRegistrationDialog}>
            <X />
          </IconButton>
        </div>
        {created === null ? (
          <form onSubmit={(event) => void submitRegistrationCode(event)}>
            <p>
              Wählen Sie die Plattform und erstellen Sie einen einmaligen, kurzlebigen Aktivierungscode für
              genau diese Organisation.
            </p>
            <label>
              Plattform
              <select value={platform} onChange={(event) => setPlatform(event.target.value as Platform)}>
                {enrolmentPlatforms.map((option) => (
                  <option key={option.key} value={option.key}>
                    {option.label}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Gerätename
              <input
                ref={(element) => {
                  firstFocus.current = element;
                }}
                required
                minLength={minimumNameLength}
                placeholder="z. B. Workstation Berlin 02"
                value={deviceName}
                onChange={(event) => setDeviceName(event.target.value)}
              />
            </label>
            <p>
              Laden Sie den passenden Agenten über{" "}
              <a href={downloadPageUrl} target="_blank" rel="noopener noreferrer">
                Tessaline Downloads
              </a>{" "}
              herunter. Verfügbare Artefakte werden dort eindeutig ausgewiesen.
            </p>
            {pending.length > 0 ? (
              <div className="member-list">
                {pending.map((code) => (
                  <PendingCode key={code.id} code={code} onRevoke={() => void revoke(code.id)} />
                ))}
              </div>
            ) : null}
            <div className="modal-actions">
              <button type="button" className="secondary-button" onClick={closeRegistrationDialog}>
                Abbrechen
              </button>
              <button type="submit" className="primary-button" disabled={busy} ref={submitButton}>
                {busy ? (
                  <>
                    <RefreshCw className="spin" aria-hidden="true" /> Wird erstellt …
                  </>
                ) : (
                  <>
                    <Plus aria-hidden="true" /> Code erstellen
                  </>
                )}
              </button>
            </div>
          </form>
        ) : (
          <div className="registration-result">
            <span className="success-mark">
              <Check aria-hidden="true" />
            </span>
            <h3>Aktivierungscode bereit</h3>
            <p>
              Der Agent erhält niemals Ihr Benutzerpasswort. Nach erfolgreicher Registrierung verwendet er
              eigene Geräte-Credentials.
            </p>
            {/* Focusable from script only: the place the focus goes once the code is there. */}
            <code ref={firstFocus} tabIndex={-1}>
              {created.code}
            </code>
            <small>Gültig bis {formatDateTime(created.expires_at)}</small>
            <label>
              Installationsbefehl
              <input
                readOnly
                value={installationCommand(platform, created.code)}
                onFocus={(event) => event.currentTarget.select()}
              />
            </label>
            <button type="button" className="primary-button wide" onClick={closeRegistrationDialog}>
              Fertig
            </button>
          </div>
        )}
      </section>
    </div>
  );
}
