import { Users } from "lucide-react";
import { useId } from "react";
import type { Invitation } from "../api/records";
import { EmptyState } from "../app/kit/EmptyState";
import { initials } from "../app/kit/initials";
import { useFocusKeeper } from "../app/kit/useFocusKeeper";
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
 * One invitation. "Widerrufen" is described by the invited address; once revoked, it goes, and the
 * list's focus keeper hands its focus on.
 */
function InvitationRow({
  invitation,
  position,
  revocable,
  onRevoke,
}: {
  invitation: Invitation;
  position: number;
  revocable: boolean;
  onRevoke: (invitationId: string) => void;
}) {
  const addressId = useId();
  return (
    <div className="member-row" role="row" aria-rowindex={position}>
      <span className="avatar" role="cell">
        {initials(invitation.email)}
      </span>
      <div role="cell">
        <strong id={addressId}>{invitation.email}</strong>
        <small>
          {invitation.role_name} · {invitation.status}
        </small>
      </div>
      <span className="invitation-expiry" role="cell" title="Gültig bis">
        {formatCalendarDate(invitation.expires_at)}
      </span>
      {revocable ? (
        <span className="cell" role="cell">
          <button
            type="button"
            className="secondary-button"
            aria-describedby={addressId}
            onClick={() => onRevoke(invitation.id)}
          >
            Widerrufen
          </button>
        </span>
      ) : null}
    </div>
  );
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
    renderRow: (invitation, index) => (
      <InvitationRow
        invitation={invitation}
        position={index + 1}
        revocable={canRevoke && invitation.status === "pending"}
        onRevoke={onRevokeInvitation}
      />
    ),
  });
  useScrollRegionFocus(listRef);
  useFocusKeeper(listRef);
  return (
    <section className="panel">
      <div className="panel-header">
        <div>
          <h2>Einladungen</h2>
          <p>Zeitlich begrenzte Zugänge für neue und bestehende Konten</p>
        </div>
      </div>
      {/* A table while it has rows; without invitations a region with its notice. */}
      <div
        className="member-list"
        role={invitations.length > 0 ? "table" : "region"}
        aria-label="Einladungen"
        aria-rowcount={invitations.length > 0 ? invitations.length : undefined}
        ref={listRef}
      >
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
