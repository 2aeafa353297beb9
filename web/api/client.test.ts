import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "./client";
import { ApiRequestError, ConnectionError, MalformedAnswerError, NoOrganizationError } from "./errors";
import { requestsInFlight } from "./inFlight";
import type { DeviceModule, Organization, RemoteActionRequest } from "./records";
import { refreshTokenSessionKey } from "./tokenStore";
import { encodeBase64 } from "../platform/base64";
import { installFakeBridge } from "../platform/testing/fakeBridge";
import { recordOfEveryKind, sample, sampleModule } from "./testing/sampleRecords";
import { data, failure, gate, ScriptedFetch, settle, type Route } from "./testing/scriptedFetch";

const base = "https://api.example.test";

function install(route: Route): ScriptedFetch {
  const scripted = new ScriptedFetch(route);
  vi.stubGlobal("fetch", scripted.fetch);
  return scripted;
}

function signedIn(token = "access-1"): ApiClient {
  const client = new ApiClient(base);
  client.accessToken = token;
  return client;
}

function storedRefreshToken(): string | null {
  return sessionStorage.getItem(refreshTokenSessionKey);
}

beforeEach(() => {
  sessionStorage.clear();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("transport", () => {
  it("sends Accept on every request, Content-Type only with a body, Authorization only when signed in", async () => {
    const scripted = install(() => data({}));
    const anonymous = new ApiClient(base);
    await anonymous.request("/users/me");
    const client = signedIn("tok");
    await client.request("/users/me");
    await client.request("/organizations", { method: "POST", body: "{}" });
    await client.request("/organizations/o", { method: "PATCH", body: "{}" });
    await client.request("/users/me", { method: "DELETE", body: "{}" });
    await client.request("/organizations/o/leave", { method: "POST" });

    expect(scripted.requests.map(({ method, headers }) => [method, headers])).toEqual([
      ["GET", { Accept: "application/json" }],
      ["GET", { Accept: "application/json", Authorization: "Bearer tok" }],
      [
        "POST",
        { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer tok" },
      ],
      [
        "PATCH",
        { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer tok" },
      ],
      [
        "DELETE",
        { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer tok" },
      ],
      ["POST", { Accept: "application/json", Authorization: "Bearer tok" }],
    ]);
  });

  it("joins the address without its trailing slash to /api/v1 and the path", async () => {
    const scripted = install(() => data([]));
    await new ApiClient("https://api.example.test/tenant/").request("/organizations?x=1");
    expect(scripted.requests[0].url).toBe("https://api.example.test/tenant/api/v1/organizations?x=1");
  });

  it("refuses an unusable address at construction, before anything is sent", () => {
    const scripted = install(() => data({}));
    expect(() => new ApiClient("http://backend.example.test")).toThrow(
      "Für entfernte Server ist eine HTTPS-Adresse erforderlich.",
    );
    expect(scripted.requests).toEqual([]);
  });

  it("unwraps the envelope's data", async () => {
    install(() => data({ id: "u-1" }));
    await expect(signedIn().request("/users/me")).resolves.toEqual({ id: "u-1" });
  });

  it.each([
    [
      "an HTML 500",
      { status: 500, body: "<html><body>Bad gateway</body></html>" },
      "Die Anfrage ist fehlgeschlagen (500).",
      500,
      false,
      undefined,
    ],
    [
      "an envelope error with message and code",
      failure(403, "Keine Berechtigung.", "forbidden"),
      "Keine Berechtigung.",
      403,
      true,
      "forbidden",
    ],
    [
      "an envelope error with a null message",
      { status: 422, body: { error: { message: null, code: 7 } } },
      "Die Anfrage ist fehlgeschlagen (422).",
      422,
      true,
      7,
    ],
    [
      "a JSON array",
      { status: 404, body: [1, 2] },
      "Die Anfrage ist fehlgeschlagen (404).",
      404,
      false,
      undefined,
    ],
    ["an empty body", { status: 502 }, "Die Anfrage ist fehlgeschlagen (502).", 502, false, undefined],
  ])("turns %s into an ApiRequestError", async (_case, reply, message, status, hasCode, code) => {
    install(() => reply);
    const error = await signedIn()
      .request("/users/me")
      .catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(ApiRequestError);
    expect(error).toMatchObject({ name: "ApiRequestError", message, status });
    expect("code" in (error as object)).toBe(hasCode);
    expect((error as ApiRequestError).code).toEqual(code);
  });

  it.each([
    ["an empty body", { status: 200 }, "Der Server hat eine leere Antwort gesendet."],
    ["a body of blanks", { status: 201, body: " \n" }, "Der Server hat eine leere Antwort gesendet."],
    [
      "an HTML page",
      { status: 200, body: "<!DOCTYPE html><html><body>Willkommen</body></html>" },
      "Die Antwort des Servers ist unvollständig oder kein JSON.",
    ],
    [
      "a truncated envelope",
      { status: 200, body: '{"data":{"id":"u-1","ema' },
      "Die Antwort des Servers ist unvollständig oder kein JSON.",
    ],
    [
      "a JSON array",
      { status: 200, body: [1, 2] },
      "Die Antwort des Servers ist ungültig (erwartet: Objekt mit „data“).",
    ],
    [
      "JSON null",
      { status: 200, body: "null" },
      "Die Antwort des Servers ist ungültig (erwartet: Objekt mit „data“).",
    ],
  ])("fails with a German MalformedAnswerError for a 2xx answer with %s", async (_case, reply, message) => {
    install(() => reply);
    const error = await signedIn()
      .request("/organizations/o/leave", { method: "POST" })
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(MalformedAnswerError);
    expect(error).toMatchObject({ name: "MalformedAnswerError", message });
  });

  it("reports a transport failure in German and keeps the transport's own as its cause", async () => {
    const offline = new TypeError("Failed to fetch");
    install(() => Promise.reject(offline));
    const error = await signedIn()
      .request("/users/me")
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ConnectionError);
    expect(error).toMatchObject({
      name: "ConnectionError",
      message: "Der Server ist nicht erreichbar. Bitte prüfen Sie die Verbindung und die Serveradresse.",
      cause: offline,
    });
  });
});

describe("renewal on 401", () => {
  function renewingBackend(options: { refresh?: Route; valid?: string } = {}): ScriptedFetch {
    const valid = options.valid ?? "access-2";
    return install((request) => {
      if (request.path === "/auth/refresh") {
        return options.refresh
          ? options.refresh(request)
          : data({ access_token: "access-2", refresh_token: "refresh-2", expires_in: 900 });
      }
      return request.headers.Authorization === `Bearer ${valid}`
        ? data({ ok: true })
        : failure(401, "Abgelaufen.");
    });
  }

  it("renews once, stores the new refresh token and repeats the request with the new access token", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    const scripted = renewingBackend();
    const client = signedIn("access-1");
    await expect(client.request("/organizations", { method: "POST", body: '{"name":"A"}' })).resolves.toEqual(
      { ok: true },
    );

    expect(scripted.requests.map((r) => [r.method, r.path, r.headers.Authorization, r.body])).toEqual([
      ["POST", "/organizations", "Bearer access-1", '{"name":"A"}'],
      ["POST", "/auth/refresh", "Bearer access-1", '{"refresh_token":"refresh-1"}'],
      ["POST", "/organizations", "Bearer access-2", '{"name":"A"}'],
    ]);
    expect(client.accessToken).toBe("access-2");
    expect(storedRefreshToken()).toBe("refresh-2");
  });

  it("reports a 401 at once when no refresh token is stored", async () => {
    const scripted = renewingBackend();
    await expect(signedIn().request("/users/me")).rejects.toMatchObject({
      name: "ApiRequestError",
      status: 401,
    });
    expect(scripted.to("/auth/refresh")).toEqual([]);
  });

  it("does not renew for a call that may not renew", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    const scripted = install(() => failure(401, "E-Mail oder Passwort ist falsch."));
    await expect(new ApiClient(base).login("a@example.test", "wrong")).rejects.toMatchObject({
      message: "E-Mail oder Passwort ist falsch.",
      status: 401,
    });
    expect(scripted.requests.map((r) => r.path)).toEqual(["/auth/login"]);
  });

  it("reports a second 401 after a successful renewal, after exactly three requests", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    const scripted = renewingBackend({ valid: "never" });
    await expect(signedIn().request("/users/me")).rejects.toMatchObject({ status: 401 });
    expect(scripted.requests.map((r) => r.path)).toEqual(["/users/me", "/auth/refresh", "/users/me"]);
  });

  it("fails with the refresh call's error when the refresh is answered with 401, keeping both tokens", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    renewingBackend({ refresh: () => failure(401, "Sitzung abgelaufen.", "refresh_expired") });
    const client = signedIn("access-1");
    await expect(client.request("/users/me")).rejects.toMatchObject({
      name: "ApiRequestError",
      message: "Sitzung abgelaufen.",
      status: 401,
      code: "refresh_expired",
    });
    expect(client.accessToken).toBe("access-1");
    expect(storedRefreshToken()).toBe("refresh-1");
  });

  it("reports false from refresh when no token is stored, without a request", async () => {
    const scripted = renewingBackend();
    await expect(signedIn().refresh()).resolves.toBe(false);
    expect(scripted.requests).toEqual([]);
  });
});

describe("single-flight renewal", () => {
  it("renews parallel 401s with one refresh and repeats each once with the newest token", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    const refreshAnswer = gate();
    let unauthorised = 0;
    const scripted = install(async (request) => {
      if (request.path === "/auth/refresh") {
        await refreshAnswer.promise;
        return data({ access_token: "access-2", refresh_token: "refresh-2", expires_in: 900 });
      }
      if (request.headers.Authorization === "Bearer access-2") return data(request.path);
      unauthorised += 1;
      return failure(401);
    });
    const client = signedIn("access-1");
    const results = Promise.all(["/a", "/b", "/c"].map((path) => client.request(path)));
    await vi.waitFor(() => expect(unauthorised).toBe(3));
    await settle();
    refreshAnswer.open();

    await expect(results).resolves.toEqual(["/a", "/b", "/c"]);
    expect(scripted.to("/auth/refresh")).toHaveLength(1);
    expect(
      scripted.requests.filter((r) => r.path !== "/auth/refresh").map((r) => r.headers.Authorization),
    ).toEqual([
      "Bearer access-1",
      "Bearer access-1",
      "Bearer access-1",
      "Bearer access-2",
      "Bearer access-2",
      "Bearer access-2",
    ]);
    expect(storedRefreshToken()).toBe("refresh-2");
  });

  it("repeats a request whose 401 arrives after another request's renewal without renewing again", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    const lateAnswer = gate();
    const scripted = install(async (request) => {
      if (request.path === "/auth/refresh")
        return data({ access_token: "access-2", refresh_token: "refresh-2", expires_in: 900 });
      if (request.headers.Authorization === "Bearer access-2") return data(request.path);
      if (request.path === "/late") await lateAnswer.promise;
      return failure(401);
    });
    const client = signedIn("access-1");
    const late = client.request("/late");
    await expect(client.request("/early")).resolves.toBe("/early");
    lateAnswer.open();
    await expect(late).resolves.toBe("/late");
    expect(scripted.to("/auth/refresh")).toHaveLength(1);
  });

  it("fails every waiting request with the error of the one refresh", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    const scripted = install((request) =>
      request.path === "/auth/refresh" ? failure(401, "Widerrufen.") : failure(401),
    );
    const client = signedIn("access-1");
    const outcomes = await Promise.allSettled(["/a", "/b"].map((path) => client.request(path)));
    expect(outcomes.map((o) => o.status === "rejected" && (o.reason as Error).message)).toEqual([
      "Widerrufen.",
      "Widerrufen.",
    ]);
    expect(scripted.to("/auth/refresh")).toHaveLength(1);
  });
});

const tokens = { access_token: "access-1", refresh_token: "refresh-1", expires_in: 900 };
const module: DeviceModule = sampleModule({ settings: { interval_seconds: 60, include: ["a"] } });
const remoteAction = (overrides: Partial<RemoteActionRequest>): RemoteActionRequest => ({
  device_id: "dev-1",
  action_type: "service.restart",
  parameters: { service_name: "sshd" },
  reason: "Hängt",
  confirmation: "CONFIRM",
  ...overrides,
});

describe("endpoints", () => {
  it.each<[string, (client: ApiClient) => Promise<unknown>, string, string, string | undefined]>([
    [
      "login",
      (c) => c.login("a@example.test", "pw"),
      "POST",
      "/auth/login",
      '{"email":"a@example.test","password":"pw","client_name":"Tessaline Control"}',
    ],
    [
      "login with a code in blanks",
      (c) => c.login("a@example.test", "pw", " 123456 "),
      "POST",
      "/auth/login",
      '{"email":"a@example.test","password":"pw","client_name":"Tessaline Control","mfa_code":"123456"}',
    ],
    [
      "login with a blank code",
      (c) => c.login("a@example.test", "pw", "   "),
      "POST",
      "/auth/login",
      '{"email":"a@example.test","password":"pw","client_name":"Tessaline Control"}',
    ],
    [
      "register",
      (c) => c.register("a@example.test", "pw", "Ada"),
      "POST",
      "/auth/register",
      '{"email":"a@example.test","password":"pw","display_name":"Ada"}',
    ],
    [
      "requestPasswordReset",
      (c) => c.requestPasswordReset("a@example.test"),
      "POST",
      "/auth/password/forgot",
      '{"email":"a@example.test"}',
    ],
    [
      "resetPassword",
      (c) => c.resetPassword("t", "neu"),
      "POST",
      "/auth/password/reset",
      '{"token":"t","new_password":"neu"}',
    ],
    ["verifyEmail", (c) => c.verifyEmail("t"), "POST", "/auth/email/verify", '{"token":"t"}'],
    [
      "resendEmailVerification",
      (c) => c.resendEmailVerification("a@example.test"),
      "POST",
      "/auth/email/resend",
      '{"email":"a@example.test"}',
    ],
    [
      "deleteAccount",
      (c) => c.deleteAccount("pw", true),
      "DELETE",
      "/users/me",
      '{"password":"pw","confirmation":"DELETE","delete_owned_organizations":true}',
    ],
    ["listOrganizations", (c) => c.listOrganizations(), "GET", "/organizations", undefined],
    ["createOrganization", (c) => c.createOrganization("Neu"), "POST", "/organizations", '{"name":"Neu"}'],
    [
      "updateOrganization",
      (c) => c.updateOrganization("o", "Neu"),
      "PATCH",
      "/organizations/o",
      '{"name":"Neu"}',
    ],
    ["leaveOrganization", (c) => c.leaveOrganization("o"), "POST", "/organizations/o/leave", undefined],
    [
      "updateModule",
      (c) => c.updateModule("o", "d", module, true),
      "PATCH",
      "/organizations/o/devices/d/modules/system.processes",
      '{"is_enabled":true,"settings":{"interval_seconds":60,"include":["a"]}}',
    ],
    ["listAlerts", (c) => c.listAlerts("o"), "GET", "/organizations/o/alert-events?limit=200", undefined],
    [
      "acknowledgeAlert",
      (c) => c.acknowledgeAlert("o", "a"),
      "POST",
      "/organizations/o/alert-events/a/acknowledge",
      '{"note":"In Tessaline Control bestätigt"}',
    ],
    [
      "updateMember",
      (c) => c.updateMember("o", "m", "r", "suspended"),
      "PATCH",
      "/organizations/o/members/m",
      '{"role_id":"r","status":"suspended"}',
    ],
    [
      "inviteMember",
      (c) => c.inviteMember("o", "b@example.test", "r"),
      "POST",
      "/organizations/o/invitations",
      '{"email":"b@example.test","role_id":"r"}',
    ],
    [
      "revokeInvitation",
      (c) => c.revokeInvitation("o", "i"),
      "DELETE",
      "/organizations/o/invitations/i",
      undefined,
    ],
    ["acceptInvitation", (c) => c.acceptInvitation("t"), "POST", "/auth/invitations/accept", '{"token":"t"}'],
    [
      "declineInvitation",
      (c) => c.declineInvitation("t"),
      "POST",
      "/auth/invitations/decline",
      '{"token":"t"}',
    ],
    ["removeMember", (c) => c.removeMember("o", "m"), "DELETE", "/organizations/o/members/m", undefined],
    [
      "createRegistrationCode",
      (c) => c.createRegistrationCode("o", "Laptop"),
      "POST",
      "/organizations/o/agent-registration-codes",
      '{"device_name":"Laptop"}',
    ],
    [
      "revokeRegistrationCode",
      (c) => c.revokeRegistrationCode("o", "c"),
      "DELETE",
      "/organizations/o/agent-registration-codes/c",
      undefined,
    ],
    [
      "createReport",
      (c) =>
        c.createReport("o", {
          kind: "device",
          title: "T",
          device_id: "d",
          starts_at: "s",
          ends_at: "e",
          parameters: {},
        }),
      "POST",
      "/organizations/o/reports",
      '{"kind":"device","title":"T","device_id":"d","starts_at":"s","ends_at":"e","parameters":{}}',
    ],
    [
      "createReport without a title",
      (c) =>
        c.createReport("o", {
          kind: "events",
          device_id: null,
          starts_at: "s",
          ends_at: "e",
          parameters: {},
        }),
      "POST",
      "/organizations/o/reports",
      '{"kind":"events","device_id":null,"starts_at":"s","ends_at":"e","parameters":{}}',
    ],
    [
      "updateReportSchedule",
      (c) => c.updateReportSchedule("o", "s", { is_enabled: false }),
      "PATCH",
      "/organizations/o/report-schedules/s",
      '{"is_enabled":false}',
    ],
    [
      "createRemoteAction",
      (c) => c.createRemoteAction("o", remoteAction({})),
      "POST",
      "/organizations/o/devices/dev-1/remote-actions",
      '{"action_type":"service.restart","parameters":{"service_name":"sshd"},"reason":"Hängt","confirmation":"CONFIRM"}',
    ],
    [
      "createRemoteAction of low risk",
      (c) =>
        c.createRemoteAction(
          "o",
          remoteAction({ action_type: "diagnostics.collect", parameters: {}, confirmation: undefined }),
        ),
      "POST",
      "/organizations/o/devices/dev-1/remote-actions",
      '{"action_type":"diagnostics.collect","parameters":{},"reason":"Hängt"}',
    ],
    [
      "approveRemoteAction",
      (c) => c.approveRemoteAction("o", "x"),
      "POST",
      "/organizations/o/remote-actions/x/approve",
      '{"note":"In Tessaline Control geprüft und freigegeben"}',
    ],
    [
      "cancelRemoteAction",
      (c) => c.cancelRemoteAction("o", "x"),
      "POST",
      "/organizations/o/remote-actions/x/cancel",
      '{"note":"In Tessaline Control abgebrochen"}',
    ],
  ])("%s", async (_name, call, method, path, body) => {
    const scripted = install((request) =>
      data(request.method === "GET" ? [recordOfEveryKind] : recordOfEveryKind),
    );
    await call(signedIn());
    expect(scripted.requests).toHaveLength(1);
    const [sent] = scripted.requests;
    expect([sent.method, sent.path, sent.body]).toEqual([method, path, body]);
  });

  it("sends a report schedule request with its members in order", async () => {
    const scripted = install(() => data(sample.schedule));
    const request = {
      name: "Wöchentlich",
      kind: "time_range" as const,
      frequency: "weekly" as const,
      period_days: 7,
      device_id: null,
      timezone: "Europe/Berlin",
      run_hour: 7,
      run_minute: 0,
      weekday: 1,
      day_of_month: null,
      parameters: {},
      is_enabled: true,
    };
    await signedIn().createReportSchedule("o", request);
    expect(scripted.requests[0].path).toBe("/organizations/o/report-schedules");
    expect(scripted.requests[0].body).toBe(JSON.stringify(request));
    expect(Object.keys(JSON.parse(scripted.requests[0].body!) as object)).toEqual([
      "name",
      "kind",
      "frequency",
      "period_days",
      "device_id",
      "timezone",
      "run_hour",
      "run_minute",
      "weekday",
      "day_of_month",
      "parameters",
      "is_enabled",
    ]);
  });

  it("percent-encodes ids and module keys as path segments", async () => {
    const scripted = install(() => data(recordOfEveryKind));
    const client = signedIn();
    await client.acknowledgeAlert("org/../x", "a?b#c");
    await client.updateModule("o", "d e", { ...module, key: "../../users/me" }, true);
    await client.createRemoteAction("o", remoteAction({ device_id: "dev/1" }));
    expect(scripted.requests.map((r) => r.path)).toEqual([
      "/organizations/org%2F..%2Fx/alert-events/a%3Fb%23c/acknowledge",
      "/organizations/o/devices/d%20e/modules/..%2F..%2Fusers%2Fme",
      "/organizations/o/devices/dev%2F1/remote-actions",
    ]);
  });

  it.each(["", ".", ".."])("refuses the id %j as a path segment without sending", async (id) => {
    const scripted = install(() => data({}));
    await expect(signedIn().removeMember("o", id)).rejects.toThrow(
      "kann nicht in eine Anfrageadresse eingesetzt werden",
    );
    expect(scripted.requests).toEqual([]);
  });

  it("login keeps the access token, stores the refresh token and returns the tokens", async () => {
    install(() => data(tokens));
    const client = new ApiClient(base);
    await expect(client.login("a@example.test", "pw")).resolves.toEqual({
      accessToken: "access-1",
      refreshToken: "refresh-1",
      expiresIn: 900,
    });
    expect(client.accessToken).toBe("access-1");
    expect(storedRefreshToken()).toBe("refresh-1");
  });

  it("downloadReport returns the raw bytes, and an ApiRequestError for a 404", async () => {
    const pdf = "%PDF-1.4 not json";
    const scripted = install((request) =>
      request.path.includes("/missing/") ? failure(404, "Bericht nicht gefunden.") : { body: pdf },
    );
    const client = signedIn();
    const bytes = await client.downloadReport("o", "r");
    expect(new TextDecoder().decode(bytes)).toBe(pdf);
    expect(scripted.requests[0]).toMatchObject({
      method: "GET",
      path: "/organizations/o/reports/r/download",
    });
    expect(scripted.requests[0].headers.Accept).toBe("application/json");
    await expect(client.downloadReport("o", "missing")).rejects.toMatchObject({
      status: 404,
      message: "Bericht nicht gefunden.",
    });
  });
});

describe("records as they enter the client", () => {
  const germanInvalid = (where: string) => `Die Antwort des Servers ist ungültig (${where}).`;

  it.each<[string, (client: ApiClient) => Promise<unknown>, unknown, string]>([
    ["an acknowledgement of null", (c) => c.acknowledgeAlert("o", "a"), null, "erwartet: Ereignis"],
    ['an acknowledgement of "ok"', (c) => c.acknowledgeAlert("o", "a"), "ok", "erwartet: Ereignis"],
    [
      "an acknowledged alert without its status",
      (c) => c.acknowledgeAlert("o", "a"),
      { ...sample.alert, status: null },
      "Ereignis, Feld „status“",
    ],
    [
      "an alert list with a null entry",
      (c) => c.listAlerts("o"),
      [sample.alert, null],
      "Ereignisse, Eintrag 2",
    ],
    [
      "an alert list entry with a text for a number",
      (c) => c.listAlerts("o"),
      [{ ...sample.alert, observed_value: "93" }],
      "Ereignisse, Eintrag 1, Feld „observed_value“",
    ],
    [
      "an organisation list that is a text",
      (c) => c.listOrganizations(),
      "org-1",
      "erwartet: Liste der Organisationen",
    ],
    [
      "a created activation code without its code",
      (c) => c.createRegistrationCode("o", "Laptop"),
      { ...sample.createdRegistrationCode, code: undefined },
      "Aktivierungscode, Feld „code“",
    ],
    [
      "a switched module with settings of null",
      (c) => c.updateModule("o", "d", sample.module, true),
      { ...sample.module, settings: null },
      "Agentenmodul, Feld „settings“",
    ],
    [
      "a remote action whose approval flag is a text",
      (c) => c.approveRemoteAction("o", "x"),
      { ...sample.remoteAction, requires_approval: "yes" },
      "Fernaktion, Feld „requires_approval“",
    ],
    [
      "a report with a text for its size",
      (c) => c.createReport("o", sample.report),
      { ...sample.report, file_size: "1 KB" },
      "Bericht, Feld „file_size“",
    ],
    [
      "a registered user that is an array",
      (c) => c.register("a@example.test", "pw", "Ada"),
      [sample.user],
      "erwartet: Benutzerkonto",
    ],
  ])("fails the request for %s with a German message", async (_case, call, answer, where) => {
    install(() => data(answer));
    const error = await call(signedIn()).catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(MalformedAnswerError);
    expect((error as Error).message).toBe(germanInvalid(where));
  });

  it("reads null texts as absent and null permissions as none, and keeps every other member", async () => {
    const scripted = workspaceBackendWith({
      user: { ...sample.user, display_name: null, extra: { kept: true } },
      organizations: [{ ...sample.organization, name: null, permissions: null }],
    });
    const workspace = await signedIn().loadWorkspace();
    expect(workspace.user).toEqual({ ...sample.user, display_name: "", extra: { kept: true } });
    expect(workspace.organization).toMatchObject({ name: "", permissions: [] });
    expect(scripted.requests.some((request) => /members|invitations|registration/.test(request.path))).toBe(
      false,
    );
    expect(workspace.devices[0].last_seen_at).toBeNull();
  });

  it.each<[string, Parameters<typeof workspaceBackendWith>[0], string]>([
    ["a null entry in the alert list", { alerts: [sample.alert, null] }, "Ereignisse, Eintrag 2"],
    ["an organisation list of null", { organizations: null }, "erwartet: Liste der Organisationen"],
    ["a user of null", { user: null }, "erwartet: Benutzerkonto"],
    ["series points of null", { points: null }, "erwartet: Liste der Messpunkte"],
    ["a device without its id", { device: { ...sample.device, id: 7 } }, "Geräte, Eintrag 1, Feld „id“"],
  ])("fails the whole load for %s", async (_case, answers, where) => {
    workspaceBackendWith(answers);
    await expect(signedIn().loadWorkspace()).rejects.toMatchObject({
      name: "MalformedAnswerError",
      message: germanInvalid(where),
    });
  });
});

/** A backend with one device whose answers are the sample records unless the test gives others. */
function workspaceBackendWith(answers: {
  user?: unknown;
  organizations?: unknown;
  alerts?: unknown[];
  device?: unknown;
  points?: unknown;
}): ScriptedFetch {
  const device = answers.device ?? { ...sample.device, last_seen_at: null };
  return install((request) => {
    const path = request.path.split("?")[0];
    if (path === "/users/me") return data("user" in answers ? answers.user : sample.user);
    if (path === "/organizations")
      return data("organizations" in answers ? answers.organizations : [sample.organization]);
    if (path.endsWith("/devices")) return data([device]);
    if (path.endsWith("/alert-events")) return data(answers.alerts ?? [sample.alert]);
    if (path.endsWith("/series")) return data({ points: "points" in answers ? answers.points : [] });
    return data([]);
  });
}

describe("a sign-in whose refresh token cannot be stored", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    ["the sign-out succeeds", data(null)],
    ["the sign-out fails", failure(500, "Kaputt.")],
  ])("ends the new session at the backend and reports the store's failure (%s)", async (_case, answer) => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    const scripted = install((request) => (request.path === "/auth/login" ? data(tokens) : answer));
    const client = new ApiClient(base);
    const error = await client.login("a@example.test", "pw").catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe("Das Sitzungstoken konnte nicht gespeichert werden.");
    expect(scripted.requests.map((r) => [r.method, r.path, r.headers.Authorization, r.body])).toEqual([
      ["POST", "/auth/login", undefined, expect.any(String)],
      ["POST", "/auth/logout", "Bearer access-1", '{"refresh_token":"refresh-1"}'],
    ]);
    expect(client.accessToken).toBeNull();
  });
});

describe("logout and account deletion", () => {
  it("revokes the stored token, clears it and drops the access token", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    const scripted = install(() => data(null));
    const client = signedIn();
    await client.logout();
    expect(scripted.requests.map((r) => [r.method, r.path, r.body])).toEqual([
      ["POST", "/auth/logout", '{"refresh_token":"refresh-1"}'],
    ]);
    expect(storedRefreshToken()).toBeNull();
    expect(client.accessToken).toBeNull();
  });

  it("sends nothing without a stored token and still drops the access token", async () => {
    const scripted = install(() => data(null));
    const client = signedIn();
    await client.logout();
    expect(scripted.requests).toEqual([]);
    expect(client.accessToken).toBeNull();
  });

  it("clears the stored token when the request fails, fails with its error and keeps the access token", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    install(() => failure(503, "Wartung."));
    const client = signedIn();
    await expect(client.logout()).rejects.toMatchObject({ message: "Wartung.", status: 503 });
    expect(storedRefreshToken()).toBeNull();
    expect(client.accessToken).toBe("access-1");
  });

  it("repeats after a renewal with the refresh token stored at that moment", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    const scripted = install((request) => {
      if (request.path === "/auth/refresh")
        return data({ access_token: "access-2", refresh_token: "refresh-2", expires_in: 900 });
      return request.headers.Authorization === "Bearer access-2" ? data(null) : failure(401);
    });
    const client = signedIn("access-1");
    await client.logout();
    expect(scripted.to("/auth/logout").map((r) => r.body)).toEqual([
      '{"refresh_token":"refresh-1"}',
      '{"refresh_token":"refresh-2"}',
    ]);
    expect(storedRefreshToken()).toBeNull();
    expect(client.accessToken).toBeNull();
  });

  it("deleteAccount changes nothing locally when the deletion fails", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    install(() => failure(403, "Falsches Passwort."));
    const client = signedIn();
    await expect(client.deleteAccount("pw", false)).rejects.toMatchObject({ status: 403 });
    expect(storedRefreshToken()).toBe("refresh-1");
    expect(client.accessToken).toBe("access-1");
  });

  it("deleteAccount clears both tokens after a successful deletion", async () => {
    sessionStorage.setItem(refreshTokenSessionKey, "refresh-1");
    install(() => data(null));
    const client = signedIn();
    await client.deleteAccount("pw", false);
    expect(storedRefreshToken()).toBeNull();
    expect(client.accessToken).toBeNull();
  });
});

function organization(id: string, permissions: string[]): Organization {
  return {
    id,
    name: `Org ${id}`,
    slug: id,
    is_active: true,
    created_at: "2026-01-01T00:00:00Z",
    role_key: "owner",
    role_name: "Owner",
    permissions,
  };
}

interface LoadScript {
  organizations?: Organization[];
  devices?: string[];
  fail?: (path: string) => boolean;
}

function workspaceBackend(script: LoadScript = {}): ScriptedFetch {
  const organizations = script.organizations ?? [organization("org-1", ["members.read", "devices.enroll"])];
  const devices = (script.devices ?? ["d1", "d2"]).map((id) => ({ ...sample.device, id, name: id }));
  return install((request) => {
    const path = request.path.split("?")[0];
    if (script.fail?.(request.path)) return failure(500, "Kaputt.");
    if (path === "/users/me") return data(sample.user);
    if (path === "/organizations") return data(organizations);
    if (path.endsWith("/devices")) return data(devices);
    if (path.endsWith("/telemetry/series")) {
      const key = new URLSearchParams(request.path.split("?")[1]).get("metric_key");
      return data({ metric_key: key, points: [{ value: path.length, key }] });
    }
    // Each list holds one record that names the path it came from.
    return data([{ ...recordOfEveryKind, id: path }]);
  });
}

describe("loadWorkspace", () => {
  const listPaths = [
    "/organizations/org-1/devices",
    "/organizations/org-1/alert-events?limit=200",
    "/organizations/org-1/members",
    "/organizations/org-1/invitations",
    "/organizations/org-1/roles",
    "/organizations/org-1/reports?limit=200",
    "/organizations/org-1/report-schedules",
    "/organizations/org-1/remote-actions?limit=200",
    "/organizations/org-1/agent-registration-codes",
  ];

  it("makes 11 + 8n requests in batches: account, lists, then latest, snapshots, modules, series", async () => {
    const scripted = workspaceBackend();
    const workspace = await signedIn().loadWorkspace();
    const paths = scripted.requests.map((r) => r.path);
    expect(paths).toHaveLength(11 + 8 * 2);
    expect(paths.slice(0, 11)).toEqual(["/users/me", "/organizations", ...listPaths]);
    expect(paths.slice(11, 17)).toEqual([
      "/organizations/org-1/devices/d1/telemetry/latest",
      "/organizations/org-1/devices/d2/telemetry/latest",
      "/organizations/org-1/devices/d1/telemetry/snapshots",
      "/organizations/org-1/devices/d2/telemetry/snapshots",
      "/organizations/org-1/devices/d1/modules",
      "/organizations/org-1/devices/d2/modules",
    ]);
    const series = scripted.requests.slice(17).map((r) => new URL(r.url));
    expect(series.map((url) => [url.pathname.split("/")[6], url.searchParams.get("metric_key")])).toEqual(
      ["d1", "d2"].flatMap((device) =>
        [
          "cpu.utilization_percent",
          "memory.total_bytes",
          "memory.used_bytes",
          "network.received_bytes_total",
          "network.transmitted_bytes_total",
        ].map((key) => [device, key]),
      ),
    );
    expect(scripted.requests.every((r) => r.method === "GET" && r.body === undefined)).toBe(true);

    const ids = (list: object[]) => list.map((entry) => (entry as { id?: unknown }).id);
    expect(workspace.user).toEqual(sample.user);
    expect(workspace.organization.id).toBe("org-1");
    expect(ids(workspace.members)).toEqual(["/organizations/org-1/members"]);
    expect(ids(workspace.registrationCodes)).toEqual(["/organizations/org-1/agent-registration-codes"]);
    expect(Object.keys(workspace.metrics)).toEqual(["d1", "d2"]);
    expect(ids(workspace.snapshots.d2)).toEqual(["/organizations/org-1/devices/d2/telemetry/snapshots"]);
    expect(ids(workspace.modules.d1)).toEqual(["/organizations/org-1/devices/d1/modules"]);
    expect(Object.keys(workspace.series.d1)).toEqual([
      "cpu.utilization_percent",
      "memory.total_bytes",
      "memory.used_bytes",
      "network.received_bytes_total",
      "network.transmitted_bytes_total",
    ]);
    expect(workspace.series.d2["memory.used_bytes"]).toEqual([
      expect.objectContaining({ key: "memory.used_bytes" }),
    ]);
  });

  it("keeps a bounded number of requests in flight and files every answer under its own device", async () => {
    const count = 60;
    const ids = Array.from({ length: count }, (_, index) => `d${index}`);
    let inFlight = 0;
    let peak = 0;
    const scripted = install(async (request) => {
      inFlight += 1;
      peak = Math.max(peak, inFlight);
      const path = request.path.split("?")[0];
      const device = /\/devices\/(d\d+)\//.exec(path)?.[1];
      // Later devices answer sooner, so answers arrive out of order.
      if (device) await new Promise((resolve) => setTimeout(resolve, (count - Number(device.slice(1))) % 7));
      inFlight -= 1;
      if (path === "/users/me") return data(sample.user);
      if (path === "/organizations") return data([organization("org-1", [])]);
      if (path.endsWith("/devices")) return data(ids.map((id) => ({ ...sample.device, id, name: id })));
      if (path.endsWith("/telemetry/series")) {
        const key = new URLSearchParams(request.path.split("?")[1]).get("metric_key");
        return data({ metric_key: key, points: [{ value: Number(device!.slice(1)), key }] });
      }
      return data([{ ...recordOfEveryKind, id: path }]);
    });
    const workspace = await signedIn().loadWorkspace();

    expect(peak).toBe(requestsInFlight);
    expect(scripted.requests).toHaveLength(2 + 6 + 8 * count);
    // Each step still asks for the devices in their order.
    const latest = scripted.requests.filter((r) => r.path.endsWith("/telemetry/latest"));
    expect(latest.map((r) => r.path.split("/")[4])).toEqual(ids);
    for (const [map, suffix] of [
      [workspace.metrics, "telemetry/latest"],
      [workspace.snapshots, "telemetry/snapshots"],
      [workspace.modules, "modules"],
    ] as const) {
      expect(Object.keys(map)).toEqual(ids);
      for (const id of ids) {
        expect(map[id]).toEqual([
          expect.objectContaining({ id: `/organizations/org-1/devices/${id}/${suffix}` }),
        ]);
      }
    }
    expect(Object.keys(workspace.series)).toEqual(ids);
    for (const id of ids) {
      for (const [key, points] of Object.entries(workspace.series[id])) {
        expect(points).toEqual([expect.objectContaining({ value: Number(id.slice(1)), key })]);
      }
    }
    // The five series of one device cover the same two hours.
    const spans = new Set(
      scripted
        .to("/organizations/org-1/devices/d42/telemetry/series")
        .map((r) => new URLSearchParams(r.path.split("?")[1]))
        .map((query) => `${query.get("starts_at")} ${query.get("ends_at")}`),
    );
    expect(spans.size).toBe(1);
  });

  it("starts each batch only after every answer of the one before", async () => {
    const held = gate();
    const devices = [
      { ...sample.device, id: "d1" },
      { ...sample.device, id: "d2" },
    ];
    const scripted = install(async (request) => {
      if (request.path === "/users/me") return data(sample.user);
      if (request.path === "/organizations") return data([organization("org-1", [])]);
      if (request.path.endsWith("/devices")) return data(devices);
      if (request.path.endsWith("/d2/telemetry/latest")) await held.promise;
      return data(request.path.includes("/series") ? { points: [] } : []);
    });
    const loading = signedIn().loadWorkspace();
    await vi.waitFor(() =>
      expect(scripted.to("/organizations/org-1/devices/d2/telemetry/latest")).toHaveLength(1),
    );
    await settle();
    expect(scripted.requests.filter((r) => r.path.includes("/snapshots"))).toEqual([]);
    held.open();
    await expect(loading).resolves.toMatchObject({ metrics: { d1: [], d2: [] } });
  });

  it("asks for two hours of raw points as a form-encoded query", async () => {
    const scripted = workspaceBackend({ devices: ["d1"] });
    await signedIn().loadWorkspace();
    const query = scripted.requests.at(-5)!.path.split("?")[1];
    const parameters = new URLSearchParams(query);
    expect([...parameters.keys()]).toEqual(["metric_key", "starts_at", "ends_at", "resolution", "limit"]);
    expect(query).toMatch(/starts_at=\d{4}-\d\d-\d\dT\d\d%3A\d\d%3A\d\d\.\d{3}Z&/);
    const span = Date.parse(parameters.get("ends_at")!) - Date.parse(parameters.get("starts_at")!);
    expect([span, parameters.get("resolution"), parameters.get("limit")]).toEqual([7_200_000, "raw", "1000"]);
  });

  it("opens the preferred organisation, and the first when the preferred one is unknown", async () => {
    const organizations = [organization("org-1", []), organization("org-2", [])];
    workspaceBackend({ organizations, devices: [] });
    await expect(signedIn().loadWorkspace("org-2")).resolves.toMatchObject({ organization: { id: "org-2" } });
    await expect(signedIn().loadWorkspace("gone")).resolves.toMatchObject({ organization: { id: "org-1" } });
  });

  it("leaves members, invitations and registration codes unrequested and empty without the permissions", async () => {
    const scripted = workspaceBackend({
      organizations: [organization("org-1", ["devices.read"])],
      devices: [],
    });
    const workspace = await signedIn().loadWorkspace();
    expect(scripted.requests.map((r) => r.path)).toEqual(
      ["/users/me", "/organizations", ...listPaths].filter(
        (path) => !/members|invitations|registration/.test(path),
      ),
    );
    expect([workspace.members, workspace.invitations, workspace.registrationCodes]).toEqual([[], [], []]);
  });

  it("makes only the account and list requests without devices, with empty maps", async () => {
    const scripted = workspaceBackend({ devices: [] });
    const workspace = await signedIn().loadWorkspace();
    expect(scripted.requests).toHaveLength(11);
    expect([workspace.metrics, workspace.snapshots, workspace.modules, workspace.series]).toEqual([
      {},
      {},
      {},
      {},
    ]);
  });

  it("fails with NoOrganizationError after exactly two requests", async () => {
    const scripted = workspaceBackend({ organizations: [] });
    const error = await signedIn()
      .loadWorkspace()
      .catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(NoOrganizationError);
    expect(error).toMatchObject({
      name: "NoOrganizationError",
      message: "Für dieses Konto ist noch keine Organisation eingerichtet.",
    });
    expect(scripted.requests.map((r) => r.path)).toEqual(["/users/me", "/organizations"]);
  });

  it("fails as a whole when one device's snapshot request fails, after all latest samples arrived", async () => {
    const scripted = workspaceBackend({
      fail: (path) => path === "/organizations/org-1/devices/d2/telemetry/snapshots",
    });
    await expect(signedIn().loadWorkspace()).rejects.toMatchObject({ name: "ApiRequestError", status: 500 });
    expect(scripted.requests.filter((r) => r.path.endsWith("/telemetry/latest"))).toHaveLength(2);
    expect(scripted.requests.filter((r) => r.path.endsWith("/modules"))).toEqual([]);
  });
});

describe("inside the desktop shell", () => {
  afterEach(() => {
    delete window.__TESSALINE_BRIDGE__;
  });

  function shellBackend(
    answer: (start: Record<string, unknown>) => { status: number; body: string },
    failures: { store?: string; clear?: string } = {},
  ) {
    let pending: { status: number; body: string } | undefined;
    let stored: string | null = null;
    const bridge = installFakeBridge({
      "plugin:http|fetch": (args) => {
        pending = answer(args);
        return 1;
      },
      "plugin:http|fetch_send": () => ({
        status: pending!.status,
        statusText: "",
        url: "",
        headers: [],
        rid: 2,
      }),
      "plugin:http|fetch_read_body": () => ({
        data: encodeBase64(new TextEncoder().encode(pending!.body)),
        done: true,
      }),
      store_refresh_token: (args) => {
        if (failures.store !== undefined) throw failures.store;
        stored = args.token as string;
        return null;
      },
      load_refresh_token: () => stored,
      clear_refresh_token: () => {
        if (failures.clear !== undefined) throw failures.clear;
        stored = null;
        return null;
      },
    });
    return { bridge, stored: () => stored };
  }

  it("sends through the shell's HTTP service and keeps the refresh token in the native store", async () => {
    const fetchStub = vi.fn();
    vi.stubGlobal("fetch", fetchStub);
    const shell = shellBackend(() => ({ status: 200, body: JSON.stringify({ data: tokens }) }));
    const client = new ApiClient("https://api.example.test/");
    await client.login("a@example.test", "pw");
    const [start] = shell.bridge.calls;
    expect(start).toEqual([
      "plugin:http|fetch",
      {
        method: "POST",
        url: "https://api.example.test/api/v1/auth/login",
        headers: [
          ["accept", "application/json"],
          ["content-type", "application/json"],
        ],
        body: encodeBase64(
          new TextEncoder().encode(
            '{"email":"a@example.test","password":"pw","client_name":"Tessaline Control"}',
          ),
        ),
      },
    ]);
    expect(shell.stored()).toBe("refresh-1");
    expect(sessionStorage.length).toBe(0);
    expect(fetchStub).not.toHaveBeenCalled();
  });

  it("completes an account deletion the backend confirmed even when the token store cannot clear", async () => {
    const shell = shellBackend(() => ({ status: 200, body: JSON.stringify({ data: null }) }), {
      clear: "Das Sitzungstoken konnte nicht entfernt werden: Schlüsselbund gesperrt",
    });
    const client = signedIn();
    await expect(client.deleteAccount("pw", true)).resolves.toBeUndefined();
    expect(client.accessToken).toBeNull();
    expect(shell.bridge.calls.map(([command]) => command)).toContain("clear_refresh_token");
  });

  it("ends the session when the credential store refuses the refresh token, showing the store's text", async () => {
    const refusal =
      "Das Sitzungstoken konnte nicht sicher gespeichert werden: Cannot create an item in a locked collection";
    const shell = shellBackend(
      ({ url }) =>
        String(url).endsWith("/auth/login")
          ? { status: 200, body: JSON.stringify({ data: tokens }) }
          : { status: 200, body: '{"data":null}' },
      { store: refusal },
    );
    const client = new ApiClient(base);
    const error = await client.login("a@example.test", "pw").catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(refusal);
    const started = shell.bridge.calls.filter(([cmd]) => cmd === "plugin:http|fetch");
    expect(started.map(([, args]) => (args as { url: string }).url)).toEqual([
      `${base}/api/v1/auth/login`,
      `${base}/api/v1/auth/logout`,
    ]);
    expect(client.accessToken).toBeNull();
  });

  it("reports a failed answer as ApiRequestError and a failing service in German", async () => {
    shellBackend(() => ({ status: 500, body: "<html>Fehler</html>" }));
    await expect(signedIn().request("/users/me")).rejects.toMatchObject({
      name: "ApiRequestError",
      message: "Die Anfrage ist fehlgeschlagen (500).",
      status: 500,
    });
    installFakeBridge({
      "plugin:http|fetch": () => {
        throw "Couldn't connect to server";
      },
    });
    await expect(signedIn().request("/users/me")).rejects.toMatchObject({
      name: "ConnectionError",
      message: "Der Server ist nicht erreichbar. Bitte prüfen Sie die Verbindung und die Serveradresse.",
      cause: "Couldn't connect to server",
    });
  });

  it.each([
    [
      "the time limit, with the browser deployment's text for the service's limit",
      "time limit reached: no complete answer within 60000 ms",
      { name: "ConnectionError", message: "Der Server hat nicht innerhalb von 60 Sekunden geantwortet." },
    ],
    [
      "a shorter limit",
      "time limit reached: no complete answer within 2000 ms",
      { name: "ConnectionError", message: "Der Server hat nicht innerhalb von 2 Sekunden geantwortet." },
    ],
    [
      "an answer the service cannot read",
      "unreadable answer: Weird server reply: Header without colon",
      { name: "MalformedAnswerError", message: "Die Antwort des Servers konnte nicht gelesen werden." },
    ],
    [
      "a connect time-out, which is no answer out of time",
      "Timeout was reached: Connection timed out after 10001 milliseconds",
      {
        name: "ConnectionError",
        message: "Der Server ist nicht erreichbar. Bitte prüfen Sie die Verbindung und die Serveradresse.",
      },
    ],
  ])("tells %s apart from a server out of reach", async (_case, text, expected) => {
    installFakeBridge({
      "plugin:http|fetch": () => 7,
      "plugin:http|fetch_send": () => {
        throw text;
      },
    });
    await expect(signedIn().request("/users/me")).rejects.toMatchObject({ ...expected, cause: text });
  });
});
