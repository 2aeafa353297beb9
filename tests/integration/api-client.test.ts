// The API client against the fake backend over real HTTP: sign-in, workspace loading, renewal of
// expired access tokens and sign-out, as a browser session runs them (global fetch, session storage).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ApiClient } from "../../web/api/client";
import { ApiRequestError } from "../../web/api/errors";
import { loadRefreshToken, storeRefreshToken } from "../../web/api/tokenStore";
import {
  MFA_USER,
  NO_ORGANIZATION,
  OPERATOR,
  OWNER,
  SECOND_ORGANIZATION_NAME,
  startFakeBackend,
  type FakeBackend,
} from "../backend/server.mjs";

/** The tab's session storage as a browser has it; node has none. */
class MemoryStorage implements Storage {
  #items = new Map<string, string>();
  get length() {
    return this.#items.size;
  }
  clear() {
    this.#items.clear();
  }
  getItem(key: string) {
    return this.#items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.#items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.#items.delete(key);
  }
  setItem(key: string, value: string) {
    this.#items.set(key, String(value));
  }
}

if (typeof globalThis.sessionStorage === "undefined") {
  Object.defineProperty(globalThis, "sessionStorage", { value: new MemoryStorage(), configurable: true });
}

let backend: FakeBackend;
beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());
beforeEach(() => {
  backend.reset();
  sessionStorage.clear();
});

async function signedIn(account: { email: string; password: string }, mfaCode?: string) {
  const client = new ApiClient(backend.url);
  await client.login(account.email, account.password, mfaCode);
  backend.clearRequests();
  return client;
}

async function failureOf(promise: Promise<unknown>): Promise<ApiRequestError> {
  const failure = await promise.then(
    () => undefined,
    (reason: unknown) => reason,
  );
  expect(failure).toBeInstanceOf(ApiRequestError);
  return failure as ApiRequestError;
}

const refreshCalls = () => backend.requests({ method: "POST", path: "/auth/refresh" });

describe("sign-in", () => {
  it("signs in without a second factor and stores the refresh token", async () => {
    const client = new ApiClient(`${backend.url}/`);
    const result = await client.login(OWNER.email, OWNER.password);
    expect(client.accessToken).toBe(result.accessToken);
    expect(await loadRefreshToken()).toBe(result.refreshToken);
    const [login] = backend.requests({ path: "/auth/login" });
    expect(login.json).toEqual({
      email: OWNER.email,
      password: OWNER.password,
      client_name: "Tessaline Control",
    });
    expect(login.headers.authorization).toBeUndefined();
  });

  it("asks for the second factor, then signs in with the trimmed code", async () => {
    const client = new ApiClient(backend.url);
    const missing = await failureOf(client.login(MFA_USER.email, MFA_USER.password, "   "));
    expect([missing.status, missing.message, missing.code]).toEqual([
      401,
      "Bitte geben Sie Ihren 2FA-Code ein.",
      "mfa_required",
    ]);
    expect(client.accessToken).toBeNull();

    await client.login(MFA_USER.email, MFA_USER.password, ` ${MFA_USER.mfaCode} `);
    expect(client.accessToken).not.toBeNull();
    expect(
      backend.requests({ path: "/auth/login" }).map((r) => (r.json as { mfa_code?: string }).mfa_code),
    ).toEqual([undefined, MFA_USER.mfaCode]);
  });

  it("reports a wrong password with the server's message and tries no renewal", async () => {
    await storeRefreshToken("a-refresh-token-left-from-an-earlier-session");
    const failure = await failureOf(new ApiClient(backend.url).login(OWNER.email, "falsch"));
    expect(failure.name).toBe("ApiRequestError");
    expect([failure.status, failure.message, failure.code]).toEqual([
      401,
      "E-Mail-Adresse oder Passwort ist falsch.",
      "invalid_credentials",
    ]);
    expect(refreshCalls()).toEqual([]);
  });
});

describe("loading the workspace", () => {
  it("loads everything of the first organisation in 11 + 8n requests", async () => {
    const client = await signedIn(OWNER);
    const workspace = await client.loadWorkspace();
    const n = workspace.devices.length;
    expect(workspace.organization.name).toBe("Marvento Operations");
    expect(workspace.organizations).toHaveLength(2);
    expect(workspace.user.email).toBe(OWNER.email);
    expect(n).toBe(7);
    expect(backend.requests()).toHaveLength(11 + 8 * n);
    for (const list of [
      workspace.alerts,
      workspace.members,
      workspace.invitations,
      workspace.roles,
      workspace.reports,
      workspace.reportSchedules,
      workspace.remoteActions,
      workspace.registrationCodes,
    ]) {
      expect(list.length).toBeGreaterThan(0);
    }
    for (const device of workspace.devices) {
      expect(Object.keys(workspace.series[device.id]).sort()).toEqual([
        "cpu.utilization_percent",
        "memory.total_bytes",
        "memory.used_bytes",
        "network.received_bytes_total",
        "network.transmitted_bytes_total",
      ]);
      expect(workspace.modules[device.id].length).toBeGreaterThan(0);
    }
    const online = workspace.devices.find((d) => d.connection_status === "online")!;
    expect(workspace.metrics[online.id].some((s) => s.metric_key === "cpu.utilization_percent")).toBe(true);
    expect(workspace.series[online.id]["cpu.utilization_percent"].length).toBeGreaterThan(100);
    expect(refreshCalls()).toEqual([]);
  });

  it("opens the preferred organisation and skips what the role may not read", async () => {
    const owner = await signedIn(OWNER);
    const first = await owner.loadWorkspace();
    const lab = first.organizations.find((o) => o.name === SECOND_ORGANIZATION_NAME)!;
    expect((await owner.loadWorkspace(lab.id)).organization.id).toBe(lab.id);

    const operator = await signedIn(OPERATOR);
    const workspace = await operator.loadWorkspace("unbekannt");
    expect(workspace.organization.name).toBe("Marvento Operations");
    expect(workspace.registrationCodes).toEqual([]);
    expect(workspace.members.length).toBeGreaterThan(0);
    expect(backend.requests().some((r) => r.path.endsWith("/agent-registration-codes"))).toBe(false);
  });

  it("fails with NoOrganizationError after two requests for an account without organisation", async () => {
    const client = await signedIn(NO_ORGANIZATION);
    const failure = await client.loadWorkspace().catch((reason: unknown) => reason);
    expect((failure as Error).name).toBe("NoOrganizationError");
    expect(backend.requests().map((r) => r.path)).toEqual(
      expect.arrayContaining(["/users/me", "/organizations"]),
    );
    expect(backend.requests()).toHaveLength(2);
  });
});

describe("renewal", () => {
  it("renews once after a forced 401 and repeats the request with the new access token", async () => {
    const client = await signedIn(OWNER);
    const oldAccess = client.accessToken;
    const oldRefresh = await loadRefreshToken();
    backend.unauthorizedNext({ path: "/organizations" });

    const organizations = await client.listOrganizations();
    expect(organizations).toHaveLength(2);
    expect(backend.requests().map((r) => `${r.method} ${r.path} ${r.status}`)).toEqual([
      "GET /organizations 401",
      "POST /auth/refresh 200",
      "GET /organizations 200",
    ]);
    const [, refresh, repeat] = backend.requests();
    expect(refresh.json).toEqual({ refresh_token: oldRefresh });
    expect(client.accessToken).not.toBe(oldAccess);
    expect(repeat.headers.authorization).toBe(`Bearer ${client.accessToken}`);
    expect(await loadRefreshToken()).not.toBe(oldRefresh);
  });

  it("renews expired tokens of parallel requests with one refresh", async () => {
    const client = await signedIn(OWNER);
    backend.expireAccessTokens();

    const workspace = await client.loadWorkspace();
    expect(workspace.devices).toHaveLength(7);
    expect(refreshCalls()).toHaveLength(1);
    const refused = backend.requests().filter((r) => r.status === 401);
    expect(refused.map((r) => r.path).sort()).toEqual(["/organizations", "/users/me"]);
    const after = backend.requests().filter((r) => r.seq > refreshCalls()[0].seq);
    expect(after.every((r) => r.headers.authorization === `Bearer ${client.accessToken}`)).toBe(true);
  });

  it("renews a burst of parallel calls that all receive 401 with one refresh", async () => {
    const client = await signedIn(OWNER);
    const orgId = (await client.listOrganizations())[0].id;
    backend.clearRequests();
    backend.expireAccessTokens();
    const answers = await Promise.all([1, 2, 3, 4].map(() => client.listAlerts(orgId)));
    expect(answers.every((alerts) => alerts.length > 0)).toBe(true);
    expect(
      backend
        .requests({ path: `/organizations/${orgId}/alert-events` })
        .map((r) => r.status)
        .sort(),
    ).toEqual([200, 200, 200, 200, 401, 401, 401, 401]);
    expect(refreshCalls()).toHaveLength(1);
  });

  it("fails with the refresh's 401 when the refresh token was revoked, keeping the stored one", async () => {
    const client = await signedIn(OWNER);
    const stored = await loadRefreshToken();
    backend.db.refreshTokens.get(stored!)!.status = "revoked";
    backend.expireAccessTokens();
    const failure = await failureOf(client.listOrganizations());
    expect([failure.status, failure.code]).toEqual([401, "invalid_refresh_token"]);
    expect(await loadRefreshToken()).toBe(stored);
  });
});

describe("failed answers over HTTP", () => {
  it("turns an HTML 500 into the fallback message and an empty 2xx into a German failure", async () => {
    const client = await signedIn(OWNER);
    backend.serverErrorNext();
    const failure = await failureOf(client.listOrganizations());
    expect([failure.message, failure.status, "code" in failure]).toEqual([
      "Die Anfrage ist fehlgeschlagen (500).",
      500,
      false,
    ]);
    backend.emptyNext();
    await expect(client.listOrganizations()).rejects.toMatchObject({
      name: "MalformedAnswerError",
      message: "Der Server hat eine leere Antwort gesendet.",
    });
  });

  it("downloads a report's PDF bytes", async () => {
    const client = await signedIn(OWNER);
    const workspace = await client.loadWorkspace();
    const report = workspace.reports.find((r) => r.status === "completed")!;
    const bytes = await client.downloadReport(workspace.organization.id, report.id);
    expect(new TextDecoder().decode(bytes.subarray(0, 5))).toBe("%PDF-");
    expect(bytes.length).toBe(report.file_size);
  });
});

describe("sign-out", () => {
  it("revokes the stored refresh token at the backend and forgets both tokens", async () => {
    const client = await signedIn(OWNER);
    const stored = await loadRefreshToken();
    await client.logout();
    const [logout] = backend.requests({ path: "/auth/logout" });
    expect(logout.json).toEqual({ refresh_token: stored });
    expect(logout.status).toBe(200);
    expect(client.accessToken).toBeNull();
    expect(await loadRefreshToken()).toBeNull();
    const reuse = await fetch(`${backend.url}/api/v1/auth/refresh`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refresh_token: stored }),
    });
    expect(reuse.status).toBe(401);
  });

  it("signs out after renewing an expired access token, sending the newest refresh token", async () => {
    const client = await signedIn(OWNER);
    backend.expireAccessTokens();
    await client.logout();
    const [first, refresh, repeat] = backend.requests();
    expect([first.path, first.status, refresh.path, repeat.path, repeat.status]).toEqual([
      "/auth/logout",
      401,
      "/auth/refresh",
      "/auth/logout",
      200,
    ]);
    expect((repeat.json as { refresh_token: string }).refresh_token).not.toBe(
      (first.json as { refresh_token: string }).refresh_token,
    );
    expect(await loadRefreshToken()).toBeNull();
  });
});
