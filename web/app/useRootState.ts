import { useEffect, useRef, useState } from "react";
import type {
  AlertEvent,
  CreatedRegistrationCode,
  DeviceModule,
  MemberStatus,
  PageKey,
  RemoteAction,
  RemoteActionRequest,
  Report,
  ReportRequest,
  ReportSchedule,
  ReportScheduleRequest,
  User,
  Workspace,
} from "../api/records";
import {
  clearBackendUrl,
  loadBackendUrl,
  loadOrganizationId,
  saveBackendUrl,
  saveOrganizationId,
} from "../api/settings";
import { isInvitationLink, linkToken } from "../auth/authMode";
import {
  buildDemoInvitation,
  buildDemoRegistrationCode,
  buildDemoRemoteAction,
  buildDemoReport,
  buildDemoReportSchedule,
} from "../demo/builders";
import { buildDemoReportPdf } from "../demo/reportDocument";
import { createDemoWorkspace } from "../demo/workspace";
import { savePdf, sharePdf } from "../reports/reportExport";
import { ownEntry } from "./kit/ownEntry";
import { createSessionClient, type SessionClient } from "./sessionClient";
import { useAlertPoll } from "./useAlertPoll";
import {
  nowIso,
  removeById,
  replaceById,
  replaceWhere,
  selectDeviceId,
  updateById,
} from "./workspaceChanges";

/** How long a toast stays. */
export const toastDurationMs = 2600;

export interface RootOptions {
  /** Builds every client, the session's and the anonymous ones, on the stored backend address. */
  createClient?: (baseUrl: string) => SessionClient;
}

/** The demo opens at start when the address carries `demo=1`. */
function demoRequested(): boolean {
  return new URLSearchParams(window.location.search).get("demo") === "1";
}

function isNoOrganization(failure: unknown): boolean {
  return (
    typeof failure === "object" &&
    failure !== null &&
    (failure as { name?: unknown }).name === "NoOrganizationError"
  );
}

/** Drops query and fragment from the address without navigating. */
function keepPathOnly() {
  window.history.replaceState(null, "", window.location.pathname);
}

/** What a record handler captured when it was called. */
interface HandlerContext {
  workspace: Workspace;
  client: SessionClient | null;
  organizationId: string;
  generation: number;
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
 * The root's state and every handler through which the screens and pages change it.
 *
 * Session rule: `generation` counts sign-ins, demo entries and sign-outs. Whatever a handler started
 * under one generation is dropped when it finishes under another, and a record is applied only to the
 * workspace of the organisation it was made in, so no result of an abandoned session or of a previous
 * organisation ever lands in the current one.
 */
export function useRootState({ createClient = createSessionClient }: RootOptions = {}) {
  const [workspace, setWorkspaceState] = useState<Workspace | null>(() =>
    demoRequested() ? createDemoWorkspace() : null,
  );
  const [client, setClient] = useState<SessionClient | null>(null);
  const [page, setPage] = useState<PageKey>("overview");
  const [chosenDeviceId, setChosenDeviceId] = useState("");
  const [toastMessage, setToastMessage] = useState<string | null>(null);

  // The workspace as of the latest change, read when a record arrives (state lags one render behind).
  const latestWorkspace = useRef<Workspace | null>(workspace);
  const generation = useRef(0);
  const switchSequence = useRef(0);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(
    () => () => {
      clearTimeout(toastTimer.current);
    },
    [],
  );

  // Keeps the reference on the rendered value as well (strict mode may run the initial state twice).
  useEffect(() => {
    latestWorkspace.current = workspace;
  }, [workspace]);

  function setWorkspace(next: Workspace | null) {
    latestWorkspace.current = next;
    setWorkspaceState(next);
  }

  useAlertPoll({ client, workspace, latestWorkspace, setWorkspace });

  const selectedDeviceId = selectDeviceId(workspace, chosenDeviceId);

  // Toast: a new message replaces the one showing and gets its full time.
  function showToast(message: string) {
    clearTimeout(toastTimer.current);
    setToastMessage(message);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = undefined;
      setToastMessage(null);
    }, toastDurationMs);
  }

  function closeToast() {
    clearTimeout(toastTimer.current);
    toastTimer.current = undefined;
    setToastMessage(null);
  }

  // Record handlers.

  function begin(): HandlerContext | null {
    if (!workspace) return null;
    return { workspace, client, organizationId: workspace.organization.id, generation: generation.current };
  }

  /** Applies a change to the current workspace when it is still the handler's session and organisation. */
  function apply(context: HandlerContext, change: (current: Workspace) => Workspace): boolean {
    if (context.generation !== generation.current) return false;
    const current = latestWorkspace.current;
    if (!current || current.organization.id !== context.organizationId) return false;
    setWorkspace(change(current));
    return true;
  }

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
      change: (current, record) => ({
        ...current,
        modules: {
          ...current.modules,
          [deviceId]: replaceWhere(
            ownEntry(current.modules, deviceId) ?? [],
            (entry) => entry.key === record.key,
            record,
          ),
        },
      }),
      toast: `${module.name} wurde ${enabled ? "aktiviert" : "deaktiviert"}.`,
    });
  }

  async function handleAcknowledgeAlert(alert: AlertEvent) {
    await changeRecord({
      backend: (client, organizationId) => client.acknowledgeAlert(organizationId, alert.id),
      demo: () => ({ ...alert, status: "acknowledged", acknowledged_at: nowIso() }),
      change: (current, record) => ({ ...current, alerts: replaceById(current.alerts, alert.id, record) }),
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
      change: (current, record) => ({ ...current, members: replaceById(current.members, memberId, record) }),
      toast: "Mitglied wurde aktualisiert.",
    });
  }

  async function handleInviteMember(email: string, roleId: string) {
    await changeRecord({
      backend: (client, organizationId) => client.inviteMember(organizationId, email, roleId),
      demo: (ws) => buildDemoInvitation(ws, email, roleId),
      change: (current, record) => ({ ...current, invitations: [record, ...current.invitations] }),
      toast: "Einladung wurde versendet.",
    });
  }

  async function handleRevokeInvitation(invitationId: string) {
    await changeRecord({
      backend: (client, organizationId) => client.revokeInvitation(organizationId, invitationId),
      demo: () => undefined,
      change: (current) => ({
        ...current,
        invitations: updateById(current.invitations, invitationId, (entry) => ({
          ...entry,
          status: "revoked",
        })),
      }),
      toast: "Einladung wurde widerrufen.",
    });
  }

  async function handleRemoveMember(memberId: string) {
    await changeRecord({
      backend: (client, organizationId) => client.removeMember(organizationId, memberId),
      demo: () => undefined,
      change: (current) => ({ ...current, members: removeById(current.members, memberId) }),
      toast: "Mitglied wurde entfernt.",
    });
  }

  async function handleRenameOrganization(name: string) {
    await changeRecord({
      backend: (client, organizationId) => client.updateOrganization(organizationId, name),
      demo: ({ organization }) => ({ ...organization, name }),
      change: (current, record) => ({
        ...current,
        organization: record,
        // The organisation switch lists the entries of `organizations`; it shows the new name too.
        organizations: updateById(current.organizations, record.id, (entry) => ({
          ...entry,
          name: record.name,
        })),
      }),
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
      change: (current, record) => ({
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
            created_at: nowIso(),
          },
          ...current.registrationCodes,
        ],
      }),
    });
    if (!created) throw new Error("Keine Organisation ausgewählt.");
    return created;
  }

  async function handleRevokeRegistrationCode(codeId: string) {
    await changeRecord({
      backend: (client, organizationId) => client.revokeRegistrationCode(organizationId, codeId),
      demo: () => undefined,
      change: (current) => ({
        ...current,
        registrationCodes: updateById(current.registrationCodes, codeId, (entry) => ({
          ...entry,
          status: "revoked",
          revoked_at: nowIso(),
        })),
      }),
      toast: "Aktivierungscode wurde widerrufen.",
    });
  }

  async function handleGenerateReport(request: ReportRequest) {
    await changeRecord({
      backend: (client, organizationId) => client.createReport(organizationId, request),
      demo: ({ organization }) => buildDemoReport(organization.id, request),
      change: (current, record) => ({ ...current, reports: [record, ...current.reports] }),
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
    const current = () => context.generation === generation.current;
    if (!current()) return;
    if (!share) {
      if ((await savePdf(report.file_name, bytes)) && current())
        showToast("Bericht wurde lokal gespeichert.");
      return;
    }
    const outcome = await sharePdf(report.file_name, bytes);
    if (!current()) return;
    if (outcome === "shared") showToast("Systemfreigabe wurde geöffnet.");
    else if (outcome === "saved") showToast("Bericht wurde lokal gespeichert.");
  }

  async function handleCreateReportSchedule(request: ReportScheduleRequest) {
    await changeRecord({
      backend: (client, organizationId) => client.createReportSchedule(organizationId, request),
      demo: ({ organization, user }) => buildDemoReportSchedule(organization.id, user.id, request),
      change: (current, record) => ({ ...current, reportSchedules: [...current.reportSchedules, record] }),
      toast: "Berichtszeitplan wurde gespeichert.",
    });
  }

  async function handleToggleReportSchedule(schedule: ReportSchedule) {
    await changeRecord({
      backend: (client, organizationId) =>
        client.updateReportSchedule(organizationId, schedule.id, { is_enabled: !schedule.is_enabled }),
      demo: () => ({ ...schedule, is_enabled: !schedule.is_enabled, updated_at: nowIso() }),
      change: (current, record) => ({
        ...current,
        reportSchedules: replaceById(current.reportSchedules, record.id, record),
      }),
      toast: (record) => (record.is_enabled ? "Zeitplan wurde aktiviert." : "Zeitplan wurde deaktiviert."),
    });
  }

  async function handleCreateRemoteAction(request: RemoteActionRequest) {
    await changeRecord({
      backend: (client, organizationId) => client.createRemoteAction(organizationId, request),
      demo: ({ organization, user }) => buildDemoRemoteAction(organization.id, user.id, request),
      change: (current, record) => ({ ...current, remoteActions: [record, ...current.remoteActions] }),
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
      change: (current, record) => ({
        ...current,
        remoteActions: replaceById(current.remoteActions, record.id, record),
      }),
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
      change: (current, record) => ({
        ...current,
        remoteActions: replaceById(current.remoteActions, record.id, record),
      }),
      toast: "Aktion wurde abgebrochen.",
    });
  }

  // Session handlers.

  function signOutLocally() {
    generation.current += 1;
    setWorkspace(null);
    setClient(null);
    keepPathOnly();
  }

  async function handleLogout() {
    if (client) await client.logout();
    signOutLocally();
  }

  async function handleDeleteAccount(password: string, deleteOwnedOrganizations: boolean) {
    if (!client) {
      await handleLogout();
      return;
    }
    await client.deleteAccount(password, deleteOwnedOrganizations);
    signOutLocally();
  }

  async function handleSaveServer(address: string | null) {
    if (address === null) clearBackendUrl();
    else saveBackendUrl(address);
    await handleLogout();
  }

  async function handleRequestPasswordReset() {
    if (!workspace) return;
    if (client) await handleForgotPassword(workspace.user.email);
    showToast("E-Mail zum Ändern des Passworts wurde angefordert.");
  }

  function handleDemo() {
    generation.current += 1;
    setWorkspace(createDemoWorkspace());
  }

  async function handleSwitchOrganization(organizationId: string) {
    if (!client) return;
    const started = generation.current;
    const sequence = ++switchSequence.current;
    const loaded = await client.loadWorkspace(organizationId);
    // A newer switch, a sign-out or a new sign-in since then wins.
    if (started !== generation.current || sequence !== switchSequence.current) return;
    saveOrganizationId(loaded.organization.id);
    setChosenDeviceId(loaded.devices[0]?.id ?? "");
    setWorkspace(loaded);
    showToast(`Organisation gewechselt: ${loaded.organization.name}`);
  }

  /**
   * Signs in on a client of its own and installs client and workspace together once the workspace
   * has loaded (the client alone for an account without organisation). A failure after the sign-in
   * (a refused invitation, a failed load) is reported at once and installs nothing. The session is
   * not signed out: its refresh token stays stored until the next sign-in replaces it, and a refused
   * invitation's link stays in the address for the next attempt.
   */
  async function handleLogin(email: string, password: string, mfaCode: string | undefined) {
    const started = ++generation.current;
    const current = () => started === generation.current;
    const sessionClient = createClient(loadBackendUrl());
    await sessionClient.login(email, password, mfaCode);
    if (!current()) return;
    try {
      if (isInvitationLink()) {
        await sessionClient.acceptInvitation(linkToken());
        window.history.replaceState(null, "", "/");
      }
      const loaded = await sessionClient.loadWorkspace(loadOrganizationId());
      if (!current()) return;
      saveOrganizationId(loaded.organization.id);
      setClient(sessionClient);
      setWorkspace(loaded);
    } catch (failure) {
      if (isNoOrganization(failure)) {
        if (current()) setClient(sessionClient);
        return;
      }
      throw failure;
    }
  }

  async function handleCreateOrganization(name: string) {
    if (!client) throw new Error("Bitte melden Sie sich erneut an.");
    const started = generation.current;
    const organization = await client.createOrganization(name.trim());
    const loaded = await client.loadWorkspace(organization.id);
    if (started !== generation.current) return;
    saveOrganizationId(loaded.organization.id);
    setWorkspace(loaded);
  }

  // Anonymous account operations, each on a client of its own.

  function anonymousClient(): SessionClient {
    return createClient(loadBackendUrl());
  }

  async function handleRegister(email: string, password: string, displayName: string): Promise<User> {
    return anonymousClient().register(email, password, displayName);
  }

  async function handleForgotPassword(email: string) {
    await anonymousClient().requestPasswordReset(email);
  }

  async function handleResetPassword(token: string, newPassword: string) {
    await anonymousClient().resetPassword(token, newPassword);
  }

  async function handleVerifyEmail(token: string): Promise<unknown> {
    return anonymousClient().verifyEmail(token);
  }

  async function handleResendVerification(email: string) {
    await anonymousClient().resendEmailVerification(email);
  }

  return {
    workspace,
    client,
    page,
    selectedDeviceId,
    toastMessage,
    latestWorkspace,
    setPage,
    setChosenDeviceId,
    setWorkspace,
    showToast,
    closeToast,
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
    handleLogout,
    handleDeleteAccount,
    handleSaveServer,
    handleRequestPasswordReset,
    handleDemo,
    handleSwitchOrganization,
    handleLogin,
    handleCreateOrganization,
    handleRegister,
    handleForgotPassword,
    handleResetPassword,
    handleVerifyEmail,
    handleResendVerification,
  };
}

export type RootState = ReturnType<typeof useRootState>;
