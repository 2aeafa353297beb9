// @ts-check
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  EMAIL_VERIFICATION_TOKEN,
  INVITATION_TOKEN,
  INVITEE,
  MFA_USER,
  NO_ORGANIZATION,
  OWNER,
  PASSWORD_RESET_TOKEN,
  SUSPENDED,
  startFakeBackend,
} from "./server.mjs";
import { call, signIn } from "./test-helpers.mjs";

/** @type {import("./server.mjs").FakeBackend} */
let backend;
beforeAll(async () => {
  backend = await startFakeBackend({ accessTokenTtlSeconds: 60 });
});
afterAll(() => backend.close());
beforeEach(() => backend.reset());

describe("sign-in", () => {
  it("answers the session tokens in a data envelope", async () => {
    const answer = await call(backend, "POST", "/auth/login", {
      body: { email: OWNER.email, password: OWNER.password, client_name: "Tessaline Control" },
    });
    expect(answer.status).toBe(200);
    expect(answer.headers.get("content-type")).toMatch(/^application\/json/);
    expect(answer.json.data).toEqual({
      access_token: expect.any(String),
      refresh_token: expect.any(String),
      token_type: "bearer",
      expires_in: 60,
    });
    // The desktop token store accepts refresh tokens of 32 to 2048 bytes.
    expect(answer.json.data.refresh_token.length).toBeGreaterThanOrEqual(32);
  });

  it.each([
    [
      "a wrong password",
      { email: OWNER.email, password: "falsch" },
      401,
      "invalid_credentials",
      "E-Mail-Adresse oder Passwort ist falsch.",
    ],
    [
      "an unknown address",
      { email: "niemand@example.test", password: "x" },
      401,
      "invalid_credentials",
      "E-Mail-Adresse oder Passwort ist falsch.",
    ],
    [
      "a second factor left out",
      { email: MFA_USER.email, password: MFA_USER.password },
      401,
      "mfa_required",
      "Bitte geben Sie Ihren 2FA-Code ein.",
    ],
    [
      "a wrong second factor",
      { email: MFA_USER.email, password: MFA_USER.password, mfa_code: "000000" },
      401,
      "invalid_mfa_code",
      "Der 2FA-Code ist ungültig.",
    ],
    ["a missing password", { email: OWNER.email }, 422, "validation_error", expect.any(String)],
  ])("refuses %s with an error envelope", async (_case, body, status, code, message) => {
    const answer = await call(backend, "POST", "/auth/login", { body });
    expect(answer.status).toBe(status);
    expect(answer.json).toEqual({ error: { message, code } });
  });

  it("accepts the second factor, and a recovery code only once", async () => {
    const base = { email: MFA_USER.email, password: MFA_USER.password };
    expect(
      (await call(backend, "POST", "/auth/login", { body: { ...base, mfa_code: MFA_USER.mfaCode } })).status,
    ).toBe(200);
    const recovery = { ...base, mfa_code: MFA_USER.recoveryCode.toLowerCase() };
    expect((await call(backend, "POST", "/auth/login", { body: recovery })).status).toBe(200);
    expect((await call(backend, "POST", "/auth/login", { body: recovery })).json.error.code).toBe(
      "invalid_mfa_code",
    );
  });
});

describe("access and refresh tokens", () => {
  it("refuses a request without or with an unknown bearer token", async () => {
    expect((await call(backend, "GET", "/users/me")).json.error.code).toBe("not_authenticated");
    const unknown = await call(backend, "GET", "/users/me", { token: "nope" });
    expect(unknown.status).toBe(401);
    expect(unknown.json.error.code).toBe("token_expired");
  });

  it("expires access tokens after their lifetime", async () => {
    const { token } = await signIn(backend, OWNER);
    expect((await call(backend, "GET", "/users/me", { token })).json.data.email).toBe(OWNER.email);
    backend.advanceClock(61_000);
    const expired = await call(backend, "GET", "/users/me", { token });
    expect(expired.status).toBe(401);
    expect(expired.json.error).toEqual({
      message: "Die Sitzung ist abgelaufen. Bitte melden Sie sich erneut an.",
      code: "token_expired",
    });
  });

  it("rotates the refresh token and refuses the old one after use", async () => {
    const { token, refreshToken } = await signIn(backend, OWNER);
    backend.expireAccessTokens();
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(401);

    const renewed = await call(backend, "POST", "/auth/refresh", { body: { refresh_token: refreshToken } });
    expect(renewed.status).toBe(200);
    const next = renewed.json.data;
    expect(next.refresh_token).not.toBe(refreshToken);
    expect((await call(backend, "GET", "/users/me", { token: next.access_token })).status).toBe(200);

    const reused = await call(backend, "POST", "/auth/refresh", { body: { refresh_token: refreshToken } });
    expect(reused.status).toBe(401);
    expect(reused.json.error.code).toBe("invalid_refresh_token");
    expect(
      (await call(backend, "POST", "/auth/refresh", { body: { refresh_token: next.refresh_token } })).status,
    ).toBe(200);
  });

  it("logout revokes the refresh token and the access token of the call", async () => {
    const { token, refreshToken } = await signIn(backend, OWNER);
    expect(
      (await call(backend, "POST", "/auth/logout", { token, body: { refresh_token: refreshToken } })).json,
    ).toEqual({
      data: null,
    });
    expect(
      (await call(backend, "POST", "/auth/refresh", { body: { refresh_token: refreshToken } })).status,
    ).toBe(401);
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(401);
  });
});

describe("account flows", () => {
  it("registers an account, mails a verification token and confirms it", async () => {
    const email = "neue.person@example.test";
    const short = await call(backend, "POST", "/auth/register", {
      body: { email, password: "kurz", display_name: "Neue Person" },
    });
    expect(short.json.error.code).toBe("weak_password");
    const created = await call(backend, "POST", "/auth/register", {
      body: { email, password: "ein-langes-passwort", display_name: "Neue Person" },
    });
    expect(created.status).toBe(201);
    expect(created.json.data).toMatchObject({ email, display_name: "Neue Person", is_email_verified: false });
    const again = await call(backend, "POST", "/auth/register", {
      body: { email, password: "ein-langes-passwort", display_name: "Neue Person" },
    });
    expect(again.status).toBe(409);

    const mail = backend.outbox().find((m) => m.to === email && m.kind === "verify_email");
    expect(mail).toBeDefined();
    const verified = await call(backend, "POST", "/auth/email/verify", { body: { token: mail?.token } });
    expect(verified.json.data.is_email_verified).toBe(true);
    expect((await call(backend, "POST", "/auth/email/verify", { body: { token: mail?.token } })).status).toBe(
      400,
    );
  });

  it("confirms the seeded unverified address with the seeded token", async () => {
    const verified = await call(backend, "POST", "/auth/email/verify", {
      body: { token: EMAIL_VERIFICATION_TOKEN },
    });
    expect(verified.json.data).toMatchObject({ email: NO_ORGANIZATION.email, is_email_verified: true });
  });

  it("resets a password with a token and ends the account's sessions", async () => {
    const before = await signIn(backend, NO_ORGANIZATION);
    const reset = await call(backend, "POST", "/auth/password/reset", {
      body: { token: PASSWORD_RESET_TOKEN, new_password: "Ganz-Neues-Passwort-1" },
    });
    expect(reset.json).toEqual({ data: null });
    expect(
      (await call(backend, "POST", "/auth/refresh", { body: { refresh_token: before.refreshToken } })).status,
    ).toBe(401);
    await expect(signIn(backend, NO_ORGANIZATION)).rejects.toThrow(/401/);
    await signIn(backend, { email: NO_ORGANIZATION.email, password: "Ganz-Neues-Passwort-1" });
    const reused = await call(backend, "POST", "/auth/password/reset", {
      body: { token: PASSWORD_RESET_TOKEN, new_password: "Noch-Ein-Passwort-2" },
    });
    expect(reused.json.error.code).toBe("invalid_token");
  });

  it("answers a reset request alike for known and unknown addresses, mailing only the known", async () => {
    const known = await call(backend, "POST", "/auth/password/forgot", { body: { email: OWNER.email } });
    const unknown = await call(backend, "POST", "/auth/password/forgot", {
      body: { email: "niemand@example.test" },
    });
    expect(known.json).toEqual({ data: null });
    expect(unknown.json).toEqual({ data: null });
    expect(backend.outbox().map((m) => m.to)).toEqual([OWNER.email]);
  });

  it("accepts an invitation only for the invited address, once", async () => {
    const owner = await signIn(backend, OWNER);
    const wrong = await call(backend, "POST", "/auth/invitations/accept", {
      token: owner.token,
      body: { token: INVITATION_TOKEN },
    });
    expect(wrong.status).toBe(403);

    const invitee = await signIn(backend, INVITEE);
    expect(invitee.organizations).toEqual([]);
    const accepted = await call(backend, "POST", "/auth/invitations/accept", {
      token: invitee.token,
      body: { token: INVITATION_TOKEN },
    });
    expect(accepted.status).toBe(200);
    const orgs = await call(backend, "GET", "/organizations", { token: invitee.token });
    expect(orgs.json.data.map((/** @type {any} */ o) => [o.name, o.role_key])).toEqual([
      ["Marvento Operations", "operator"],
    ]);
    const again = await call(backend, "POST", "/auth/invitations/accept", {
      token: invitee.token,
      body: { token: INVITATION_TOKEN },
    });
    expect(again.status).toBe(404);
  });

  it("declines an invitation", async () => {
    const invitee = await signIn(backend, INVITEE);
    const declined = await call(backend, "POST", "/auth/invitations/decline", {
      token: invitee.token,
      body: { token: INVITATION_TOKEN },
    });
    expect(declined.json).toEqual({ data: null });
    expect(backend.db.invitations.find((i) => i.token === INVITATION_TOKEN)?.status).toBe("declined");
  });

  it("lists no organisation for a suspended membership or an account without one", async () => {
    expect((await signIn(backend, SUSPENDED)).organizations).toEqual([]);
    expect((await signIn(backend, NO_ORGANIZATION)).organizations).toEqual([]);
  });

  it("creates a first organisation with the account as owner", async () => {
    const { token } = await signIn(backend, NO_ORGANIZATION);
    const created = await call(backend, "POST", "/organizations", {
      token,
      body: { name: "  Müller & Söhne  " },
    });
    expect(created.status).toBe(201);
    expect(created.json.data).toMatchObject({
      name: "Müller & Söhne",
      slug: "mueller-soehne",
      role_key: "owner",
    });
    expect(created.json.data.permissions).toContain("members.read");
    const roles = await call(backend, "GET", `/organizations/${created.json.data.id}/roles`, { token });
    expect(roles.json.data.map((/** @type {any} */ r) => r.key)).toEqual([
      "owner",
      "admin",
      "operator",
      "viewer",
    ]);
  });

  it("deletes an account only with its password and the confirmation", async () => {
    const owner = await signIn(backend, OWNER);
    /** @param {object} body */
    const del = (body) => call(backend, "DELETE", "/users/me", { token: owner.token, body });
    expect(
      (await del({ password: "falsch", confirmation: "DELETE", delete_owned_organizations: true })).status,
    ).toBe(403);
    expect(
      (await del({ password: OWNER.password, confirmation: "LÖSCHEN", delete_owned_organizations: true }))
        .status,
    ).toBe(422);
    // Sole owner of organisations with further members: refused unless those are deleted too.
    expect(
      (await del({ password: OWNER.password, confirmation: "DELETE", delete_owned_organizations: false }))
        .json.error.code,
    ).toBe("owned_organizations");
    expect(
      (await del({ password: OWNER.password, confirmation: "DELETE", delete_owned_organizations: true }))
        .json,
    ).toEqual({
      data: null,
    });
    expect((await call(backend, "GET", "/users/me", { token: owner.token })).status).toBe(401);
    expect(backend.db.organizations.size).toBe(0);
  });
});
