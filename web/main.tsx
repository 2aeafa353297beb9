import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isNativeShell } from "./api/settings";
import { App } from "./app/App";
import { ErrorBoundary } from "./app/ErrorBoundary";
import "./theme/index.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    {/* The last resort, for a failure of the root itself; the root has its own with sign-out. */}
    <ErrorBoundary>
      <App />
    </ErrorBoundary>
  </StrictMode>,
);

// Offline support belongs to the browser deployment; the desktop shell serves the client itself.
if ("serviceWorker" in navigator && !isNativeShell()) {
  window.addEventListener("load", () => {
    void navigator.serviceWorker.register("/service-worker.js", { scope: "/" }).catch(() => undefined);
  });
}
