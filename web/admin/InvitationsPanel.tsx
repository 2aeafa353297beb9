import { Users } from "lucide-react";
import type { Invitation } from "../api/records";
import { EmptyState } from "../app/kit/EmptyState";
import { initials } from "../app/kit/initials";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { idKey, useWindowedRows } from "../app/kit/useWindowedRows";
import { formatCalendarDate } from "./organizationRules";

export interface InvitationsPanelProps {
  invitations: readonly Invitation[];
  /** `members.invite`: pending invitations can be revoked. */
  canRevoke: boolean;
  onRevokeInvitation: (invitationId: string) => void;
}

/**
 * The organisation's invitations; the status key is shown as the backend sends it. Accepted, declined
 * and expired ones stay listed, so the list only grows: only the rows in view are drawn.
 */
export function InvitationsPanel({ invitations, canRevoke, onRevokeInvitation }: InvitationsPanelProps) {
  const [listRef, rows] = useWindowedRows({
    items: invitations,
    rowKey: idKey,
    rowHeight: 59,
    renderRow: (invitation) => (
      <div className="member-row">
        <span className="avatar">{initials(invitation.email)}</span>
        <div>
          <strong>{invitation.email}</strong>
          <small>
            {invitation.role_name} · {invitation.status}
          </small>
        </div>
        <span className="invitation-expiry" title="Gültig bis">
          {formatCalendarDate(invitation.expires_at)}
        </span>
        {canRevoke && invitation.status === "pending" ? (
          <button
            type="button"
            className="secondary-button"
            onClick={() => onRevokeInvitation(invitation.id)}
          >
            Widerrufen
          </button>
        ) : null}
      </div>
    ),
  });
  useScrollRegionFocus(listRef);
  return (
    <section className="panel">
      <div className="panel-header">
        <div>
          <h2>Einladungen</h2>
          <p>Zeitlich begrenzte Zugänge für neue und bestehende Konten</p>
        </div>
      </div>
      <div className="member-list" role="region" aria-label="Einladungen" ref={listRef}>
        {invitations.length === 0 ? (
          <EmptyState
            icon={<Users />}
            title="Keine Einladungen"
            detail="Offene und abgeschlossene Einladungen erscheinen hier."
          />
        ) : (
          rows
        )}
      </div>
    </section>
  );
}
