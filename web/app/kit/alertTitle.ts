import { ownEntry } from "./ownEntry";

const titles: Readonly<Record<string, string>> = {
  "cpu.utilization_percent": "CPU-Auslastung kritisch",
  "cpu.usage_percent": "CPU-Auslastung kritisch",
  "agent.offline_seconds": "Gerät nicht erreichbar",
  "storage.usage_percent": "Speicherplatz wird knapp",
  "os_update.pending": "Updates verfügbar",
  "os_update.pending_count": "Updates verfügbar",
};

/** The German title of an alert by its metric key; unknown keys are shown as they are. */
export function alertTitle(metricKey: string): string {
  return ownEntry(titles, metricKey) ?? metricKey;
}
