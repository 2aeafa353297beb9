import { Plus, RefreshCw, X } from "lucide-react";
import { useId, useRef, type FormEvent } from "react";
import type { Role } from "../api/records";
import { IconButton } from "../app/kit/IconButton";
import { useModalDialog } from "../app/kit/useModalDialog";
import { useSubmitFocus } from "../app/kit/useSubmitFocus";

export interface InviteMemberDialogProps {
  /** The roles on offer (every role but the owner's), in workspace order. */
  roles: readonly Role[];
  email: string;
  roleId: string;
  busy: boolean;
  onEmailChange: (email: string) => void;
  onRoleChange: (roleId: string) => void;
  /** "Abbrechen" and "Schließen"; what was typed stays with the caller. */
  onClose: () => void;
  /** The form was submitted with its constraints met (a valid address). */
  onSubmit: () => void;
}

/**
 * The invitation dialog over the organisation settings. It holds no state of its own: address, role
 * and busy flag belong to the settings view, so closing and reopening keeps what was typed. The
 * settings view draws it only while it is open. Neither the backdrop nor a key closes it.
 */
export function InviteMemberDialog({
  roles,
  email,
  roleId,
  busy,
  onEmailChange,
  onRoleChange,
  onClose,
  onSubmit,
}: InviteMemberDialogProps) {
  const headingId = useId();
  const emailField = useRef<HTMLInputElement>(null);
  // The page draws it only while it is open; no key closes it.
  const backdrop = useModalDialog<HTMLDivElement>({ initialFocus: emailField });
  const submitButton = useSubmitFocus(busy);

  function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (!busy) onSubmit();
  }

  return (
    <div className="modal-backdrop" ref={backdrop}>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby={headingId}>
        <header className="modal-header">
          <div>
            <span className="eyebrow">Benutzerverwaltung</span>
            <h2 id={headingId}>Mitglied einladen</h2>
          </div>
          <IconButton label="Schließen" onClick={onClose}>
            <X aria-hidden="true" />
          </IconButton>
        </header>
        <form className="invite-form" onSubmit={submit}>
          <p>Laden Sie ein bestehendes oder neues Tessaline-Konto sicher per E-Mail ein.</p>
          <label>
            E-Mail-Adresse
            <input
              ref={emailField}
              type="email"
              required
              autoComplete="off"
              placeholder="vorname.nachname@firma.de"
              value={email}
              onChange={(event) => onEmailChange(event.target.value)}
            />
          </label>
          <label>
            Rolle
            <select value={roleId} onChange={(event) => onRoleChange(event.target.value)}>
              {roles.map((role) => (
                <option key={role.id} value={role.id}>
                  {role.name}
                </option>
              ))}
            </select>
          </label>
          <div className="modal-actions">
            <button type="button" className="secondary-button" onClick={onClose}>
              Abbrechen
            </button>
            <button type="submit" className="primary-button" disabled={busy} ref={submitButton}>
              {busy ? (
                <>
                  <RefreshCw className="spin" aria-hidden="true" />
                  Einladung wird versendet …
                </>
              ) : (
                <>
                  <Plus aria-hidden="true" />
                  Einladung senden
                </>
              )}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
