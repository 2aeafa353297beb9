import { ChevronRight, UserRound } from "lucide-react";
import type { PageKey, Workspace } from "../api/records";
import { BrandMark } from "./kit/BrandMark";
import { ChoiceRow, type Choice } from "./kit/ChoiceRow";
import { initials } from "./kit/initials";
import { navigationItems } from "./navigationItems";

/** What the sidebar reads of the workspace; the root passes its whole Workspace. */
export type SidebarWorkspace = Pick<Workspace, "alerts" | "organization" | "organizations" | "user">;

export interface SidebarProps {
  /**
   * The page shown; its navigation entry is marked active. While the profile page is open none of the
   * five is, only the bottom tab bar's profile slot.
   */
  page: PageKey;
  /** The current workspace: its alerts, organisation, organisations and user are shown. */
  workspace: SidebarWorkspace;
  /** Called with the page the user picked: a navigation entry, or `profile` from the profile card. */
  onNavigate: (page: PageKey) => void;
  /**
   * Called with the id of the organisation chosen in the switch. The sidebar neither waits for nor
   * reports the outcome: the switch keeps showing the workspace's organisation until the root has
   * loaded the new workspace, and goes on showing it when that fails.
   */
  onSwitchOrganization: (organizationId: string) => void;
}

/**
 * The application shell's sidebar: brand, main navigation with the open-alerts badge, organisation
 * switch (only with two or more organisations), a static status block and the profile card.
 *
 * At phone widths the stylesheet turns it into a bottom tab bar of six slots and hides everything but
 * the navigation; the navigation's last button (`nav-profile`) exists for that layout only and fills
 * the sixth slot with the way to the profile page, which the hidden profile card offers otherwise.
 * Like the five entries on their pages, it is marked active on the profile page.
 */
export function Sidebar({ page, workspace, onNavigate, onSwitchOrganization }: SidebarProps) {
  const openAlerts = workspace.alerts.filter((alert) => alert.status === "open").length;
  const { user } = workspace;
  const entries: Choice<PageKey>[] = navigationItems.map(({ key, label, icon: Icon }) => ({
    key,
    label: (
      <>
        <Icon aria-hidden="true" />
        <span className="nav-text">{label}</span>
        {key === "alerts" && openAlerts > 0 ? <span className="nav-badge">{openAlerts}</span> : null}
      </>
    ),
  }));
  entries.push({
    key: "profile",
    className: "nav-profile",
    title: "Profil öffnen",
    label: (
      <>
        <UserRound aria-hidden="true" />
        <span className="nav-text">Profil</span>
      </>
    ),
  });
  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <BrandMark />
        <div>
          <strong>Tessaline</strong>
          <small>CONTROL</small>
        </div>
      </div>

      <ChoiceRow
        element="nav"
        label="Hauptnavigation"
        choices={entries}
        current={page}
        currentKind="page"
        onChoose={onNavigate}
      >
        <span className="nav-label">Arbeitsbereich</span>
      </ChoiceRow>

      <div className="sidebar-spacer" />

      {workspace.organizations.length > 1 ? (
        <label className="nav-label">
          Organisation
          <select
            aria-label="Organisation wechseln"
            value={workspace.organization.id}
            onChange={(event) => onSwitchOrganization(event.target.value)}
          >
            {workspace.organizations.map((organization) => (
              <option key={organization.id} value={organization.id}>
                {organization.name}
              </option>
            ))}
          </select>
        </label>
      ) : null}

      <div className="system-state">
        <span className="pulse-dot" />
        <div>
          <strong>Tessaline verbunden</strong>
          <small>Arbeitsbereich erfolgreich geladen</small>
        </div>
      </div>

      <button
        type="button"
        className="profile-card"
        title="Profil öffnen"
        onClick={() => onNavigate("profile")}
      >
        <span className="avatar">{initials(user.display_name)}</span>
        <div>
          <strong>{user.display_name}</strong>
          <small>{user.email}</small>
        </div>
        <ChevronRight aria-hidden="true" />
      </button>
    </aside>
  );
}
