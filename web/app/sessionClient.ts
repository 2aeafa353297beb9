import { ApiClient } from "../api/client";

/** The backend operations the root uses; `ApiClient` provides them, tests pass small fakes. */
export type SessionClient = Pick<
  ApiClient,
  | "login"
  | "logout"
  | "deleteAccount"
  | "acceptInvitation"
  | "loadWorkspace"
  | "createOrganization"
  | "register"
  | "requestPasswordReset"
  | "resetPassword"
  | "verifyEmail"
  | "resendEmailVerification"
  | "updateModule"
  | "acknowledgeAlert"
  | "updateMember"
  | "inviteMember"
  | "revokeInvitation"
  | "removeMember"
  | "updateOrganization"
  | "createRegistrationCode"
  | "revokeRegistrationCode"
  | "createReport"
  | "createReportSchedule"
  | "updateReportSchedule"
  | "createRemoteAction"
  | "approveRemoteAction"
  | "cancelRemoteAction"
  | "downloadReport"
  | "listAlerts"
>;

/** A new client on the given backend address; the address is checked here and may be refused. */
export function createSessionClient(baseUrl: string): SessionClient {
  return new ApiClient(baseUrl);
}
