import { Bell, FileText, LayoutDashboard, MonitorCog, Wrench, type LucideIcon } from "lucide-react";
import type { PageKey } from "../api/records";

export interface NavigationItem {
  key: PageKey;
  label: string;
  icon: LucideIcon;
}

/** The main navigation entries of the sidebar, in display order. */
export const navigationItems: readonly NavigationItem[] = [
  { key: "overview", label: "Übersicht", icon: LayoutDashboard },
  { key: "devices", label: "Geräte", icon: MonitorCog },
  { key: "alerts", label: "Ereignisse", icon: Bell },
  { key: "actions", label: "Aktionen", icon: Wrench },
  { key: "reports", label: "Berichte", icon: FileText },
];
