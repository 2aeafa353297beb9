import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { isNativeShell } from "./api/settings";
import { App } from "./app/App";
import "./theme/index.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// Offline support belongs to the browser deployment; the desktop shell serves the client itself.
if ("serviceWorker" in navigator && !isNativeShell()) {
  window.addEventListener("load", () => {
    void navigator.serviceWorker.register("/service-worker.js", { scope: "/" }).catch(() => undefined);
  });
}
