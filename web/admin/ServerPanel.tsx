import { useId } from "react";
import { defaultBackendUrl } from "../api/settings";

export interface ServerPanelProps {
  address: string;
  error: string | null;
  onAddressChange: (address: string) => void;
  /** "Standard verwenden" (`true`) or "Server speichern" (`false`). */
  onSave: (useDefault: boolean) => void;
}

/**
 * The backend address for self-hosted servers. Deliberately no form: the field takes part in no
 * constraint check and the Enter key saves nothing.
 */
export function ServerPanel({ address, error, onAddressChange, onSave }: ServerPanelProps) {
  const noteId = useId();
  return (
    <section className="panel settings-form">
      <div className="panel-header">
        <div>
          <h2>Eigener Tessaline Server</h2>
          <p>Optional für Self-Hosting. Offizielle Clients verwenden standardmäßig {defaultBackendUrl}.</p>
        </div>
      </div>
      <label>
        Server-Adresse
        <input
          type="url"
          aria-label="Server-Adresse"
          aria-describedby={noteId}
          inputMode="url"
          spellCheck={false}
          placeholder={defaultBackendUrl}
          value={address}
          onChange={(event) => onAddressChange(event.target.value)}
        />
        <small id={noteId}>Entfernte Server müssen HTTPS verwenden.</small>
      </label>
      {error !== null ? (
        <div className="form-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="modal-actions">
        <button type="button" className="secondary-button" onClick={() => onSave(true)}>
          Standard verwenden
        </button>
        <button type="button" className="primary-button" onClick={() => onSave(false)}>
          Server speichern
        </button>
      </div>
      <small>Nach einem Serverwechsel ist eine erneute Anmeldung erforderlich.</small>
    </section>
  );
}
