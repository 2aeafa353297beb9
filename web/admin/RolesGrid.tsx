import { ShieldCheck } from "lucide-react";
import type { Member, Role } from "../api/records";
import { roleDescription, roleMemberCount } from "./organizationRules";

/** One read-only card per role of the organisation, with the number of members holding it. */
export function RolesGrid({ roles, members }: { roles: readonly Role[]; members: readonly Member[] }) {
  return (
    <div className="role-grid">
      {roles.map((role) => (
        <article className="panel role-card" key={role.id}>
          <span className="role-icon">
            <ShieldCheck aria-hidden="true" />
          </span>
          <h3>{role.name}</h3>
          <p>{roleDescription(role.key)}</p>
          <span>{roleMemberCount(members, role.id)} Mitglied(er)</span>
          <button type="button" className="secondary-button">
            Berechtigungen
          </button>
        </article>
      ))}
    </div>
  );
}
