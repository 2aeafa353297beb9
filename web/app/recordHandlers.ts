import type {
  AlertEvent,
  CreatedRegistrationCode,
  DeviceModule,
  Invitation,
  Member,
  MemberStatus,
  Organization,
  RemoteAction,
  RemoteActionRequest,
  Report,
  ReportRequest,
  ReportSchedule,
  ReportScheduleRequest,
  Workspace,
} from "../api/records";
import {
  buildDemoInvitation,
  buildDemoRegistrationCode,
  buildDemoRemoteAction,
  buildDemoReport,
  buildDemoReportSchedule,
} from "../demo/builders";
import { buildDemoReportPdf } from "../demo/reportDocument";
import { savePdf, sharePdf } from "../reports/reportExport";
import { ownEntry } from "./kit/ownEntry";
import type { SessionClient } from "./sessionClient";
import { nowIso, removeById, replaceById, replaceWhere, updateById } from "./workspaceChanges";

// How each record changes the workspace it arrives in. Each gives a new workspace in which only the
// named list or field differs; the untouched lists are the old ones.

/** The device's module list with the entry of the record's `key` replaced (an absent list is empty). */
export function replaceModule(current: Workspace, deviceId: string, record: DeviceModule): Workspace {
  return {
    ...current,
    modules: {
      ...current.modules,
      [deviceId]: replaceWhere(
        ownEntry(current.modules, deviceId) ?? [],
        (entry) => entry.key === record.key,
        record,
      ),
    },
  };
}

export function replaceAlert(current: Workspace, alertId: string, record: AlertEvent): Workspace {
  return { ...current, alerts: replaceById(current.alerts, alertId, record) };
}

export function replaceMember(current: Workspace, memberId: string, record: Member): Workspace {
  return { ...current, members: replaceById(current.members, memberId, record) };
}

export function prependInvitation(current: Workspace, record: Invitation): Workspace {
  return { ...current, invitations: [record, ...current.invitations] };
}

/** The invitation stays in the list, with the status `revoked`. */
export function revokeInvitation(current: Workspace, invitationId: string): Workspace {
  return {
    ...current,
    invitations: updateById(current.invitations, invitationId, (entry) => ({ ...entry, status: "revoked" })),
  };
}

export function removeMember(current: Workspace, memberId: string): Workspace {
  return { ...current, members: removeById(current.members, memberId) };
}

/** The organisation replaced; the organisation switch lists `organizations`, so its entry takes the name. */
export function renameOrganization(current: Workspace, record: Organization): Workspace {
  return {
    ...current,
    organization: record,
    organizations: updateById(current.organizations, record.id, (entry) => ({ ...entry, name: record.name })),
  };
}

/** The list entry of a new code holds its prefix only; the full code goes to the enrolment dialog alone. */
export function prependRegistrationCode(
  current: Workspace,
  record: CreatedRegistrationCode,
  deviceName: string,
  now: string,
): Workspace {
  return {
    ...current,
    registrationCodes: [
      {
        id: record.id,
        prefix: record.prefix,
        desired_device_name: deviceName,
        expires_at: record.expires_at,
        used_at: null,
        revoked_at: null,
        status: "pending",
        created_at: now,
      },
      ...current.registrationCodes,
    ],
  };
}

/** The code stays in the list, with the status `revoked` and the time of revocation. */
export function revokeRegistrationCode(current: Workspace, codeId: string, now: string): Workspace {
  return {
    ...current,
    registrationCodes: updateById(current.registrationCodes, codeId, (entry) => ({
      ...entry,
      status: "revoked",
      revoked_at: now,
    })),
  };
}

export function prependReport(current: Workspace, record: Report): Workspace {
  return { ...current, reports: [record, ...current.reports] };
}

export function appendReportSchedule(current: Workspace, record: ReportSchedule): Workspace {
  return { ...current, reportSchedules: [...current.reportSchedules, record] };
}

export function replaceReportSchedule(current: Workspace, record: ReportSchedule): Workspace {
  return { ...current, reportSchedules: replaceById(current.reportSchedules, record.id, record) };
}

export function prependRemoteAction(current: Workspace, record: RemoteAction): Workspace {
  return { ...current, remoteActions: [record, ...current.remoteActions] };
}

export function replaceRemoteAction(current: Workspace, record: RemoteAction): Workspace {
  return { ...current, remoteActions: replaceById(current.remoteActions, record.id, record) };
}

/** What a record handler captured when it was called. */
export interface HandlerContext {
  workspace: Workspace;
  client: SessionClient | null;
  organizationId: string;
  generation: number;
}

/** What the record handlers need of the root. */
export interface RecordHandlerInputs {
  /** The context of a call made now; none without a workspace. */
  begin: () => HandlerContext | null;
  /**
   * Applies a change to the workspace that is current now, when the call's session and organisation
   * still are; tells whether it did.
   */
  apply: (context: HandlerContext, change: (current: Workspace) => Workspace) => boolean;
  /** Whether the call's session is still the current one. */
  isCurrent: (context: HandlerContext) => boolean;
  showToast: (message: string) => void;
  /** The workspace of this render, and the device selected in it. */
  workspace: Workspace | null;
  selectedDeviceId: string;
}

/** What one record handler does of its own; the steps around it are the same for all of them. */
interface RecordSteps<R> {
  /** The backend's answer, with the organisation of the workspace the handler was called in. */
  backend: (client: SessionClient, organizationId: string) => Promise<R>;
  /** The demo's stand-in for that answer, from the workspace the handler was called in. */
  demo: (workspace: Workspace) => R;
  /** The change to the workspace that is current when the record arrives. */
  change: (current: Workspace, record: R) => Workspace;
  /** The toast once the change is made, fixed or by the record; none when absent. */
  toast?: string | ((record: R) => string);
}

/**
 * The handlers through which the pages change a record of the workspace, and the report download,
 * made anew on every render of the root from what it holds then.
 */
export function useRecordHandlers({
  begin,
  apply,
  isCurrent,
  showToast,
  workspace,
  selectedDeviceId,
}: RecordHandlerInputs) {
  /**
   * The steps every record handler shares: the record from the backend, or in the demo from `demo`;
   * the change, applied when the handler's session and organisation are still current; then the
   * toast. Gives the record (applied or not), or nothing without a workspace, in which case nothing
   * happens at all.
   */
  async function changeRecord<R>(steps: RecordSteps<R>): Promise<R | undefined> {
    const context = begin();
    if (!context) return undefined;
    const record = context.client
      ? await steps.backend(context.client, context.organizationId)
      : steps.demo(context.workspace);
    const applied = apply(context, (current) => steps.change(current, record));
    if (applied && steps.toast !== undefined) {
      showToast(typeof steps.toast === "string" ? steps.toast : steps.toast(record));
    }
    return record;
  }

  async function handleModuleToggle(module: DeviceModule, enabled: boolean) {
    const deviceId = selectedDeviceId;
    await changeRecord({
      backend: (client, organizationId) => client.updateModule(organizationId, deviceId, module, enabled),
      demo: () => ({ ...module, is_enabled: enabled }),
      change: (current, record) => replaceModule(current, deviceId, record),
      toast: `${module.name} wurde ${enabled ? "aktiviert" : "deaktiviert"}.`,
    });
  }

  async function handleAcknowledgeAlert(alert: AlertEvent) {
    await changeRecord({
      backend: (client, organizationId) => client.acknowledgeAlert(organizationId, alert.id),
      demo: () => ({ ...alert, status: "acknowledged", acknowledged_at: nowIso() }),
      change: (current, record) => replaceAlert(current, alert.id, record),
      toast: "Ereignis wurde bestätigt.",
    });
  }

  async function handleUpdateMember(memberId: string, roleId: string, status: MemberStatus) {
    // Nothing happens for a member the workspace does not hold, nor without any role. The role found
    // only feeds the demo's copy; the backend gets the role id as given.
    const member = workspace?.members.find((entry) => entry.id === memberId);
    const role = workspace?.roles.find((entry) => entry.id === roleId) ?? workspace?.roles[0];
    if (!member || !role) return;
    await changeRecord({
      backend: (client, organizationId) => client.updateMember(organizationId, memberId, roleId, status),
      demo: () => ({ ...member, role_id: roleId, role_key: role.key, role_name: role.name, status }),
      change: (current, record) => replaceMember(current, memberId, record),
      toast: "Mitglied wurde aktualisiert.",
    });
  }

  async function handleInviteMember(email: string, roleId: string) {
    await changeRecord({
      backend: (client, organizationId) => client.inviteMember(organizationId, email, roleId),
      demo: (ws) => buildDemoInvitation(ws, email, roleId),
      change: prependInvitation,
      toast: "Einladung wurde versendet.",
    });
  }

  async function handleRevokeInvitation(invitationId: string) {
    await changeRecord({
      backend: (client, organizationId) => client.revokeInvitation(organizationId, invitationId),
      demo: () => undefined,
      change: (current) => revokeInvitation(current, invitationId),
      toast: "Einladung wurde widerrufen.",
    });
  }

  async function handleRemoveMember(memberId: string) {
    await changeRecord({
      backend: (client, organizationId) => client.removeMember(organizationId, memberId),
      demo: () => undefined,
      change: (current) => removeMember(current, memberId),
      toast: "Mitglied wurde entfernt.",
    });
  }

  async function handleRenameOrganization(name: string) {
    await changeRecord({
      backend: (client, organizationId) => client.updateOrganization(organizationId, name),
      demo: ({ organization }) => ({ ...organization, name }),
      change: renameOrganization,
      toast: "Organisation wurde aktualisiert.",
    });
  }

  /**
   * The one record handler that fails without a workspace, shows no toast and gives its record back:
   * the enrolment dialog alone shows the full one-time code.
   */
  async function handleCreateRegistrationCode(deviceName: string): Promise<CreatedRegistrationCode> {
    const created = await changeRecord({
      backend: (client, organizationId) => client.createRegistrationCode(organizationId, deviceName),
      demo: () => buildDemoRegistrationCode(),
      change: (current, record) => prependRegistrationCode(current, record, deviceName, nowIso()),
    });
    if (!created) throw new Error("Keine Organisation ausgewählt.");
    return created;
  }

  async function handleRevokeRegistrationCode(codeId: string) {
    await changeRecord({
      backend: (client, organizationId) => client.revokeRegistrationCode(organizationId, codeId),
      demo: () => undefined,
      change: (current) => revokeRegistrationCode(current, codeId, nowIso()),
      toast: "Aktivierungscode wurde widerrufen.",
    });
  }

  async function handleGenerateReport(request: ReportRequest) {
    await changeRecord({
      backend: (client, organizationId) => client.createReport(organizationId, request),
      demo: ({ organization }) => buildDemoReport(organization.id, request),
      change: prependReport,
      toast: "Bericht wurde erzeugt und gespeichert.",
    });
  }

  /**
   * Saves or shares a report's document: the backend's bytes, or in demo mode the demo document
   * written anew from the title. A dismissed save dialog is no failure and shows nothing.
   */
  async function handleDownloadReport(report: Report, share: boolean) {
    const context = begin();
    if (!context) return;
    const bytes = context.client
      ? await context.client.downloadReport(context.organizationId, report.id)
      : buildDemoReportPdf(report.title);
    // A document that arrives after a sign-out or a new sign-in is not offered any more.
    if (!isCurrent(context)) return;
    if (!share) {
      if ((await savePdf(report.file_name, bytes)) && isCurrent(context))
        showToast("Bericht wurde lokal gespeichert.");
      return;
    }
    const outcome = await sharePdf(report.file_name, bytes);
    if (!isCurrent(context)) return;
    if (outcome === "shared") showToast("Systemfreigabe wurde geöffnet.");
    else if (outcome === "saved") showToast("Bericht wurde lokal gespeichert.");
  }

  async function handleCreateReportSchedule(request: ReportScheduleRequest) {
    await changeRecord({
      backend: (client, organizationId) => client.createReportSchedule(organizationId, request),
      demo: ({ organization, user }) => buildDemoReportSchedule(organization.id, user.id, request),
      change: appendReportSchedule,
      toast: "Berichtszeitplan wurde gespeichert.",
    });
  }

  async function handleToggleReportSchedule(schedule: ReportSchedule) {
    await changeRecord({
      backend: (client, organizationId) =>
        client.updateReportSchedule(organizationId, schedule.id, { is_enabled: !schedule.is_enabled }),
      demo: () => ({ ...schedule, is_enabled: !schedule.is_enabled, updated_at: nowIso() }),
      change: replaceReportSchedule,
      toast: (record) => (record.is_enabled ? "Zeitplan wurde aktiviert." : "Zeitplan wurde deaktiviert."),
    });
  }

  async function handleCreateRemoteAction(request: RemoteActionRequest) {
    await changeRecord({
      backend: (client, organizationId) => client.createRemoteAction(organizationId, request),
      demo: ({ organization, user }) => buildDemoRemoteAction(organization.id, user.id, request),
      change: prependRemoteAction,
      toast: (record) =>
        record.requires_approval
          ? "Aktion wartet auf die Freigabe einer zweiten Person."
          : "Aktion wurde sicher eingeplant.",
    });
  }

  async function handleApproveRemoteAction(action: RemoteAction) {
    await changeRecord<RemoteAction>({
      backend: (client, organizationId) => client.approveRemoteAction(organizationId, action.id),
      demo: ({ user }) => {
        const now = nowIso();
        return {
          ...action,
          status: "queued",
          approved_by_user_id: user.id,
          approved_at: now,
          updated_at: now,
        };
      },
      change: replaceRemoteAction,
      toast: "Aktion wurde geprüft und freigegeben.",
    });
  }

  async function handleCancelRemoteAction(action: RemoteAction) {
    await changeRecord<RemoteAction>({
      backend: (client, organizationId) => client.cancelRemoteAction(organizationId, action.id),
      demo: () => {
        const now = nowIso();
        return { ...action, status: "canceled", completed_at: now, updated_at: now };
      },
      change: replaceRemoteAction,
      toast: "Aktion wurde abgebrochen.",
    });
  }

  return {
    handleModuleToggle,
    handleAcknowledgeAlert,
    handleUpdateMember,
    handleInviteMember,
    handleRevokeInvitation,
    handleRemoveMember,
    handleRenameOrganization,
    handleCreateRegistrationCode,
    handleRevokeRegistrationCode,
    handleGenerateReport,
    handleDownloadReport,
    handleCreateReportSchedule,
    handleToggleReportSchedule,
    handleCreateRemoteAction,
    handleApproveRemoteAction,
    handleCancelRemoteAction,
  };
}
