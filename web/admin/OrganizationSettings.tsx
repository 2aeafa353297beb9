import { Plus } from "lucide-react";
import { useState } from "react";
import type { MemberStatus, Workspace } from "../api/records";
import { PageHeader } from "../app/kit/PageHeader";
import { ChoiceRow } from "../app/kit/ChoiceRow";
import { InvitationsPanel } from "./InvitationsPanel";
import { InviteMemberDialog } from "./InviteMemberDialog";
import { MembersPanel } from "./MembersPanel";
import { OrganizationProfilePanel } from "./OrganizationProfilePanel";
import { RolesGrid } from "./RolesGrid";
import { initialInviteRoleId, invitableRoles, settingsGates } from "./organizationRules";

export type OrganizationSettingsTab = "invitations" | "members" | "roles" | "settings";

const organizationSettingsTabs: readonly { key: OrganizationSettingsTab; label: string }[] = [
  { key: "invitations", label: "Einladungen" },
  { key: "members", label: "Mitglieder" },
  { key: "roles", label: "Rollen & Rechte" },
  { key: "settings", label: "Einstellungen" },
];

/** The administration callbacks of the root; each changes the workspace and confirms with a toast. */
export interface OrganizationCallbacks {
  onUpdateMember: (memberId: string, roleId: string, status: MemberStatus) => Promise<unknown>;
  onInviteMember: (email: string, roleId: string) => Promise<unknown>;
  onRevokeInvitation: (invitationId: string) => Promise<unknown>;
  onRemoveMember: (memberId: string) => Promise<unknown>;
  onRename: (name: string) => Promise<unknown>;
}

export interface OrganizationSettingsProps extends OrganizationCallbacks {
  workspace: Pick<Workspace, "organization" | "members" | "invitations" | "roles">;
}

/** A change the view does not report: a failure leaves the workspace, and so the view, as it was. */
function unreported(change: Promise<unknown>) {
  void change.catch(() => undefined);
}

/**
 * Administration of the current organisation: members, invitations, roles and its profile, gated by
 * the signed-in user's permissions there. Its own state (tab, dialog, typed address and role, typed
 * name) is taken from the workspace when the view is created; the caller keys it by the
 * organisation so that an organisation switch starts it afresh.
 */
export function OrganizationSettings({
  workspace,
  onUpdateMember,
  onInviteMember,
  onRevokeInvitation,
  onRemoveMember,
  onRename,
}: OrganizationSettingsProps) {
  const { organization, members, invitations, roles } = workspace;
  const gates = settingsGates(organization.permissions);
  const [tab, setTab] = useState<OrganizationSettingsTab>("members");
  const [dialogOpen, setDialogOpen] = useState(false);
  const [inviteEmail, setInviteEmail] = useState("");
  const [inviteRoleId, setInviteRoleId] = useState(() => initialInviteRoleId(roles));
  const [organizationName, setOrganizationName] = useState(organization.name);
  const [inviteBusy, setInviteBusy] = useState(false);

  async function submitInvitation() {
    setInviteBusy(true);
    try {
      await onInviteMember(inviteEmail, inviteRoleId);
      setDialogOpen(false);
      setInviteEmail("");
    } catch {
      // The dialog stays open with its values; the button is usable again.
    } finally {
      setInviteBusy(false);
    }
  }

  return (
    <div className="page-content">
      <PageHeader
        eyebrow="Verwaltung"
        title={organization.name}
        detail={`Organisation · ${organization.slug}`}
        actions={
          gates.invite ? (
            <button type="button" className="primary-button" onClick={() => setDialogOpen(true)}>
              <Plus aria-hidden="true" />
              Mitglied einladen
            </button>
          ) : null
        }
      />
      <ChoiceRow
        element="nav"
        className="page-tabs"
        label="Organisationsbereiche"
        choices={organizationSettingsTabs}
        current={tab}
        onChoose={setTab}
      />

      {tab === "members" ? (
        <MembersPanel
          members={members}
          roles={roles}
          gates={gates}
          onUpdateMember={(memberId, roleId, status) => unreported(onUpdateMember(memberId, roleId, status))}
          onRemoveMember={(memberId) => unreported(onRemoveMember(memberId))}
        />
      ) : null}
      {tab === "invitations" ? (
        <InvitationsPanel
          invitations={invitations}
          canRevoke={gates.invite}
          onRevokeInvitation={(invitationId) => unreported(onRevokeInvitation(invitationId))}
        />
      ) : null}
      {tab === "roles" ? <RolesGrid roles={roles} members={members} /> : null}
      {tab === "settings" ? (
        <OrganizationProfilePanel
          organization={organization}
          name={organizationName}
          onNameChange={setOrganizationName}
          canRename={gates.rename}
          onRename={(name) => unreported(onRename(name))}
        />
      ) : null}

      {dialogOpen ? (
        <InviteMemberDialog
          roles={invitableRoles(roles)}
          email={inviteEmail}
          roleId={inviteRoleId}
          busy={inviteBusy}
          onEmailChange={setInviteEmail}
          onRoleChange={setInviteRoleId}
          onClose={() => setDialogOpen(false)}
          onSubmit={() => void submitInvitation()}
        />
      ) : null}
    </div>
  );
}
