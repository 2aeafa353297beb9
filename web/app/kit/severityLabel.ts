/** The German name of an alert's severity: the alert rows' label, and the dashboard feed's tile in words. */
export function severityLabel(severity: string): string {
  if (severity === "critical") return "Kritisch";
  if (severity === "warning") return "Warnung";
  return "Hinweis";
}
