import { Building2, RefreshCw } from "lucide-react";
import { useState, type FormEvent } from "react";
import { BrandCopy } from "./BrandCopy";
import { errorMessage } from "../app/kit/errorMessage";
import { useSubmitFocus } from "../app/kit/useSubmitFocus";

export interface OrganizationSetupProps {
  onCreate: (name: string) => Promise<void>;
  onLogout: () => Promise<void>;
}

/** The first organisation of an account that has none yet. */
export function OrganizationSetup({ onCreate, onLogout }: OrganizationSetupProps) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const submitButton = useSubmitFocus(busy);

  async function submitOrganization(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await onCreate(name);
    } catch (failure) {
      setError(errorMessage(failure, "Die Organisation konnte nicht erstellt werden."));
    } finally {
      setBusy(false);
    }
  }

  return (
    <main className="login-shell organization-setup-shell">
      <section className="login-brand">
        <BrandCopy
          eyebrow="Erster Arbeitsbereich"
          headline={["Willkommen", "bei Tessaline."]}
          text="Erstellen Sie Ihre erste Organisation. Geräte und Mitglieder werden ihr später sicher zugeordnet."
        />
      </section>
      <section className="login-panel">
        <form className="login-card" onSubmit={(event) => void submitOrganization(event)}>
          <Building2 className="setup-icon" aria-hidden="true" />
          <div>
            <h2>Organisation erstellen</h2>
            <p>Der technische Bezeichner wird automatisch erzeugt.</p>
          </div>
          <label>
            Name der Organisation
            <input
              type="text"
              value={name}
              onChange={(event) => setName(event.target.value)}
              required
              minLength={2}
              maxLength={120}
              placeholder="z. B. Marvento oder Testumgebung"
              autoFocus
            />
          </label>
          {error ? (
            <div className="form-error" role="alert">
              {error}
            </div>
          ) : null}
          <button
            type="submit"
            className="primary-button wide"
            disabled={busy || name.trim().length < 2}
            ref={submitButton}
          >
            {busy ? (
              <>
                <RefreshCw className="spin" aria-hidden="true" />
                Wird erstellt …
              </>
            ) : (
              "Organisation erstellen"
            )}
          </button>
          <button
            type="button"
            className="text-button"
            onClick={() => void onLogout().catch(() => undefined)}
          >
            Mit einem anderen Konto anmelden
          </button>
        </form>
      </section>
    </main>
  );
}
