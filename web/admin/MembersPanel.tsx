import { Search, X } from "lucide-react";
import { useId, useMemo, useState } from "react";
import type { Member, MemberStatus, Role } from "../api/records";
import { EmptyState } from "../app/kit/EmptyState";
import { IconButton } from "../app/kit/IconButton";
import { initials } from "../app/kit/initials";
import { useFocusKeeper } from "../app/kit/useFocusKeeper";
import { useScrollRegionFocus } from "../app/kit/useScrollRegionFocus";
import { idKey, useWindowedRows } from "../app/kit/useWindowedRows";
import {
  activeMemberCount,
  matchesMemberSearch,
  memberRowGates,
  memberStatusLabel,
  toggledMemberStatus,
  type SettingsGates,
} from "./organizationRules";

export interface MembersPanelProps {
  members: readonly Member[];
  roles: readonly Role[];
  gates: SettingsGates;
  onUpdateMember: (memberId: string, roleId: string, status: MemberStatus) => void;
  onRemoveMember: (memberId: string) => void;
}

/**
 * The members of the organisation with their role, status and removal, as far as the gates allow. A
 * large organisation has thousands: only the rows in view are drawn.
 */
export function MembersPanel({ members, roles, gates, onUpdateMember, onRemoveMember }: MembersPanelProps) {
  const [query, setQuery] = useState("");
  const shown = useMemo(
    () => members.filter((member) => matchesMemberSearch(member, query)),
    [members, query],
  );
  const [listRef, rows] = useWindowedRows({
    items: shown,
    rowKey: idKey,
    rowHeight: 59,
    renderRow: (member, index) => (
      <MemberRow
        member={member}
        position={index + 1}
        roles={roles}
        gates={gates}
        onUpdateMember={onUpdateMember}
        onRemoveMember={onRemoveMember}
      />
    ),
  });
  useScrollRegionFocus(listRef);
  useFocusKeeper(listRef);

  return (
    <section className="panel">
      <div className="panel-header">
        <div>
          <h2>Mitglieder</h2>
          <p>{activeMemberCount(members)} aktive Konten</p>
        </div>
        <div className="table-search">
          <Search aria-hidden="true" />
          <input
            type="text"
            aria-label="Mitglieder durchsuchen"
            placeholder="Mitglied suchen …"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
        </div>
      </div>
      {/* A table while it has rows; a search without hits leaves a region with its notice. */}
      <div
        className="member-list"
        role={shown.length > 0 ? "table" : "region"}
        aria-label="Mitglieder"
        aria-rowcount={shown.length > 0 ? shown.length : undefined}
        ref={listRef}
      >
        {rows}
        {shown.length === 0 && members.length > 0 ? (
          <EmptyState icon={<Search />} title="Keine Treffer" detail="Kein Mitglied passt zu dieser Suche." />
        ) : null}
      </div>
    </section>
  );
}

/**
 * One member: avatar, name and address, role, status and removal. The status and remove buttons are
 * described by the member's name; when the member goes, the list's focus keeper hands the focus on.
 */
function MemberRow({
  member,
  position,
  roles,
  gates,
  onUpdateMember,
  onRemoveMember,
}: Omit<MembersPanelProps, "members"> & { member: Member; position: number }) {
  const row = memberRowGates(gates, member);
  const active = member.status === "active";
  const nameId = useId();
  return (
    <div className="member-row" role="row" aria-rowindex={position}>
      <span className="avatar" role="cell">
        {initials(member.display_name)}
      </span>
      <div role="cell">
        <strong id={nameId}>{member.display_name}</strong>
        <small>{member.email}</small>
      </div>
      <span className="cell" role="cell">
        <select
          aria-label={`Rolle für ${member.display_name}`}
          value={member.role_id}
          disabled={!row.roleEditable}
          // The choice shows the workspace's role until the root has put the answer in.
          onChange={(event) => onUpdateMember(member.id, event.target.value, member.status)}
        >
          {roles.map((role) => (
            <option key={role.id} value={role.id}>
              {role.name}
            </option>
          ))}
        </select>
      </span>
      <span className="cell" role="cell">
        <button
          type="button"
          className={`member-status ${active ? "active" : "suspended"}`}
          title={row.statusEditable ? (active ? "Mitglied sperren" : "Mitglied reaktivieren") : undefined}
          aria-describedby={nameId}
          disabled={!row.statusEditable}
          onClick={() => onUpdateMember(member.id, member.role_id, toggledMemberStatus(member.status))}
        >
          {memberStatusLabel(member.status)}
        </button>
      </span>
      {row.removable ? (
        <span className="cell" role="cell">
          <IconButton
            label="Mitglied entfernen"
            describedBy={nameId}
            onClick={() => onRemoveMember(member.id)}
          >
            <X aria-hidden="true" />
          </IconButton>
        </span>
      ) : null}
    </div>
  );
}
