import { useId, type FormEvent } from "react";
import type { User } from "../api/records";
import { canDeleteAccount } from "./profileRules";

/** The deletion form's fields; the profile page holds them so that they survive a tab change. */
export interface DeletionFields {
  password: string;
  confirmation: string;
  deleteOwnedOrganizations: boolean;
  busy: boolean;
  error: string | null;
}

export interface AccountPanelProps {
  user: Pick<User, "display_name" | "email" | "is_email_verified">;
  deletion: DeletionFields;
  onDeletionChange: (
    change: Partial<Pick<DeletionFields, "password" | "confirmation" | "deleteOwnedOrganizations">>,
  ) => void;
  onRequestPasswordReset: () => void;
  onLogout: () => void;
  /** Runs only while the deletion button is enabled. */
  onDeleteAccount: () => void;
}

/** The signed-in account: its data read-only, the password e-mail, sign-out and account deletion. */
export function AccountPanel({
  user,
  deletion,
  onDeletionChange,
  onRequestPasswordReset,
  onLogout,
  onDeleteAccount,
}: AccountPanelProps) {
  const noteId = useId();
  const enabled = canDeleteAccount(deletion.password, deletion.confirmation, deletion.busy);

  function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (enabled) onDeleteAccount();
  }

  return (
    <section className="panel settings-form">
      <div className="panel-header">
        <div>
          <h2>Mein Konto</h2>
          <p>Persönliche Daten und Sicherheit</p>
        </div>
      </div>
      <label>
        Name
        <input type="text" value={user.display_name} disabled />
      </label>
      <label>
        E-Mail-Adresse
        <input
          type="email"
          aria-label="E-Mail-Adresse"
          aria-describedby={noteId}
          value={user.email}
          disabled
        />
        <small id={noteId}>
          {user.is_email_verified ? "E-Mail-Adresse bestätigt" : "E-Mail-Adresse noch nicht bestätigt"}
        </small>
      </label>
      <div className="modal-actions">
        <button type="button" className="secondary-button" onClick={onRequestPasswordReset}>
          Passwort ändern
        </button>
        <button type="button" className="secondary-button" onClick={onLogout}>
          Abmelden
        </button>
      </div>

      <form className="danger-zone" onSubmit={submit}>
        <div>
          <h3>Konto löschen</h3>
          <p>
            Entfernt Ihr Konto, Sitzungen, Push-Registrierungen und Mitgliedschaften dauerhaft. Organisationen
            mit weiteren Mitgliedern benötigen vorher einen Ownership-Transfer.
          </p>
        </div>
        <label className="checkbox-row">
          <input
            type="checkbox"
            checked={deletion.deleteOwnedOrganizations}
            onChange={(event) => onDeletionChange({ deleteOwnedOrganizations: event.target.checked })}
          />
          <span>Allein von mir verwaltete Organisationen ebenfalls löschen</span>
        </label>
        <label>
          Aktuelles Passwort
          <input
            type="password"
            autoComplete="current-password"
            value={deletion.password}
            onChange={(event) => onDeletionChange({ password: event.target.value })}
          />
        </label>
        <label>
          Zur Bestätigung DELETE eingeben
          <input
            type="text"
            autoComplete="off"
            spellCheck={false}
            value={deletion.confirmation}
            onChange={(event) => onDeletionChange({ confirmation: event.target.value })}
          />
        </label>
        {deletion.error !== null ? (
          <div className="form-error" role="alert">
            {deletion.error}
          </div>
        ) : null}
        <button type="submit" className="danger-button" disabled={!enabled}>
          {deletion.busy ? "Konto wird gelöscht …" : "Konto endgültig löschen"}
        </button>
      </form>
    </section>
  );
}
