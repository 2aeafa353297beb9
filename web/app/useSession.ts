import { useRef, useState } from "react";
import type { User, Workspace } from "../api/records";
import {
  clearBackendUrl,
  loadBackendUrl,
  loadOrganizationId,
  saveBackendUrl,
  saveOrganizationId,
} from "../api/settings";
import { isInvitationLink, linkToken } from "../auth/authMode";
import { createDemoWorkspace } from "../demo/workspace";
import type { SessionClient } from "./sessionClient";

/** What the session steps need of the root. */
export interface SessionInputs {
  /** Builds every client, the session's and the anonymous ones, on the stored backend address. */
  createClient: (baseUrl: string) => SessionClient;
  /** The workspace of this render. */
  workspace: Workspace | null;
  setWorkspace: (next: Workspace | null) => void;
  setChosenDeviceId: (deviceId: string) => void;
  showToast: (message: string) => void;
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

/**
 * The session: its client, sign-in and sign-out, the demo, the organisation switch and set-up, the
 * server address, the account's deletion, and the account calls made without a session.
 *
 * Session rule: `generation` counts sign-ins, demo entries and sign-outs. Whatever was started under
 * one generation is dropped when it finishes under another; `generation()` reads the current one for
 * the record handlers, which follow the same rule.
 */
export function useSession({
  createClient,
  workspace,
  setWorkspace,
  setChosenDeviceId,
  showToast,
}: SessionInputs) {
  const [client, setClient] = useState<SessionClient | null>(null);
  const generation = useRef(0);
  const switchSequence = useRef(0);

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

  // Account calls without a session, each on a client of its own.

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
    client,
    generation: () => generation.current,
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
