import { LayoutDashboard, RefreshCw, ShieldCheck, TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent } from "react";
import type { User } from "../api/records";
import { authModeTitle, initialAuthMode, isInvitationLink, linkToken, type AuthMode } from "./authMode";
import { BrandCopy } from "./BrandCopy";
import { errorMessage } from "../app/kit/errorMessage";
import { useSubmitFocus } from "../app/kit/useSubmitFocus";

export interface LoginScreenProps {
  onDemo: () => void;
  onLogin: (email: string, password: string, mfaCode: string | undefined) => Promise<void>;
  onRegister: (email: string, password: string, displayName: string) => Promise<User>;
  onForgotPassword: (email: string) => Promise<void>;
  onResetPassword: (token: string, newPassword: string) => Promise<void>;
  onVerifyEmail: (token: string) => Promise<unknown>;
  onResendVerification: (email: string) => Promise<void>;
}

const requestFallback = "Die Anfrage ist fehlgeschlagen.";

/** Sign-in, registration, password reset and e-mail confirmation, chosen by the link that opened it. */
export function LoginScreen(props: LoginScreenProps) {
  const { onVerifyEmail } = props;
  const [mode, setMode] = useState<AuthMode>(() => initialAuthMode());
  const [displayName, setDisplayName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [passwordRepeat, setPasswordRepeat] = useState("");
  const [mfaCode, setMfaCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(() => initialAuthMode() === "verify" && linkToken() !== "");

  const token = linkToken();
  const invitation = isInvitationLink();
  const submitButton = useSubmitFocus(busy);

  // The confirmation runs once per screen, also when strict mode mounts the effects twice; an answer
  // that comes after the screen has gone changes nothing.
  const mounted = useRef(false);
  const verificationStarted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (verificationStarted.current) return;
    verificationStarted.current = true;
    const verifyToken = linkToken();
    if (initialAuthMode() !== "verify" || verifyToken === "") return;
    onVerifyEmail(verifyToken).then(
      () => {
        if (!mounted.current) return;
        setNotice("Ihre E-Mail-Adresse wurde bestätigt. Sie können sich jetzt anmelden.");
        setMode("login");
        setBusy(false);
      },
      (failure: unknown) => {
        if (!mounted.current) return;
        setError(errorMessage(failure, "Der Bestätigungslink ist ungültig oder abgelaufen."));
        setBusy(false);
      },
    );
  }, [onVerifyEmail]);

  function switchMode(next: AuthMode) {
    setMode(next);
    setError(null);
    setNotice(null);
    setPassword("");
    setPasswordRepeat("");
  }

  async function submitAuthForm(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    setError(null);
    setNotice(null);
    if ((mode === "register" || mode === "reset") && password !== passwordRepeat) {
      setError("Die Passwörter stimmen nicht überein.");
      return;
    }
    setBusy(true);
    try {
      if (mode === "login") {
        await props.onLogin(email, password, mfaCode === "" ? undefined : mfaCode);
      } else if (mode === "register") {
        const user = await props.onRegister(email, password, displayName);
        setNotice(
          user.is_email_verified
            ? "Ihr Konto wurde erstellt. Sie können sich jetzt anmelden."
            : "Ihr Konto wurde erstellt. Bitte bestätigen Sie Ihre E-Mail-Adresse.",
        );
        setMode("login");
      } else if (mode === "forgot") {
        await props.onForgotPassword(email);
        setNotice("Falls ein aktives Konto existiert, wurde eine E-Mail zum Zurücksetzen versendet.");
      } else if (mode === "reset") {
        if (token === "") throw new Error("Der Link enthält kein Reset-Token.");
        await props.onResetPassword(token, password);
        setNotice("Ihr Passwort wurde geändert. Sie können sich jetzt anmelden.");
        setMode("login");
      }
    } catch (failure) {
      if (mounted.current) setError(errorMessage(failure, requestFallback));
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  async function resendVerification() {
    if (email === "") {
      setError("Geben Sie zuerst Ihre E-Mail-Adresse ein.");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await props.onResendVerification(email);
      if (mounted.current)
        setNotice("Falls das Konto noch nicht bestätigt ist, wurde eine neue E-Mail versendet.");
    } catch (failure) {
      if (mounted.current) setError(errorMessage(failure, "Die E-Mail konnte nicht angefordert werden."));
    } finally {
      if (mounted.current) setBusy(false);
    }
  }

  const title = authModeTitle(mode);
  const subtitle =
    mode === "login"
      ? invitation
        ? "Melden Sie sich an oder erstellen Sie ein Konto, um die Einladung anzunehmen."
        : "Melden Sie sich mit Ihrem Tessaline-Konto an."
      : "Ihr Konto gilt für alle offiziellen Tessaline-Clients.";
  const verifying = mode === "verify" && busy;

  return (
    <main className="login-shell">
      <section className="login-brand">
        <BrandCopy
          eyebrow="Tessaline Control"
          headline={["Ihre Systeme.", "Klar im Blick."]}
          text="Die native Verwaltungsoberfläche für Geräte, Messwerte und Ereignisse."
        />
        <div className="login-signal" aria-hidden="true">
          {Array.from({ length: 7 }, (_, index) => (
            <span key={index} />
          ))}
        </div>
        <div className="login-platforms">
          <ShieldCheck aria-hidden="true" />
          <span>Sicher für macOS und Windows</span>
        </div>
      </section>
      <section className="login-panel">
        <form className="login-card" onSubmit={(event) => void submitAuthForm(event)}>
          <div>
            <h2>{title}</h2>
            <p>{subtitle}</p>
          </div>
          {verifying ? (
            <div className="form-notice" role="status">
              <RefreshCw className="spin" aria-hidden="true" />
              <span>Bestätigung wird geprüft …</span>
            </div>
          ) : (
            <>
              {mode === "register" && (
                <label>
                  Name
                  <input
                    type="text"
                    value={displayName}
                    onChange={(event) => setDisplayName(event.target.value)}
                    required
                    minLength={2}
                    autoComplete="name"
                  />
                </label>
              )}
              {(mode === "login" || mode === "register" || mode === "forgot") && (
                <label>
                  E-Mail-Adresse
                  <input
                    type="email"
                    value={email}
                    onChange={(event) => setEmail(event.target.value)}
                    required
                    autoComplete="username"
                    placeholder="name@firma.de"
                  />
                </label>
              )}
              {(mode === "login" || mode === "register" || mode === "reset") && (
                <label>
                  Passwort
                  <input
                    type="password"
                    value={password}
                    onChange={(event) => setPassword(event.target.value)}
                    required
                    minLength={mode === "login" ? 1 : 12}
                    autoComplete={mode === "login" ? "current-password" : "new-password"}
                  />
                </label>
              )}
              {(mode === "register" || mode === "reset") && (
                <label>
                  Passwort wiederholen
                  <input
                    type="password"
                    value={passwordRepeat}
                    onChange={(event) => setPasswordRepeat(event.target.value)}
                    required
                    minLength={12}
                    autoComplete="new-password"
                  />
                </label>
              )}
              {mode === "login" && (
                <label>
                  2FA-Code (falls aktiviert)
                  <input
                    type="text"
                    value={mfaCode}
                    onChange={(event) => setMfaCode(event.target.value.toUpperCase())}
                    autoComplete="one-time-code"
                    placeholder="123456 oder Recovery-Code"
                  />
                </label>
              )}
            </>
          )}
          {error ? (
            <div className="form-error" role="alert">
              <TriangleAlert aria-hidden="true" />
              <span>{error}</span>
            </div>
          ) : null}
          {notice ? (
            <div className="form-notice" role="status">
              <ShieldCheck aria-hidden="true" />
              <span>{notice}</span>
            </div>
          ) : null}
          {mode !== "verify" && (
            <button type="submit" className="primary-button wide" disabled={busy} ref={submitButton}>
              {busy ? (
                <>
                  <RefreshCw className="spin" aria-hidden="true" />
                  Bitte warten …
                </>
              ) : (
                <>
                  <ShieldCheck aria-hidden="true" />
                  {title}
                </>
              )}
            </button>
          )}
          {mode === "login" && (
            <div className="account-links">
              <button type="button" onClick={() => switchMode("forgot")}>
                Passwort vergessen
              </button>
              <button type="button" onClick={() => switchMode("register")}>
                Konto erstellen
              </button>
              <button type="button" onClick={() => void resendVerification()}>
                Bestätigung erneut senden
              </button>
            </div>
          )}
          {(mode === "register" || mode === "forgot" || mode === "reset") && (
            <button type="button" className="secondary-button wide" onClick={() => switchMode("login")}>
              Zurück zur Anmeldung
            </button>
          )}
          {mode === "login" && (
            <>
              <div className="separator">oder</div>
              <button type="button" className="secondary-button wide" onClick={props.onDemo}>
                <LayoutDashboard aria-hidden="true" />
                Demo öffnen
              </button>
            </>
          )}
          <small>Der offizielle Tessaline-Server ist bereits sicher vorkonfiguriert.</small>
        </form>
      </section>
    </main>
  );
}
