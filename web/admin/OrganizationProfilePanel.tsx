import { useId } from "react";
import type { Organization } from "../api/records";
import { organizationNameToSave } from "./organizationRules";

export interface OrganizationProfilePanelProps {
  organization: Pick<Organization, "slug">;
  name: string;
  onNameChange: (name: string) => void;
  /** `organization.update`. */
  canRename: boolean;
  /** Called with the trimmed, non-empty name. */
  onRename: (name: string) => void;
}

/** The organisation's name (editable for everyone, saved only with the permission) and its identifier. */
export function OrganizationProfilePanel({
  organization,
  name,
  onNameChange,
  canRename,
  onRename,
}: OrganizationProfilePanelProps) {
  const noteId = useId();
  const nameToSave = organizationNameToSave(name);
  return (
    <section className="panel settings-form">
      <div className="panel-header">
        <div>
          <h2>Organisationsprofil</h2>
          <p>Name und technische Kennung Ihrer Umgebung</p>
        </div>
      </div>
      <label>
        Anzeigename
        <input
          type="text"
          maxLength={120}
          value={name}
          onChange={(event) => onNameChange(event.target.value)}
        />
      </label>
      <label>
        Kennung
        <input
          type="text"
          aria-label="Kennung"
          aria-describedby={noteId}
          value={organization.slug}
          disabled
        />
        <small id={noteId}>Die Kennung kann nachträglich nicht geändert werden.</small>
      </label>
      <button
        type="button"
        className="primary-button"
        disabled={!canRename || nameToSave === null}
        onClick={() => {
          if (nameToSave !== null) onRename(nameToSave);
        }}
      >
        Änderungen speichern
      </button>
    </section>
  );
}
