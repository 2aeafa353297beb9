import { LogOut, RefreshCw, TriangleAlert } from "lucide-react";
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { errorMessage } from "./kit/errorMessage";

export interface ErrorBoundaryProps {
  children: ReactNode;
  /** A failure is forgotten when this changes (another screen, another page), and the children render again. */
  resetKey?: string;
  /** The root's sign-out; offered only while signed in. */
  onSignOut?: () => Promise<void>;
  /** The whole window, or the page area beside the sidebar. */
  placement?: "window" | "page";
}

interface ErrorBoundaryState {
  failed: boolean;
  resetKey: string | undefined;
}

/**
 * Catches a failure while drawing its children and shows, in their place, a German notice with a
 * way back: reloading, and signing out while signed in. Without it React would unmount the whole
 * tree and leave an empty window.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<ErrorBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(
    props: ErrorBoundaryProps,
    state: ErrorBoundaryState,
  ): Partial<ErrorBoundaryState> | null {
    return props.resetKey !== state.resetKey ? { failed: false, resetKey: props.resetKey } : null;
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("Die Ansicht konnte nicht angezeigt werden.", error, info.componentStack);
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return <FailureNotice onSignOut={this.props.onSignOut} placement={this.props.placement ?? "window"} />;
  }
}

function FailureNotice({
  onSignOut,
  placement,
}: {
  onSignOut: (() => Promise<void>) | undefined;
  placement: "window" | "page";
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function signOut() {
    if (!onSignOut) return;
    setBusy(true);
    setError(null);
    try {
      await onSignOut();
    } catch (failure) {
      setError(errorMessage(failure, "Die Abmeldung ist fehlgeschlagen."));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className={`failure-screen ${placement}`}>
      <div className="failure-card" role="alert">
        <span className="failure-icon">
          <TriangleAlert aria-hidden="true" />
        </span>
        <h2>Diese Ansicht konnte nicht angezeigt werden.</h2>
        <p>
          Ein unerwarteter Fehler ist aufgetreten. Ihre Daten auf dem Server sind davon nicht betroffen.
          {onSignOut
            ? " Laden Sie die Anwendung neu oder melden Sie sich ab."
            : " Laden Sie die Anwendung neu."}
        </p>
        <div className="failure-actions">
          <button type="button" className="primary-button" onClick={() => window.location.reload()}>
            <RefreshCw aria-hidden="true" /> Neu laden
          </button>
          {onSignOut ? (
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void signOut()}>
              <LogOut aria-hidden="true" /> Abmelden
            </button>
          ) : null}
        </div>
        {error ? (
          <div className="form-error">
            <TriangleAlert aria-hidden="true" />
            <span>{error}</span>
          </div>
        ) : null}
      </div>
    </div>
  );
}
