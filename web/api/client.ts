// The web client's only road to the backend: one instance is one session with one backend address.
// Every answer's envelope is unwrapped and its record checked here, every failed answer becomes an
// ApiRequestError, an answer the client cannot use a MalformedAnswerError and a transport failure a
// ConnectionError (all with German messages), and an expired access token is renewed with the stored
// refresh token at most once per request.

import { shellFetch, shellHttpFailure, type HttpResponse, type ShellHttpFailure } from "../platform/http";
import { fetchWithTimeLimit } from "./browserFetch";
import {
  ApiRequestError,
  ConnectionError,
  emptyAnswerMessage,
  MalformedAnswerError,
  noEnvelopeMessage,
  NoOrganizationError,
  requestFailedMessage,
  timeLimitMessage,
  unreachableMessage,
  unreadableAnswerMessage,
  unreadableHttpMessage,
} from "./errors";
import { mapInFlight, requestsInFlight } from "./inFlight";
import type {
  AlertEvent,
  CreatedRegistrationCode,
  Device,
  DeviceModule,
  Id,
  Invitation,
  LoginResult,
  Member,
  MemberStatus,
  MetricKey,
  Organization,
  RegistrationCode,
  RemoteAction,
  RemoteActionRequest,
  Report,
  ReportRequest,
  ReportSchedule,
  ReportSchedulePatch,
  ReportScheduleRequest,
  SeriesPoint,
  User,
  Workspace,
} from "./records";
import {
  alertEventShape,
  anything,
  createdRegistrationCodeShape,
  deviceModuleShape,
  deviceShape,
  invitationShape,
  isObject,
  listOf,
  memberShape,
  organizationShape,
  registrationCodeShape,
  remoteActionShape,
  reportScheduleShape,
  reportShape,
  roleShape,
  sessionTokensShape,
  telemetrySampleShape,
  telemetrySeriesShape,
  telemetrySnapshotShape,
  userShape,
  type Shape,
} from "./shapes";
import { isNativeShell, normalizeBaseUrl } from "./settings";
import { clearRefreshToken, loadRefreshToken, storeRefreshToken } from "./tokenStore";

/** What a caller of `execute` may pass: a method (GET when absent) and a JSON body text. */
export interface ApiRequestInit {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
}

/** One HTTP request as the client performs it: the window's fetch or the shell's HTTP service. */
export type FetchFunction = (
  url: string,
  init: { method: string; headers: Record<string, string>; body?: string },
) => Promise<HttpResponse>;

const clientName = "Tessaline Control";

/** The five metrics whose last two hours every load fetches per device. */
const seriesMetricKeys = [
  "cpu.utilization_percent",
  "memory.total_bytes",
  "memory.used_bytes",
  "network.received_bytes_total",
  "network.transmitted_bytes_total",
] as const;

const seriesWindowMilliseconds = 7_200_000;

// The list answers, each checked entry by entry.
const organizationList = listOf(organizationShape);
const deviceList = listOf(deviceShape);
const alertEventList = listOf(alertEventShape);
const memberList = listOf(memberShape);
const invitationList = listOf(invitationShape);
const roleList = listOf(roleShape);
const reportList = listOf(reportShape);
const reportScheduleList = listOf(reportScheduleShape);
const remoteActionList = listOf(remoteActionShape);
const registrationCodeList = listOf(registrationCodeShape);
const telemetrySampleList = listOf(telemetrySampleShape);
const telemetrySnapshotList = listOf(telemetrySnapshotShape);
const deviceModuleList = listOf(deviceModuleShape);

/**
 * An id or module key as one path segment. Percent-encoding keeps "/", "?" and "#" from changing the
 * path; "." and ".." would still be read as path steps after encoding, and an empty segment names
 * another resource, so those are refused before anything is sent.
 */
function pathSegment(value: string): string {
  if (typeof value !== "string" || value === "" || value === "." || value === "..") {
    throw new Error(`Die Kennung „${String(value)}“ kann nicht in eine Anfrageadresse eingesetzt werden.`);
  }
  return encodeURIComponent(value);
}

function json(members: Record<string, unknown>): string {
  return JSON.stringify(members);
}

export class ApiClient {
  /** The session's bearer token; in memory only. */
  accessToken: string | null = null;
  /** The backend address, normalised, without a trailing "/". */
  readonly baseUrl: string;
  /** The renewal under way; requests that receive a 401 meanwhile wait for it instead of starting their own. */
  #renewal: Promise<boolean> | null = null;

  constructor(address: string) {
    this.baseUrl = normalizeBaseUrl(address);
  }

  /** The transport, chosen afresh for every request. */
  resolveFetch(): FetchFunction {
    if (isNativeShell()) return (url, init) => shellFetch(url, init);
    return (url, init) => fetchWithTimeLimit(url, init);
  }

  /** Sends one request; completes with the response of a 2xx answer and fails with ApiRequestError otherwise. */
  execute(path: string, init: ApiRequestInit = {}, allowRefresh = true): Promise<HttpResponse> {
    return this.#exchange(path, init, allowRefresh);
  }

  /** Sends one request and completes with the `data` member of the answer's JSON envelope. */
  async request<T = unknown>(path: string, init: ApiRequestInit = {}, allowRefresh = true): Promise<T> {
    return dataOf<T>(await this.execute(path, init, allowRefresh));
  }

  /** `request`, with the answer's data checked against the endpoint's shape before anyone sees it. */
  async #read<T>(shape: Shape<T>, path: string, init: ApiRequestInit = {}, allowRefresh = true): Promise<T> {
    return shape(await this.request(path, init, allowRefresh));
  }

  /**
   * Renews the access token with the stored refresh token: true when a new one was obtained, false
   * when no refresh token is stored. A call while a renewal is under way joins it.
   */
  refresh(): Promise<boolean> {
    if (!this.#renewal) {
      this.#renewal = this.#renew().finally(() => {
        this.#renewal = null;
      });
    }
    return this.#renewal;
  }

  async #renew(): Promise<boolean> {
    const token = await loadRefreshToken();
    if (token === null) return false;
    const tokens = await this.#read(
      sessionTokensShape,
      "/auth/refresh",
      { method: "POST", body: json({ refresh_token: token }) },
      false,
    );
    this.accessToken = tokens.access_token;
    await storeRefreshToken(tokens.refresh_token);
    return true;
  }

  /**
   * Whether a request sent with `sentToken` and answered 401 may be repeated: after the renewal under
   * way, after one that completed while the request was in flight, or after a new one.
   */
  async #renewedSince(sentToken: string | null): Promise<boolean> {
    if (this.#renewal) return this.#renewal;
    if (this.accessToken !== null && this.accessToken !== sentToken) return true;
    return this.refresh();
  }

  async #exchange(
    path: string,
    init: ApiRequestInit,
    allowRefresh: boolean,
    repeatBody?: () => Promise<string>,
  ): Promise<HttpResponse> {
    const sentToken = this.accessToken;
    const response = await this.#send(path, init);
    if (response.status === 401 && allowRefresh && (await this.#renewedSince(sentToken))) {
      const repeat = repeatBody ? { ...init, body: await repeatBody() } : init;
      return this.#exchange(path, repeat, false);
    }
    if (!response.ok) throw await failureOf(response);
    return response;
  }

  async #send(path: string, init: ApiRequestInit): Promise<HttpResponse> {
    const headers: Record<string, string> = { ...init.headers, Accept: "application/json" };
    if (init.body !== undefined) headers["Content-Type"] = "application/json";
    if (this.accessToken !== null) headers.Authorization = `Bearer ${this.accessToken}`;
    const request: { method: string; headers: Record<string, string>; body?: string } = {
      method: init.method ?? "GET",
      headers,
    };
    if (init.body !== undefined) request.body = init.body;
    try {
      return await this.resolveFetch()(`${this.baseUrl}/api/v1${path}`, request);
    } catch (failure) {
      throw connectionFailure(failure);
    }
  }

  #post<T>(shape: Shape<T>, path: string, body?: Record<string, unknown>, allowRefresh = true): Promise<T> {
    const init: ApiRequestInit = { method: "POST" };
    if (body !== undefined) init.body = json(body);
    return this.#read(shape, path, init, allowRefresh);
  }

  #patch<T>(shape: Shape<T>, path: string, body: unknown): Promise<T> {
    return this.#read(shape, path, { method: "PATCH", body: JSON.stringify(body) });
  }

  async #delete(path: string, body?: Record<string, unknown>): Promise<void> {
    const init: ApiRequestInit = { method: "DELETE" };
    if (body !== undefined) init.body = json(body);
    await this.request(path, init);
  }

  // Sign-in and account.

  async login(email: string, password: string, mfaCode?: string | null): Promise<LoginResult> {
    const body: Record<string, unknown> = { email, password, client_name: clientName };
    const code = mfaCode?.trim();
    if (code) body.mfa_code = code;
    const tokens = await this.#post(sessionTokensShape, "/auth/login", body, false);
    this.accessToken = tokens.access_token;
    try {
      await storeRefreshToken(tokens.refresh_token);
    } catch (failure) {
      // Without its stored refresh token the session could never be ended later: end it now, whatever
      // the answer, and report the store's failure.
      await this.#post(anything, "/auth/logout", { refresh_token: tokens.refresh_token }, false).catch(
        () => undefined,
      );
      this.accessToken = null;
      throw tokenStoreFailure(failure);
    }
    return {
      accessToken: tokens.access_token,
      refreshToken: tokens.refresh_token,
      expiresIn: tokens.expires_in,
    };
  }

  register(email: string, password: string, displayName: string): Promise<User> {
    return this.#post(userShape, "/auth/register", { email, password, display_name: displayName }, false);
  }

  async requestPasswordReset(email: string): Promise<void> {
    await this.#post(anything, "/auth/password/forgot", { email }, false);
  }

  async resetPassword(token: string, newPassword: string): Promise<void> {
    await this.#post(anything, "/auth/password/reset", { token, new_password: newPassword }, false);
  }

  verifyEmail(token: string): Promise<unknown> {
    return this.#post(anything, "/auth/email/verify", { token }, false);
  }

  async resendEmailVerification(email: string): Promise<void> {
    await this.#post(anything, "/auth/email/resend", { email }, false);
  }

  /**
   * Signs out: revokes the stored refresh token at the backend, then clears it whatever the answer.
   * A repeat after a renewal sends the token stored at that moment, since the renewal replaced the
   * one first sent.
   */
  async logout(): Promise<void> {
    const token = await loadRefreshToken();
    if (token !== null) {
      let failed = false;
      let failure: unknown;
      try {
        await this.#exchange(
          "/auth/logout",
          { method: "POST", body: json({ refresh_token: token }) },
          true,
          async () => json({ refresh_token: (await loadRefreshToken()) ?? token }),
        ).then(dataOf);
      } catch (reason) {
        failed = true;
        failure = reason;
      }
      await clearRefreshToken();
      if (failed) throw failure;
    }
    this.accessToken = null;
  }

  async deleteAccount(password: string, deleteOwned: boolean): Promise<void> {
    await this.#delete("/users/me", {
      password,
      confirmation: "DELETE",
      delete_owned_organizations: deleteOwned,
    });
    this.accessToken = null;
    // The account is gone and the backend has ended its sessions, so the stored token is dead: a
    // store that fails to remove it must not make the deletion read as failed (the next sign-in
    // overwrites it).
    await clearRefreshToken().catch(() => undefined);
  }

  // Organisations and members.

  listOrganizations(): Promise<Organization[]> {
    return this.#read(organizationList, "/organizations");
  }

  createOrganization(name: string): Promise<Organization> {
    return this.#post(organizationShape, "/organizations", { name });
  }

  updateOrganization(org: Id, name: string): Promise<Organization> {
    return this.#patch(organizationShape, `/organizations/${pathSegment(org)}`, { name });
  }

  async leaveOrganization(org: Id): Promise<void> {
    await this.#post(anything, `/organizations/${pathSegment(org)}/leave`);
  }

  updateMember(org: Id, id: Id, roleId: Id, status: MemberStatus): Promise<Member> {
    return this.#patch(memberShape, `/organizations/${pathSegment(org)}/members/${pathSegment(id)}`, {
      role_id: roleId,
      status,
    });
  }

  async removeMember(org: Id, id: Id): Promise<void> {
    await this.#delete(`/organizations/${pathSegment(org)}/members/${pathSegment(id)}`);
  }

  inviteMember(org: Id, email: string, roleId: Id): Promise<Invitation> {
    return this.#post(invitationShape, `/organizations/${pathSegment(org)}/invitations`, {
      email,
      role_id: roleId,
    });
  }

  async revokeInvitation(org: Id, id: Id): Promise<void> {
    await this.#delete(`/organizations/${pathSegment(org)}/invitations/${pathSegment(id)}`);
  }

  async acceptInvitation(token: string): Promise<void> {
    await this.#post(anything, "/auth/invitations/accept", { token });
  }

  async declineInvitation(token: string): Promise<void> {
    await this.#post(anything, "/auth/invitations/decline", { token });
  }

  // Devices and alerts.

  updateModule(org: Id, device: Id, module: DeviceModule, enabled: boolean): Promise<DeviceModule> {
    const path = `${devicePath(org, device)}/modules/${pathSegment(module.key)}`;
    return this.#patch(deviceModuleShape, path, { is_enabled: enabled, settings: module.settings });
  }

  createRegistrationCode(org: Id, deviceName: string): Promise<CreatedRegistrationCode> {
    return this.#post(
      createdRegistrationCodeShape,
      `/organizations/${pathSegment(org)}/agent-registration-codes`,
      {
        device_name: deviceName,
      },
    );
  }

  async revokeRegistrationCode(org: Id, id: Id): Promise<void> {
    await this.#delete(`/organizations/${pathSegment(org)}/agent-registration-codes/${pathSegment(id)}`);
  }

  listAlerts(org: Id): Promise<AlertEvent[]> {
    return this.#read(alertEventList, `/organizations/${pathSegment(org)}/alert-events?limit=200`);
  }

  acknowledgeAlert(org: Id, id: Id): Promise<AlertEvent> {
    return this.#post(
      alertEventShape,
      `/organizations/${pathSegment(org)}/alert-events/${pathSegment(id)}/acknowledge`,
      { note: "In Tessaline Control bestätigt" },
    );
  }

  // Reports.

  createReport(org: Id, request: ReportRequest): Promise<Report> {
    return this.#read(reportShape, `/organizations/${pathSegment(org)}/reports`, {
      method: "POST",
      body: JSON.stringify(request),
    });
  }

  /** The report's document: the raw answer body, which carries no envelope. */
  async downloadReport(org: Id, id: Id): Promise<Uint8Array> {
    const response = await this.execute(
      `/organizations/${pathSegment(org)}/reports/${pathSegment(id)}/download`,
    );
    return new Uint8Array(await response.arrayBuffer());
  }

  createReportSchedule(org: Id, request: ReportScheduleRequest): Promise<ReportSchedule> {
    return this.#read(reportScheduleShape, `/organizations/${pathSegment(org)}/report-schedules`, {
      method: "POST",
      body: JSON.stringify(request),
    });
  }

  updateReportSchedule(org: Id, id: Id, patch: ReportSchedulePatch): Promise<ReportSchedule> {
    return this.#patch(
      reportScheduleShape,
      `/organizations/${pathSegment(org)}/report-schedules/${pathSegment(id)}`,
      patch,
    );
  }

  // Remote actions.

  createRemoteAction(org: Id, request: RemoteActionRequest): Promise<RemoteAction> {
    const body: Record<string, unknown> = {
      action_type: request.action_type,
      parameters: request.parameters,
      reason: request.reason,
    };
    if (request.confirmation !== undefined) body.confirmation = request.confirmation;
    return this.#post(remoteActionShape, `${devicePath(org, request.device_id)}/remote-actions`, body);
  }

  approveRemoteAction(org: Id, id: Id): Promise<RemoteAction> {
    return this.#post(
      remoteActionShape,
      `/organizations/${pathSegment(org)}/remote-actions/${pathSegment(id)}/approve`,
      { note: "In Tessaline Control geprüft und freigegeben" },
    );
  }

  cancelRemoteAction(org: Id, id: Id): Promise<RemoteAction> {
    return this.#post(
      remoteActionShape,
      `/organizations/${pathSegment(org)}/remote-actions/${pathSegment(id)}/cancel`,
      { note: "In Tessaline Control abgebrochen" },
    );
  }

  // The workspace.

  /**
   * Everything the client shows for one organisation: the preferred one, else the first. Fails as a
   * whole with the first failure of any request.
   */
  async loadWorkspace(preferredId?: Id | null): Promise<Workspace> {
    const [user, organizations] = await Promise.all([
      this.#read(userShape, "/users/me"),
      this.listOrganizations(),
    ]);
    const organization = organizations.find((candidate) => candidate.id === preferredId) ?? organizations[0];
    if (!organization) throw new NoOrganizationError();

    const prefix = `/organizations/${pathSegment(organization.id)}`;
    const permissions: unknown[] = Array.isArray(organization.permissions) ? organization.permissions : [];
    const readMembers = permissions.includes("members.read");
    const enroll = permissions.includes("devices.enroll");
    const none = <T>(): Promise<T[]> => Promise.resolve([]);

    const [
      devices,
      alerts,
      members,
      invitations,
      roles,
      reports,
      reportSchedules,
      remoteActions,
      registrationCodes,
    ] = await Promise.all([
      this.#read(deviceList, `${prefix}/devices`),
      this.#read(alertEventList, `${prefix}/alert-events?limit=200`),
      readMembers ? this.#read(memberList, `${prefix}/members`) : none<Member>(),
      readMembers ? this.#read(invitationList, `${prefix}/invitations`) : none<Invitation>(),
      this.#read(roleList, `${prefix}/roles`),
      this.#read(reportList, `${prefix}/reports?limit=200`),
      this.#read(reportScheduleList, `${prefix}/report-schedules`),
      this.#read(remoteActionList, `${prefix}/remote-actions?limit=200`),
      enroll
        ? this.#read(registrationCodeList, `${prefix}/agent-registration-codes`)
        : none<RegistrationCode>(),
    ]);

    // Every per-device step keeps a bounded number of requests in flight; see `requestsInFlight`.
    const devicePrefixes = devices.map((device) => `${prefix}/devices/${pathSegment(device.id)}`);
    const perDevice = async <T>(load: (devicePrefix: string) => Promise<T>): Promise<Record<Id, T>> =>
      byDevice(devices, await mapInFlight(devicePrefixes, requestsInFlight, load));

    const metrics = await perDevice((at) => this.#read(telemetrySampleList, `${at}/telemetry/latest`));
    const snapshots = await perDevice((at) => this.#read(telemetrySnapshotList, `${at}/telemetry/snapshots`));
    const modules = await perDevice((at) => this.#read(deviceModuleList, `${at}/modules`));
    const series = byDevice(devices, await this.#recentSeries(devicePrefixes));

    return {
      organization,
      organizations,
      user,
      devices,
      alerts,
      members,
      invitations,
      roles,
      reports,
      reportSchedules,
      remoteActions,
      registrationCodes,
      metrics,
      snapshots,
      modules,
      series,
    };
  }

  /**
   * The last two hours of the five series metrics of every device, in the devices' order. A device's
   * two hours end when its first series request starts.
   */
  async #recentSeries(devicePrefixes: readonly string[]): Promise<Record<MetricKey, SeriesPoint[]>[]> {
    const spans: { from: string; to: string }[] = [];
    const requests = devicePrefixes.flatMap((at, device) =>
      seriesMetricKeys.map((key) => ({ at, device, key })),
    );
    const points = await mapInFlight(requests, requestsInFlight, async ({ at, device, key }) => {
      const span = (spans[device] ??= lastTwoHours());
      const query = new URLSearchParams({
        metric_key: key,
        starts_at: span.from,
        ends_at: span.to,
        resolution: "raw",
        limit: "1000",
      });
      const answer = await this.#read(telemetrySeriesShape, `${at}/telemetry/series?${query}`);
      return answer.points;
    });
    return devicePrefixes.map((_, device) =>
      Object.fromEntries(
        seriesMetricKeys.map((key, position) => [key, points[device * seriesMetricKeys.length + position]]),
      ),
    );
  }
}

/** The series span ending now, as the query writes it: ISO 8601 UTC with milliseconds. */
function lastTwoHours(): { from: string; to: string } {
  const now = Date.now();
  return { from: new Date(now - seriesWindowMilliseconds).toISOString(), to: new Date(now).toISOString() };
}

/** Device id to the answer at the same position. */
function byDevice<T>(devices: readonly Device[], answers: readonly T[]): Record<Id, T> {
  return Object.fromEntries(devices.map((device, position) => [device.id, answers[position]]));
}

function devicePath(org: Id, device: Id): string {
  return `/organizations/${pathSegment(org)}/devices/${pathSegment(device)}`;
}

/**
 * The `data` member of a 2xx answer's envelope. An empty body, a body that is no JSON and a JSON value
 * that is no envelope fail with a MalformedAnswerError; a missing `data` member gives no value.
 */
async function dataOf<T>(response: HttpResponse): Promise<T> {
  const text = await response.text();
  if (text.trim() === "") throw new MalformedAnswerError(emptyAnswerMessage);
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch (failure) {
    throw new MalformedAnswerError(unreadableAnswerMessage, { cause: failure });
  }
  if (!isObject(body)) throw new MalformedAnswerError(noEnvelopeMessage);
  return body.data as T;
}

/**
 * A failed store of the refresh token as an error object the forms show: the desktop shell's own
 * message text (German), or a German text for the browser's storage failure.
 */
function tokenStoreFailure(failure: unknown): Error {
  if (typeof failure === "string" && failure !== "") return new Error(failure);
  return new Error("Das Sitzungstoken konnte nicht gespeichert werden.", { cause: failure });
}

/**
 * A failure of the transport as the client reports it: German, with the transport's own as its cause.
 * The browser's fetch wrapper reports its time limit itself; the shell's HTTP service names it, and
 * an answer it cannot read, in its text.
 */
function connectionFailure(failure: unknown): ConnectionError | MalformedAnswerError {
  if (failure instanceof ConnectionError) return failure;
  const said: ShellHttpFailure =
    typeof failure === "string" ? shellHttpFailure(failure) : { kind: "unreachable" };
  if (said.kind === "time-limit")
    return new ConnectionError(timeLimitMessage(said.limitMs), { cause: failure });
  if (said.kind === "unreadable-answer")
    return new MalformedAnswerError(unreadableHttpMessage, { cause: failure });
  return new ConnectionError(unreachableMessage, { cause: failure });
}

/** The ApiRequestError of an answer outside 200-299, from its envelope's `error` member where there is one. */
async function failureOf(response: HttpResponse): Promise<ApiRequestError> {
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    body = {};
  }
  const error = isObject(body) && isObject(body.error) ? body.error : undefined;
  const message =
    error && typeof error.message === "string" ? error.message : requestFailedMessage(response.status);
  return error && "code" in error
    ? new ApiRequestError(message, response.status, error.code)
    : new ApiRequestError(message, response.status);
}
