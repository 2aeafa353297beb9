import { vi, type Mock } from "vitest";
import type { SessionClient } from "../sessionClient";
import { workspaceOf } from "../kit/testing/workspaceFixture";

export type FakeClient = { [K in keyof SessionClient]: Mock };

// Every operation of the session client; the type checker keeps this list complete and exact.
const operations = {
  login: true,
  logout: true,
  deleteAccount: true,
  acceptInvitation: true,
  loadWorkspace: true,
  createOrganization: true,
  register: true,
  requestPasswordReset: true,
  resetPassword: true,
  verifyEmail: true,
  resendEmailVerification: true,
  updateModule: true,
  acknowledgeAlert: true,
  updateMember: true,
  inviteMember: true,
  revokeInvitation: true,
  removeMember: true,
  updateOrganization: true,
  createRegistrationCode: true,
  revokeRegistrationCode: true,
  createReport: true,
  createReportSchedule: true,
  updateReportSchedule: true,
  createRemoteAction: true,
  approveRemoteAction: true,
  cancelRemoteAction: true,
  downloadReport: true,
  listAlerts: true,
} satisfies Record<keyof SessionClient, true>;
const methods = Object.keys(operations) as (keyof SessionClient)[];

/**
 * A client whose every call is recorded. Signing in and out succeed and the workspace of "org-1"
 * loads; any other call fails unless the test gives it an answer.
 */
export function fakeClient(
  overrides: Partial<Record<keyof SessionClient, (...args: never[]) => unknown>> = {},
) {
  const client = {} as FakeClient;
  for (const name of methods) {
    client[name] = vi.fn(async () => {
      throw new Error(`unexpected call: ${name}`);
    });
  }
  client.login.mockResolvedValue({ accessToken: "a", refreshToken: "r", expiresIn: 900 });
  client.logout.mockResolvedValue(undefined);
  client.loadWorkspace.mockImplementation(async (id?: string | null) => workspaceOf(id ?? "org-1"));
  for (const [name, implementation] of Object.entries(overrides)) {
    client[name as keyof SessionClient].mockImplementation(implementation as (...args: unknown[]) => unknown);
  }
  return client;
}

/** A factory that hands out the given clients in turn and records the addresses it was given. */
export function clientFactory(...clients: FakeClient[]) {
  const queue = [...clients];
  const create = vi.fn((baseUrl: string) => {
    void baseUrl;
    const next = queue.shift();
    if (!next) throw new Error("no further client prepared");
    return next as unknown as SessionClient;
  });
  return create;
}
