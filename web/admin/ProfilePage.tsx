import { useState } from "react";
import type { Workspace } from "../api/records";
import { loadBackendUrl } from "../api/settings";
import { PageHeader } from "../app/kit/PageHeader";
import { ChoiceRow } from "../app/kit/ChoiceRow";
import { AccountPanel, type DeletionFields } from "./AccountPanel";
import { OrganizationSettings, type OrganizationCallbacks } from "./OrganizationSettings";
import { ServerPanel } from "./ServerPanel";
import { saveServerAddress, submitAccountDeletion } from "./profileRules";

export type ProfileTab = "account" | "organizations" | "advanced";

const profileTabs: readonly { key: ProfileTab; label: string }[] = [
  { key: "account", label: "Mein Konto" },
  { key: "organizations", label: "Organisationen" },
  { key: "advanced", label: "Erweiterte Einstellungen" },
];

export interface ProfilePageProps extends OrganizationCallbacks {
  workspace: Workspace;
  onLogout: () => Promise<unknown>;
  /** Stores the address (none: the built-in default) and signs out. */
  onSaveServer: (address: string | null) => Promise<unknown>;
  onRequestPasswordReset: () => Promise<unknown>;
  onDeleteAccount: (password: string, deleteOwnedOrganizations: boolean) => Promise<unknown>;
}

const emptyDeletion: DeletionFields = {
  password: "",
  confirmation: "",
  deleteOwnedOrganizations: false,
  busy: false,
  error: null,
};

/**
 * The profile page: the signed-in account, the current organisation's administration and the backend
 * address. It changes nothing itself; every action is a callback into the root. Its state starts over
 * each time the page is opened and survives switching between its tabs.
 */
export function ProfilePage({
  workspace,
  onLogout,
  onSaveServer,
  onRequestPasswordReset,
  onDeleteAccount,
  ...organizationCallbacks
}: ProfilePageProps) {
  const [tab, setTab] = useState<ProfileTab>("account");
  const [serverAddress, setServerAddress] = useState(() => loadBackendUrl());
  const [serverError, setServerError] = useState<string | null>(null);
  const [deletion, setDeletion] = useState<DeletionFields>(emptyDeletion);

  async function deleteAccount() {
    setDeletion((current) => ({ ...current, busy: true, error: null }));
    const error = await submitAccountDeletion(
      deletion.password,
      deletion.deleteOwnedOrganizations,
      onDeleteAccount,
    );
    // After a successful deletion the root has signed out and this page is gone.
    setDeletion((current) => ({ ...current, busy: false, error }));
  }

  async function saveServer(useDefault: boolean) {
    setServerError(null);
    const error = await saveServerAddress(useDefault ? null : serverAddress, onSaveServer);
    setServerError(error);
  }

  return (
    <div className="page-content profile-page">
      <PageHeader
        eyebrow="Profil"
        title={workspace.user.display_name}
        detail="Konto, Organisationen und erweiterte Einstellungen"
      />
      <ChoiceRow
        element="nav"
        className="page-tabs"
        label="Profilbereiche"
        choices={profileTabs}
        current={tab}
        onChoose={setTab}
      />

      {tab === "account" ? (
        <AccountPanel
          user={workspace.user}
          deletion={deletion}
          onDeletionChange={(change) => setDeletion((current) => ({ ...current, ...change }))}
          // Neither shows a failure here: the root's toast confirms the e-mail request, and a failed
          // sign-out leaves the page as it is.
          onRequestPasswordReset={() => void onRequestPasswordReset().catch(() => undefined)}
          onLogout={() => void onLogout().catch(() => undefined)}
          onDeleteAccount={() => void deleteAccount()}
        />
      ) : null}
      {tab === "organizations" ? (
        // Keyed by the organisation: a switch in the sidebar starts the settings afresh, so the typed
        // name and the invitation role always belong to the organisation they are sent for.
        <OrganizationSettings
          key={workspace.organization.id}
          workspace={workspace}
          {...organizationCallbacks}
        />
      ) : null}
      {tab === "advanced" ? (
        <ServerPanel
          address={serverAddress}
          error={serverError}
          onAddressChange={setServerAddress}
          onSave={(useDefault) => void saveServer(useDefault)}
        />
      ) : null}
    </div>
  );
}
