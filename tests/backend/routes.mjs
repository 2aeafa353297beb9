// @ts-check
// The REST interface of the fake backend below /api/v1: sessions, accounts, organisations and everything
// the client loads and changes inside one. Handlers work on the in-memory state and either return the
// `data` of a success answer or throw ApiError, which the server turns into an error envelope.

import { randomBytes, randomUUID } from "node:crypto";
import {
  invitationRecord,
  membershipRecord,
  organizationRecord,
  registrationCodeRecord,
  remoteActionRecord,
  reportRecord,
  scheduleRecord,
  userRecord,
} from "./records.mjs";
import { latestSamples, seriesMetricKeys, seriesPoints } from "./telemetry.mjs";
import { attachReportFile, rolePermissions, snapshotModule, systemRoles } from "./seed.mjs";

/**
 * @typedef {import("./seed.mjs").Db} Db
 * @typedef {import("./seed.mjs").Row} Row
 * @typedef {object} Context
 * @property {Db} db
 * @property {number} now milliseconds since the epoch, on the server's (adjustable) clock
 * @property {number} accessTokenTtlMs
 * @property {Record<string, string>} params decoded path segments
 * @property {URLSearchParams} query
 * @property {any} body the parsed JSON body; undefined without one
 * @property {Row | null} user the signed-in account; null on anonymous routes
 * @property {string | null} accessToken the bearer token of the request
 * @property {(mail: import("./seed.mjs").Mail) => void} send records an e-mail in the outbox
 * @typedef {{ status?: number, data?: unknown, raw?: { body: Buffer, headers: Record<string, string> } }} Outcome
 * @typedef {(ctx: Context) => Outcome} Handler
 * @typedef {{ method: string, pattern: string[], anonymous: boolean, handler: Handler }} Route
 */

export class ApiError extends Error {
  /** @param {number} status @param {string} message @param {string} code */
  constructor(status, message, code) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

const messages = Object.freeze({
  invalidCredentials: "E-Mail-Adresse oder Passwort ist falsch.",
  mfaRequired: "Bitte geben Sie Ihren 2FA-Code ein.",
  mfaInvalid: "Der 2FA-Code ist ungültig.",
  notAuthenticated: "Bitte melden Sie sich an.",
  sessionExpired: "Die Sitzung ist abgelaufen. Bitte melden Sie sich erneut an.",
  forbidden: "Dafür fehlt Ihnen die Berechtigung.",
  organizationNotFound: "Organisation nicht gefunden.",
  notFound: "Nicht gefunden.",
});
export { messages };

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

// ---------------------------------------------------------------------------------------------------
// Small helpers

/** @param {number} t */
const iso = (t) => new Date(t).toISOString();

/** @param {string} message @param {string} [code] */
const invalid = (message, code = "validation_error") => new ApiError(422, message, code);

/** @param {string} [message] */
const notFound = (message = messages.notFound) => new ApiError(404, message, "not_found");

/** @param {string} message @param {string} code */
const conflict = (message, code) => new ApiError(409, message, code);

/**
 * The request body as an object; a request without body counts as an empty object.
 * @param {Context} ctx
 * @returns {Row}
 */
function bodyObject(ctx) {
  if (ctx.body === undefined) return {};
  if (ctx.body === null || typeof ctx.body !== "object" || Array.isArray(ctx.body)) {
    throw invalid("Der Inhalt der Anfrage muss ein JSON-Objekt sein.");
  }
  return ctx.body;
}

/**
 * A required text member, trimmed, with a length range.
 * @param {Row} body @param {string} name @param {string} message @param {{ min?: number, max?: number }} [range]
 */
function text(body, name, message, { min = 1, max = 500 } = {}) {
  const value = body[name];
  if (typeof value !== "string") throw invalid(message);
  const trimmed = value.trim();
  if (trimmed.length < min || trimmed.length > max) throw invalid(message);
  return trimmed;
}

/** @param {string} value */
const isEmail = (value) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(value);

/** @param {Row} body @param {string} [name] */
function email(body, name = "email") {
  const value = text(body, name, "Bitte geben Sie eine gültige E-Mail-Adresse ein.", {
    max: 254,
  }).toLowerCase();
  if (!isEmail(value)) throw invalid("Bitte geben Sie eine gültige E-Mail-Adresse ein.");
  return value;
}

/** @param {Row} body @param {string} name */
function newPassword(body, name) {
  const value = body[name];
  if (typeof value !== "string" || value.length < 12) {
    throw invalid("Das Passwort muss mindestens 12 Zeichen lang sein.", "weak_password");
  }
  return value;
}

/** @param {Row} body @param {string} name */
function isoTime(body, name) {
  const value = body[name];
  const t = typeof value === "string" ? Date.parse(value) : NaN;
  if (!Number.isFinite(t)) throw invalid(`Das Feld ${name} muss eine Zeitangabe sein.`);
  return t;
}

/** A random token of `bytes` bytes, URL-safe. @param {number} [bytes] */
export const token = (bytes = 32) => randomBytes(bytes).toString("base64url");

/** @param {URLSearchParams} query @param {number} fallback @param {number} max */
function limitOf(query, fallback, max) {
  const raw = query.get("limit");
  if (raw === null) return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 1 || n > max) throw invalid(`limit muss zwischen 1 und ${max} liegen.`);
  return n;
}

/** @param {Row} row @param {string[]} hidden */
function without(row, hidden) {
  const copy = { ...row };
  for (const key of hidden) delete copy[key];
  return structuredClone(copy);
}

// ---------------------------------------------------------------------------------------------------
// Views: the records as the client receives them

/** @param {Row} u */
export const userView = (u) => ({
  id: u.id,
  email: u.email,
  display_name: u.display_name,
  is_active: u.is_active,
  is_email_verified: u.is_email_verified,
  created_at: u.created_at,
});

/** @param {Db} db @param {string} roleId */
const roleById = (db, roleId) => /** @type {Row} */ (db.roles.find((r) => r.id === roleId));

/** @param {Db} db @param {Row} org @param {Row} membership @returns {Row} */
function organizationView(db, org, membership) {
  const role = roleById(db, membership.role_id);
  return { ...org, role_key: role.key, role_name: role.name, permissions: [...role.permissions] };
}

/** @param {Db} db @param {Row} m */
function memberView(db, m) {
  const u = /** @type {Row} */ (db.users.get(m.user_id));
  const role = roleById(db, m.role_id);
  return {
    id: m.id,
    organization_id: m.organization_id,
    user_id: m.user_id,
    email: u.email,
    display_name: u.display_name,
    role_id: m.role_id,
    role_key: role.key,
    role_name: role.name,
    status: m.status,
    created_at: m.created_at,
  };
}

/** @param {Db} db @param {Row} i */
function invitationView(db, i) {
  const role = roleById(db, i.role_id);
  return { ...without(i, ["token"]), role_key: role.key, role_name: role.name };
}

/** @param {Db} db @param {Row} d @param {number} now */
function deviceView(db, d, now) {
  const state = db.deviceState.get(d.id);
  const view = structuredClone(d);
  if (state && state.onlineLagSeconds !== null) view.last_seen_at = iso(now - state.onlineLagSeconds * 1000);
  return view;
}

/** The time of a device's last contact, or null. @param {Db} db @param {Row} d @param {number} now */
function lastContact(db, d, now) {
  const seen = deviceView(db, d, now).last_seen_at;
  return seen === null ? null : Date.parse(seen);
}

/** @param {Row} c */
const registrationCodeView = (c) => without(c, ["code", "organization_id"]);

// ---------------------------------------------------------------------------------------------------
// Sessions and access checks

/** @param {Context} ctx @param {Row} u */
function issueSession(ctx, u) {
  const access = token(24);
  const refresh = token(48);
  ctx.db.accessTokens.set(access, { userId: u.id, expiresAt: ctx.now + ctx.accessTokenTtlMs });
  ctx.db.refreshTokens.set(refresh, { userId: u.id, status: "active" });
  return {
    access_token: access,
    refresh_token: refresh,
    token_type: "bearer",
    expires_in: Math.round(ctx.accessTokenTtlMs / 1000),
  };
}

/** @param {Db} db @param {string} userId */
function revokeSessions(db, userId) {
  for (const [key, grant] of db.accessTokens) if (grant.userId === userId) db.accessTokens.delete(key);
  for (const grant of db.refreshTokens.values()) if (grant.userId === userId) grant.status = "revoked";
}

/**
 * The account behind a bearer header, or an ApiError with status 401.
 * @param {Db} db @param {string | undefined} header @param {number} now
 */
export function authenticate(db, header, now) {
  const match = /^Bearer (\S+)$/.exec(header ?? "");
  if (!match) throw new ApiError(401, messages.notAuthenticated, "not_authenticated");
  const grant = db.accessTokens.get(match[1]);
  if (!grant || grant.expiresAt <= now) throw new ApiError(401, messages.sessionExpired, "token_expired");
  const u = db.users.get(grant.userId);
  if (!u || !u.is_active) throw new ApiError(401, messages.sessionExpired, "token_expired");
  return { user: u, accessToken: match[1] };
}

/**
 * The signed-in account's active membership in the organisation of the path, checked for a permission.
 * @param {Context} ctx @param {string} [permission]
 */
function access(ctx, permission) {
  const user = /** @type {Row} */ (ctx.user);
  const org = ctx.db.organizations.get(ctx.params.org);
  const membership = ctx.db.members.find(
    (m) => m.organization_id === ctx.params.org && m.user_id === user.id,
  );
  if (!org || !membership) throw new ApiError(404, messages.organizationNotFound, "organization_not_found");
  if (membership.status !== "active") {
    throw new ApiError(
      403,
      "Ihre Mitgliedschaft in dieser Organisation ist gesperrt.",
      "membership_suspended",
    );
  }
  const role = roleById(ctx.db, membership.role_id);
  if (permission && !role.permissions.includes(permission)) {
    throw new ApiError(403, messages.forbidden, "forbidden");
  }
  return { org, membership, role, user };
}

/** @param {Context} ctx */
function deviceOf(ctx) {
  const d = ctx.db.devices.find((x) => x.id === ctx.params.device && x.organization_id === ctx.params.org);
  if (!d) throw notFound("Gerät nicht gefunden.");
  return d;
}

/** Pending actions past their expiry become `expired`. @param {Db} db @param {number} now */
export function expireStale(db, now) {
  for (const a of db.remoteActions) {
    if ((a.status === "pending_approval" || a.status === "queued") && Date.parse(a.expires_at) <= now) {
      a.status = "expired";
      a.updated_at = iso(now);
    }
  }
  for (const c of db.registrationCodes) {
    if (c.status === "pending" && Date.parse(c.expires_at) <= now) c.status = "expired";
  }
  for (const i of db.invitations) {
    if (i.status === "pending" && Date.parse(i.expires_at) <= now) i.status = "expired";
  }
}

/** @param {string} name */
function slugify(name) {
  const base = name
    .toLowerCase()
    .replace(/ä/g, "ae")
    .replace(/ö/g, "oe")
    .replace(/ü/g, "ue")
    .replace(/ß/g, "ss")
    .normalize("NFKD")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 60);
  return base || "organisation";
}

// ---------------------------------------------------------------------------------------------------
// Handlers

/** @type {Record<string, Handler>} */
const auth = {
  login(ctx) {
    const body = bodyObject(ctx);
    if (typeof body.email !== "string" || typeof body.password !== "string") {
      throw invalid("Bitte geben Sie E-Mail-Adresse und Passwort ein.");
    }
    const address = body.email.trim().toLowerCase();
    const u = [...ctx.db.users.values()].find((x) => x.email === address);
    if (!u || !u.is_active || u.password !== body.password) {
      throw new ApiError(401, messages.invalidCredentials, "invalid_credentials");
    }
    if (u.mfa) {
      const code = typeof body.mfa_code === "string" ? body.mfa_code.trim().toUpperCase() : "";
      if (!code) throw new ApiError(401, messages.mfaRequired, "mfa_required");
      const recovery = u.mfa.recoveryCodes.indexOf(code);
      if (code !== u.mfa.code && recovery < 0)
        throw new ApiError(401, messages.mfaInvalid, "invalid_mfa_code");
      if (recovery >= 0) u.mfa.recoveryCodes.splice(recovery, 1);
    }
    return { data: issueSession(ctx, u) };
  },

  refresh(ctx) {
    const body = bodyObject(ctx);
    const grant =
      typeof body.refresh_token === "string" ? ctx.db.refreshTokens.get(body.refresh_token) : undefined;
    const u = grant && ctx.db.users.get(grant.userId);
    if (!grant || grant.status !== "active" || !u || !u.is_active) {
      throw new ApiError(401, messages.sessionExpired, "invalid_refresh_token");
    }
    grant.status = "used";
    return { data: issueSession(ctx, u) };
  },

  logout(ctx) {
    const body = bodyObject(ctx);
    const user = /** @type {Row} */ (ctx.user);
    if (typeof body.refresh_token === "string") {
      const grant = ctx.db.refreshTokens.get(body.refresh_token);
      if (grant && grant.userId === user.id) grant.status = "revoked";
    }
    if (ctx.accessToken) ctx.db.accessTokens.delete(ctx.accessToken);
    return { data: null };
  },

  register(ctx) {
    const body = bodyObject(ctx);
    const address = email(body);
    const password = newPassword(body, "password");
    const name = text(body, "display_name", "Bitte geben Sie einen Namen mit mindestens 2 Zeichen ein.", {
      min: 2,
      max: 120,
    });
    if ([...ctx.db.users.values()].some((x) => x.email === address)) {
      throw conflict("Für diese E-Mail-Adresse besteht bereits ein Konto.", "email_taken");
    }
    const u = userRecord({
      id: randomUUID(),
      email: address,
      display_name: name,
      created_at: iso(ctx.now),
      password,
    });
    ctx.db.users.set(u.id, u);
    mailToken(ctx, u, "verify_email", 7 * DAY);
    return { status: 201, data: userView(u) };
  },

  forgotPassword(ctx) {
    const body = bodyObject(ctx);
    const address = email(body);
    const u = [...ctx.db.users.values()].find((x) => x.email === address && x.is_active);
    // The same answer whether or not the address has an account.
    if (u) mailToken(ctx, u, "password_reset", HOUR);
    return { data: null };
  },

  resetPassword(ctx) {
    const body = bodyObject(ctx);
    const grant = usableMailToken(
      ctx,
      body.token,
      "password_reset",
      "Der Link zum Zurücksetzen ist ungültig oder abgelaufen.",
    );
    const password = newPassword(body, "new_password");
    const u = /** @type {Row} */ (ctx.db.users.get(grant.userId));
    grant.used = true;
    u.password = password;
    revokeSessions(ctx.db, u.id);
    return { data: null };
  },

  verifyEmail(ctx) {
    const body = bodyObject(ctx);
    const grant = usableMailToken(
      ctx,
      body.token,
      "verify_email",
      "Der Bestätigungslink ist ungültig oder abgelaufen.",
    );
    const u = /** @type {Row} */ (ctx.db.users.get(grant.userId));
    grant.used = true;
    u.is_email_verified = true;
    return { data: userView(u) };
  },

  resendVerification(ctx) {
    const body = bodyObject(ctx);
    const address = email(body);
    const u = [...ctx.db.users.values()].find((x) => x.email === address && x.is_active);
    if (u && !u.is_email_verified) mailToken(ctx, u, "verify_email", 7 * DAY);
    return { data: null };
  },

  acceptInvitation(ctx) {
    const { invitation, user } = invitationForUser(ctx);
    const existing = ctx.db.members.find(
      (m) => m.organization_id === invitation.organization_id && m.user_id === user.id,
    );
    if (existing) throw conflict("Sie sind bereits Mitglied dieser Organisation.", "already_member");
    const membership = membershipRecord({
      id: randomUUID(),
      organization_id: invitation.organization_id,
      user_id: user.id,
      role_id: invitation.role_id,
      created_at: iso(ctx.now),
    });
    ctx.db.members.push(membership);
    invitation.status = "accepted";
    const org = /** @type {Row} */ (ctx.db.organizations.get(invitation.organization_id));
    return { data: organizationView(ctx.db, org, membership) };
  },

  declineInvitation(ctx) {
    const { invitation } = invitationForUser(ctx);
    invitation.status = "declined";
    return { data: null };
  },
};

/** @param {Context} ctx @param {Row} u @param {"verify_email" | "password_reset"} kind @param {number} lifetime */
function mailToken(ctx, u, kind, lifetime) {
  const value = token(32);
  ctx.db.mailTokens.set(value, { userId: u.id, kind, expiresAt: ctx.now + lifetime, used: false });
  ctx.send({ kind, to: u.email, token: value, sentAt: iso(ctx.now) });
}

/** @param {Context} ctx @param {unknown} value @param {string} kind @param {string} message */
function usableMailToken(ctx, value, kind, message) {
  const grant = typeof value === "string" ? ctx.db.mailTokens.get(value) : undefined;
  if (!grant || grant.kind !== kind || grant.used || grant.expiresAt <= ctx.now) {
    throw new ApiError(400, message, "invalid_token");
  }
  return grant;
}

/** The pending invitation of the body's token, addressed to the signed-in account. @param {Context} ctx */
function invitationForUser(ctx) {
  const body = bodyObject(ctx);
  const user = /** @type {Row} */ (ctx.user);
  const invitation = ctx.db.invitations.find((i) => typeof body.token === "string" && i.token === body.token);
  if (!invitation || invitation.status !== "pending") {
    throw new ApiError(404, "Die Einladung ist ungültig oder abgelaufen.", "invitation_not_found");
  }
  if (invitation.email !== user.email) {
    throw new ApiError(
      403,
      "Diese Einladung gilt für eine andere E-Mail-Adresse.",
      "invitation_email_mismatch",
    );
  }
  return { invitation, user };
}

/** @type {Record<string, Handler>} */
const account = {
  me(ctx) {
    return { data: userView(/** @type {Row} */ (ctx.user)) };
  },

  delete(ctx) {
    const body = bodyObject(ctx);
    const user = /** @type {Row} */ (ctx.user);
    if (typeof body.password !== "string" || body.password !== user.password) {
      throw new ApiError(403, "Das Passwort ist nicht korrekt.", "invalid_password");
    }
    if (body.confirmation !== "DELETE") throw invalid("Bitte bestätigen Sie die Löschung mit DELETE.");
    if (typeof body.delete_owned_organizations !== "boolean") {
      throw invalid("delete_owned_organizations muss true oder false sein.");
    }
    const db = ctx.db;
    const owned = db.members
      .filter((m) => m.user_id === user.id && roleById(db, m.role_id).key === "owner")
      .map((m) => m.organization_id)
      .filter(
        (orgId) =>
          !db.members.some(
            (m) =>
              m.organization_id === orgId && m.user_id !== user.id && roleById(db, m.role_id).key === "owner",
          ),
      );
    const shared = owned.filter((orgId) =>
      db.members.some((m) => m.organization_id === orgId && m.user_id !== user.id),
    );
    if (shared.length > 0 && !body.delete_owned_organizations) {
      throw conflict(
        "Sie sind alleiniger Inhaber einer Organisation mit weiteren Mitgliedern. Übertragen oder löschen Sie sie zuerst.",
        "owned_organizations",
      );
    }
    if (body.delete_owned_organizations) for (const orgId of owned) deleteOrganization(db, orgId);
    db.members = db.members.filter((m) => m.user_id !== user.id);
    revokeSessions(db, user.id);
    db.users.delete(user.id);
    return { data: null };
  },
};

/** @param {Db} db @param {string} orgId */
function deleteOrganization(db, orgId) {
  const deviceIds = new Set(db.devices.filter((d) => d.organization_id === orgId).map((d) => d.id));
  db.organizations.delete(orgId);
  /** @param {Row} r */
  const keep = (r) => r.organization_id !== orgId;
  db.roles = db.roles.filter(keep);
  db.members = db.members.filter(keep);
  db.invitations = db.invitations.filter(keep);
  db.devices = db.devices.filter(keep);
  db.alerts = db.alerts.filter(keep);
  db.reports = db.reports.filter(keep);
  db.schedules = db.schedules.filter(keep);
  db.remoteActions = db.remoteActions.filter(keep);
  db.registrationCodes = db.registrationCodes.filter(keep);
  for (const id of deviceIds) {
    db.deviceState.delete(id);
    db.snapshots.delete(id);
    db.modules.delete(id);
  }
}

/** @type {Record<string, Handler>} */
const organizations = {
  list(ctx) {
    const user = /** @type {Row} */ (ctx.user);
    const data = ctx.db.members
      .filter((m) => m.user_id === user.id && m.status === "active")
      .map((m) =>
        organizationView(ctx.db, /** @type {Row} */ (ctx.db.organizations.get(m.organization_id)), m),
      )
      .sort((a, b) => Date.parse(a.created_at) - Date.parse(b.created_at));
    return { data };
  },

  create(ctx) {
    const body = bodyObject(ctx);
    const user = /** @type {Row} */ (ctx.user);
    const name = text(body, "name", "Der Name der Organisation muss 2 bis 120 Zeichen lang sein.", {
      min: 2,
      max: 120,
    });
    const base = slugify(name);
    let slug = base;
    for (let n = 2; [...ctx.db.organizations.values()].some((o) => o.slug === slug); n += 1)
      slug = `${base}-${n}`;
    const org = organizationRecord({ id: randomUUID(), name, slug, created_at: iso(ctx.now) });
    ctx.db.organizations.set(org.id, org);
    ctx.db.roles.push(...systemRoles(org.id, () => randomUUID()));
    const ownerRole = /** @type {Row} */ (
      ctx.db.roles.find((r) => r.organization_id === org.id && r.key === "owner")
    );
    const membership = membershipRecord({
      id: randomUUID(),
      organization_id: org.id,
      user_id: user.id,
      role_id: ownerRole.id,
      created_at: iso(ctx.now),
    });
    ctx.db.members.push(membership);
    return { status: 201, data: organizationView(ctx.db, org, membership) };
  },

  update(ctx) {
    const { org, membership } = access(ctx, "organization.update");
    const body = bodyObject(ctx);
    org.name = text(body, "name", "Der Name der Organisation muss 2 bis 120 Zeichen lang sein.", {
      min: 2,
      max: 120,
    });
    return { data: organizationView(ctx.db, org, membership) };
  },

  leave(ctx) {
    const { org, membership, role } = access(ctx);
    const owners = ctx.db.members.filter(
      (m) => m.organization_id === org.id && roleById(ctx.db, m.role_id).key === "owner",
    );
    if (role.key === "owner" && owners.length === 1) {
      throw conflict("Als einziger Inhaber können Sie die Organisation nicht verlassen.", "last_owner");
    }
    ctx.db.members = ctx.db.members.filter((m) => m !== membership);
    return { data: null };
  },

  roles(ctx) {
    const { org } = access(ctx);
    return { data: ctx.db.roles.filter((r) => r.organization_id === org.id).map((r) => structuredClone(r)) };
  },
};

/** @type {Record<string, Handler>} */
const members = {
  list(ctx) {
    const { org } = access(ctx, "members.read");
    return {
      data: ctx.db.members.filter((m) => m.organization_id === org.id).map((m) => memberView(ctx.db, m)),
    };
  },

  update(ctx) {
    const { org, role: ownRole, user } = access(ctx);
    const body = bodyObject(ctx);
    const target = ctx.db.members.find((m) => m.id === ctx.params.id && m.organization_id === org.id);
    if (!target) throw notFound("Mitglied nicht gefunden.");
    if (roleById(ctx.db, target.role_id).key === "owner") {
      throw new ApiError(
        403,
        "Die Mitgliedschaft des Inhabers kann nicht geändert werden.",
        "owner_protected",
      );
    }
    if (target.user_id === user.id) {
      throw new ApiError(403, "Sie können Ihre eigene Mitgliedschaft nicht ändern.", "self_update");
    }
    const roleId = body.role_id ?? target.role_id;
    const status = body.status ?? target.status;
    const newRole = ctx.db.roles.find((r) => r.id === roleId && r.organization_id === org.id);
    if (!newRole) throw invalid("Unbekannte Rolle.");
    if (newRole.key === "owner") throw invalid("Die Inhaberrolle kann nicht vergeben werden.");
    if (status !== "active" && status !== "suspended") throw invalid("Unbekannter Status.");
    if (roleId !== target.role_id && !ownRole.permissions.includes("members.roles.update")) {
      throw new ApiError(403, messages.forbidden, "forbidden");
    }
    if (status !== target.status && !ownRole.permissions.includes("members.remove")) {
      throw new ApiError(403, messages.forbidden, "forbidden");
    }
    target.role_id = roleId;
    target.status = status;
    return { data: memberView(ctx.db, target) };
  },

  remove(ctx) {
    const { org, user } = access(ctx, "members.remove");
    const target = ctx.db.members.find((m) => m.id === ctx.params.id && m.organization_id === org.id);
    if (!target) throw notFound("Mitglied nicht gefunden.");
    if (roleById(ctx.db, target.role_id).key === "owner") {
      throw new ApiError(403, "Der Inhaber kann nicht entfernt werden.", "owner_protected");
    }
    if (target.user_id === user.id)
      throw new ApiError(403, "Sie können sich nicht selbst entfernen.", "self_update");
    ctx.db.members = ctx.db.members.filter((m) => m !== target);
    return { data: null };
  },
};

/** @type {Record<string, Handler>} */
const invitations = {
  list(ctx) {
    const { org } = access(ctx, "members.read");
    return {
      data: ctx.db.invitations
        .filter((i) => i.organization_id === org.id && i.status === "pending")
        .map((i) => invitationView(ctx.db, i)),
    };
  },

  create(ctx) {
    const { org, user } = access(ctx, "members.invite");
    const body = bodyObject(ctx);
    const address = email(body);
    const role = ctx.db.roles.find((r) => r.id === body.role_id && r.organization_id === org.id);
    if (!role) throw invalid("Unbekannte Rolle.");
    if (role.key === "owner") throw invalid("Die Inhaberrolle kann nicht vergeben werden.");
    const memberEmails = ctx.db.members
      .filter((m) => m.organization_id === org.id)
      .map((m) => /** @type {Row} */ (ctx.db.users.get(m.user_id)).email);
    if (memberEmails.includes(address))
      throw conflict("Diese Person ist bereits Mitglied.", "already_member");
    if (
      ctx.db.invitations.some(
        (i) => i.organization_id === org.id && i.email === address && i.status === "pending",
      )
    ) {
      throw conflict("Für diese E-Mail-Adresse besteht bereits eine offene Einladung.", "invitation_exists");
    }
    const invitation = invitationRecord({
      id: randomUUID(),
      organization_id: org.id,
      email: address,
      role_id: role.id,
      invited_by_user_id: user.id,
      expires_at: iso(ctx.now + 7 * DAY),
      created_at: iso(ctx.now),
      token: token(32),
    });
    ctx.db.invitations.unshift(invitation);
    ctx.send({ kind: "invitation", to: address, token: invitation.token, sentAt: iso(ctx.now) });
    return { status: 201, data: invitationView(ctx.db, invitation) };
  },

  revoke(ctx) {
    const { org } = access(ctx, "members.invite");
    const invitation = ctx.db.invitations.find((i) => i.id === ctx.params.id && i.organization_id === org.id);
    if (!invitation) throw notFound("Einladung nicht gefunden.");
    if (invitation.status !== "pending")
      throw conflict("Die Einladung ist nicht mehr offen.", "invitation_closed");
    invitation.status = "revoked";
    return { data: null };
  },
};

/** @type {Record<string, Handler>} */
const devices = {
  list(ctx) {
    const { org } = access(ctx, "devices.read");
    return {
      data: ctx.db.devices
        .filter((d) => d.organization_id === org.id)
        .map((d) => deviceView(ctx.db, d, ctx.now)),
    };
  },

  latest(ctx) {
    access(ctx, "devices.read");
    const d = deviceOf(ctx);
    const state = ctx.db.deviceState.get(d.id);
    const seen = lastContact(ctx.db, d, ctx.now);
    return { data: state && seen !== null ? latestSamples(state.profile, seen) : [] };
  },

  series(ctx) {
    access(ctx, "devices.read");
    const d = deviceOf(ctx);
    const key = ctx.query.get("metric_key");
    if (!key) throw invalid("metric_key fehlt.");
    const from = Date.parse(ctx.query.get("starts_at") ?? "");
    const to = Date.parse(ctx.query.get("ends_at") ?? "");
    if (!Number.isFinite(from) || !Number.isFinite(to) || from > to) {
      throw invalid("starts_at und ends_at müssen einen Zeitraum angeben.");
    }
    const resolution = ctx.query.get("resolution") ?? "raw";
    if (resolution !== "raw") throw invalid("Nur die Auflösung raw wird unterstützt.");
    const limit = limitOf(ctx.query, 1000, 10_000);
    const state = ctx.db.deviceState.get(d.id);
    const seen = lastContact(ctx.db, d, ctx.now);
    const points =
      state && seen !== null && seriesMetricKeys.includes(key)
        ? seriesPoints(state.profile, key, {
            from: Math.max(from, Date.parse(d.created_at)),
            to: Math.min(to, seen),
            limit,
          })
        : [];
    return { data: { device_id: d.id, metric_key: key, resolution, points } };
  },

  snapshots(ctx) {
    access(ctx, "devices.read");
    const d = deviceOf(ctx);
    const enabled = new Set((ctx.db.modules.get(d.id) ?? []).filter((m) => m.is_enabled).map((m) => m.key));
    const data = (ctx.db.snapshots.get(d.id) ?? []).filter((s) =>
      enabled.has(/** @type {Record<string, string>} */ (snapshotModule)[s.category]),
    );
    return { data: structuredClone(data) };
  },

  modules(ctx) {
    access(ctx, "devices.read");
    const d = deviceOf(ctx);
    return { data: structuredClone(ctx.db.modules.get(d.id) ?? []) };
  },

  updateModule(ctx) {
    access(ctx, "devices.manage");
    const d = deviceOf(ctx);
    const body = bodyObject(ctx);
    const mod = (ctx.db.modules.get(d.id) ?? []).find((m) => m.key === ctx.params.key);
    if (!mod) throw notFound("Modul nicht gefunden.");
    if (typeof body.is_enabled !== "boolean") throw invalid("is_enabled muss true oder false sein.");
    if (
      body.settings !== undefined &&
      (typeof body.settings !== "object" || body.settings === null || Array.isArray(body.settings))
    ) {
      throw invalid("settings muss ein Objekt sein.");
    }
    mod.is_enabled = body.is_enabled;
    if (body.settings !== undefined) mod.settings = structuredClone(body.settings);
    return { data: structuredClone(mod) };
  },
};

/** @type {Record<string, Handler>} */
const alerts = {
  list(ctx) {
    const { org } = access(ctx, "alerts.read");
    const limit = limitOf(ctx.query, 100, 500);
    const data = ctx.db.alerts
      .filter((a) => a.organization_id === org.id)
      .sort((a, b) => Date.parse(b.last_triggered_at) - Date.parse(a.last_triggered_at))
      .slice(0, limit)
      .map((a) => structuredClone(a));
    return { data };
  },

  acknowledge(ctx) {
    const { org, user } = access(ctx, "alerts.manage");
    const body = bodyObject(ctx);
    const a = ctx.db.alerts.find((x) => x.id === ctx.params.id && x.organization_id === org.id);
    if (!a) throw notFound("Ereignis nicht gefunden.");
    if (a.status === "acknowledged")
      throw conflict("Das Ereignis ist bereits bestätigt.", "already_acknowledged");
    if (a.status !== "open")
      throw conflict("Nur offene Ereignisse können bestätigt werden.", "alert_not_open");
    a.status = "acknowledged";
    a.acknowledged_at = iso(ctx.now);
    a.acknowledged_by_user_id = user.id;
    a.acknowledgment_note = typeof body.note === "string" ? body.note.slice(0, 500) : null;
    return { data: structuredClone(a) };
  },
};

const actionRisks = /** @type {Record<string, string>} */ ({
  "diagnostics.collect": "low",
  "configuration.refresh": "low",
  "service.restart": "elevated",
  "process.terminate": "critical",
  "agent.restart": "elevated",
});

/** @type {Record<string, Handler>} */
const remoteActions = {
  list(ctx) {
    const { org } = access(ctx, "remote_actions.read");
    const limit = limitOf(ctx.query, 100, 500);
    return {
      data: ctx.db.remoteActions
        .filter((a) => a.organization_id === org.id)
        .slice(0, limit)
        .map((a) => structuredClone(a)),
    };
  },

  create(ctx) {
    const { org, user } = access(ctx, "remote_actions.execute");
    const d = deviceOf(ctx);
    const body = bodyObject(ctx);
    const type = body.action_type;
    const risk = typeof type === "string" ? actionRisks[type] : undefined;
    if (!risk) throw invalid("Unbekannte Aktion.");
    const params = body.parameters ?? {};
    if (typeof params !== "object" || params === null || Array.isArray(params))
      throw invalid("parameters muss ein Objekt sein.");
    if (
      type === "service.restart" &&
      (typeof params.service_name !== "string" || !params.service_name.trim())
    ) {
      throw invalid("Bitte geben Sie den Namen des Dienstes an.");
    }
    if (type === "process.terminate") {
      if (!Number.isInteger(params.pid) || params.pid < 1)
        throw invalid("Bitte geben Sie eine gültige Prozesskennung an.");
      if (params.signal !== "TERM" && params.signal !== "KILL")
        throw invalid("Das Signal muss TERM oder KILL sein.");
    }
    const reason = text(body, "reason", "Bitte geben Sie einen Grund an.", { min: 3, max: 500 });
    const needsConfirmation = risk !== "low";
    if (needsConfirmation && body.confirmation !== "CONFIRM") {
      throw invalid("Diese Aktion muss mit CONFIRM bestätigt werden.", "confirmation_required");
    }
    const action = remoteActionRecord({
      id: randomUUID(),
      organization_id: org.id,
      device_id: d.id,
      requested_by_user_id: user.id,
      action_type: type,
      risk_level: risk,
      status: needsConfirmation ? "pending_approval" : "queued",
      parameters: structuredClone(params),
      reason,
      confirmation_received: body.confirmation === "CONFIRM",
      expires_at: iso(ctx.now + (needsConfirmation ? DAY : HOUR)),
      created_at: iso(ctx.now),
    });
    ctx.db.remoteActions.unshift(action);
    return { status: 201, data: structuredClone(action) };
  },

  approve(ctx) {
    const { org, user } = access(ctx, "remote_actions.approve");
    const a = ctx.db.remoteActions.find((x) => x.id === ctx.params.id && x.organization_id === org.id);
    if (!a) throw notFound("Aktion nicht gefunden.");
    if (a.status !== "pending_approval")
      throw conflict("Diese Aktion wartet nicht auf eine Freigabe.", "not_pending");
    if (a.requested_by_user_id === user.id) {
      throw new ApiError(403, "Eine zweite Person muss die Aktion freigeben.", "four_eyes_required");
    }
    a.status = "queued";
    a.approved_by_user_id = user.id;
    a.approved_at = iso(ctx.now);
    a.updated_at = a.approved_at;
    return { data: structuredClone(a) };
  },

  cancel(ctx) {
    const { org, user, role } = access(ctx, "remote_actions.execute");
    const a = ctx.db.remoteActions.find((x) => x.id === ctx.params.id && x.organization_id === org.id);
    if (!a) throw notFound("Aktion nicht gefunden.");
    if (a.requested_by_user_id !== user.id && !role.permissions.includes("remote_actions.approve")) {
      throw new ApiError(403, messages.forbidden, "forbidden");
    }
    if (a.status !== "pending_approval" && a.status !== "queued") {
      throw conflict("Diese Aktion kann nicht mehr abgebrochen werden.", "not_cancelable");
    }
    a.status = "canceled";
    a.updated_at = iso(ctx.now);
    return { data: structuredClone(a) };
  },
};

/** @type {Record<string, Handler>} */
const reports = {
  list(ctx) {
    const { org } = access(ctx, "reports.read");
    const limit = limitOf(ctx.query, 100, 500);
    return {
      data: ctx.db.reports
        .filter((r) => r.organization_id === org.id)
        .sort((a, b) => Date.parse(b.created_at) - Date.parse(a.created_at))
        .slice(0, limit)
        .map((r) => structuredClone(r)),
    };
  },

  create(ctx) {
    const { org, user } = access(ctx, "reports.generate");
    const body = bodyObject(ctx);
    const kind = body.kind;
    if (kind !== "device" && kind !== "time_range" && kind !== "events")
      throw invalid("Unbekannte Berichtsart.");
    const starts = isoTime(body, "starts_at");
    const ends = isoTime(body, "ends_at");
    if (starts >= ends) throw invalid("Der Zeitraum muss vor seinem Ende beginnen.");
    let device = null;
    if (kind === "device") {
      device = ctx.db.devices.find((d) => d.id === body.device_id && d.organization_id === org.id);
      if (!device) throw invalid("Bitte wählen Sie ein Gerät.");
    }
    /** @type {Record<string, string>} */
    const titles = {
      device: `Gerätebericht – ${device?.name ?? ""}`,
      time_range: "Zeitraumbericht",
      events: "Ereignisbericht",
    };
    const title =
      typeof body.title === "string" && body.title.trim() ? body.title.trim().slice(0, 200) : titles[kind];
    const now = iso(ctx.now);
    const report = reportRecord({
      id: randomUUID(),
      organization_id: org.id,
      created_by_user_id: user.id,
      device_id: device ? device.id : null,
      kind,
      title,
      status: "completed",
      starts_at: iso(starts),
      ends_at: iso(ends),
      parameters:
        body.parameters && typeof body.parameters === "object" ? structuredClone(body.parameters) : {},
      file_name: `${slugify(title)}.pdf`,
      generated_at: now,
      expires_at: iso(ctx.now + 365 * DAY),
      created_at: now,
    });
    attachReportFile(ctx.db, report, org);
    ctx.db.reports.unshift(report);
    return { status: 201, data: structuredClone(report) };
  },

  download(ctx) {
    const { org } = access(ctx, "reports.read");
    const report = ctx.db.reports.find((r) => r.id === ctx.params.id && r.organization_id === org.id);
    if (!report) throw notFound("Bericht nicht gefunden.");
    const bytes = ctx.db.reportFiles.get(report.id);
    if (report.status !== "completed" || !bytes) {
      throw conflict("Der Bericht ist noch nicht verfügbar.", "report_not_ready");
    }
    return {
      raw: {
        body: bytes,
        headers: {
          "Content-Type": "application/pdf",
          "Content-Disposition": `attachment; filename="${report.file_name}"`,
        },
      },
    };
  },

  listSchedules(ctx) {
    const { org } = access(ctx, "reports.read");
    return {
      data: ctx.db.schedules.filter((s) => s.organization_id === org.id).map((s) => structuredClone(s)),
    };
  },

  createSchedule(ctx) {
    const { org, user } = access(ctx, "reports.generate");
    const body = bodyObject(ctx);
    const name = text(body, "name", "Bitte geben Sie dem Zeitplan einen Namen.", { min: 2, max: 120 });
    if (!["device", "time_range", "events"].includes(body.kind)) throw invalid("Unbekannte Berichtsart.");
    if (!["daily", "weekly", "monthly"].includes(body.frequency)) throw invalid("Unbekannte Häufigkeit.");
    if (!Number.isInteger(body.period_days) || body.period_days < 1 || body.period_days > 366) {
      throw invalid("period_days muss zwischen 1 und 366 liegen.");
    }
    const hour = body.run_hour ?? 7;
    const minute = body.run_minute ?? 0;
    if (
      !Number.isInteger(hour) ||
      hour < 0 ||
      hour > 23 ||
      !Number.isInteger(minute) ||
      minute < 0 ||
      minute > 59
    ) {
      throw invalid("Die Uhrzeit des Laufs ist ungültig.");
    }
    let deviceId = null;
    if (body.kind === "device") {
      const device = ctx.db.devices.find((d) => d.id === body.device_id && d.organization_id === org.id);
      if (!device) throw invalid("Bitte wählen Sie ein Gerät.");
      deviceId = device.id;
    }
    const timezone = typeof body.timezone === "string" && body.timezone ? body.timezone : "UTC";
    const schedule = scheduleRecord({
      id: randomUUID(),
      organization_id: org.id,
      created_by_user_id: user.id,
      device_id: deviceId,
      name,
      kind: body.kind,
      frequency: body.frequency,
      timezone,
      period_days: body.period_days,
      run_hour: hour,
      run_minute: minute,
      weekday: body.frequency === "weekly" ? (body.weekday ?? 1) : null,
      day_of_month: body.frequency === "monthly" ? (body.day_of_month ?? 1) : null,
      parameters:
        body.parameters && typeof body.parameters === "object" ? structuredClone(body.parameters) : {},
      is_enabled: body.is_enabled !== false,
      next_run_at: iso(nextRun(ctx.now, body.frequency, hour, minute)),
      created_at: iso(ctx.now),
    });
    ctx.db.schedules.push(schedule);
    return { status: 201, data: structuredClone(schedule) };
  },

  updateSchedule(ctx) {
    const { org } = access(ctx, "reports.generate");
    const body = bodyObject(ctx);
    const schedule = ctx.db.schedules.find((s) => s.id === ctx.params.id && s.organization_id === org.id);
    if (!schedule) throw notFound("Zeitplan nicht gefunden.");
    if (body.is_enabled !== undefined) {
      if (typeof body.is_enabled !== "boolean") throw invalid("is_enabled muss true oder false sein.");
      schedule.is_enabled = body.is_enabled;
    }
    if (body.name !== undefined)
      schedule.name = text(body, "name", "Bitte geben Sie dem Zeitplan einen Namen.", { min: 2, max: 120 });
    schedule.updated_at = iso(ctx.now);
    return { data: structuredClone(schedule) };
  },
};

/**
 * The next run after `now` (UTC hours; good enough for a test server).
 * @param {number} now @param {string} frequency @param {number} hour @param {number} minute
 */
function nextRun(now, frequency, hour, minute) {
  const d = new Date(now);
  d.setUTCHours(hour, minute, 0, 0);
  if (d.getTime() <= now) d.setUTCDate(d.getUTCDate() + 1);
  if (frequency === "weekly") while (d.getUTCDay() !== 1) d.setUTCDate(d.getUTCDate() + 1);
  if (frequency === "monthly") while (d.getUTCDate() !== 1) d.setUTCDate(d.getUTCDate() + 1);
  return d.getTime();
}

const CODE_ALPHABET = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

/** @type {Record<string, Handler>} */
const registrationCodes = {
  list(ctx) {
    const { org } = access(ctx, "devices.enroll");
    return {
      data: ctx.db.registrationCodes
        .filter((c) => c.organization_id === org.id && c.status === "pending")
        .map(registrationCodeView),
    };
  },

  create(ctx) {
    const { org } = access(ctx, "devices.enroll");
    const body = bodyObject(ctx);
    const name = text(body, "device_name", "Der Gerätename muss 2 bis 120 Zeichen lang sein.", {
      min: 2,
      max: 120,
    });
    const bytes = randomBytes(16);
    const groups = [];
    for (let g = 0; g < 4; g += 1) {
      let group = "";
      for (let i = 0; i < 4; i += 1) group += CODE_ALPHABET[bytes[g * 4 + i] % CODE_ALPHABET.length];
      groups.push(group);
    }
    const code = `TSL-${groups.join("-")}`;
    const row = registrationCodeRecord({
      id: randomUUID(),
      organization_id: org.id,
      code,
      desired_device_name: name,
      expires_at: iso(ctx.now + DAY),
      created_at: iso(ctx.now),
    });
    ctx.db.registrationCodes.unshift(row);
    return { status: 201, data: { id: row.id, code, prefix: row.prefix, expires_at: row.expires_at } };
  },

  revoke(ctx) {
    const { org } = access(ctx, "devices.enroll");
    const row = ctx.db.registrationCodes.find((c) => c.id === ctx.params.id && c.organization_id === org.id);
    if (!row) throw notFound("Aktivierungscode nicht gefunden.");
    if (row.status !== "pending")
      throw conflict("Der Aktivierungscode ist nicht mehr gültig.", "code_closed");
    row.status = "revoked";
    row.revoked_at = iso(ctx.now);
    return { data: null };
  },
};

// ---------------------------------------------------------------------------------------------------
// The route table

/** @type {Array<[string, string, Handler, boolean?]>} method, path pattern, handler, anonymous */
const table = [
  ["POST", "/auth/login", auth.login, true],
  ["POST", "/auth/register", auth.register, true],
  ["POST", "/auth/password/forgot", auth.forgotPassword, true],
  ["POST", "/auth/password/reset", auth.resetPassword, true],
  ["POST", "/auth/email/verify", auth.verifyEmail, true],
  ["POST", "/auth/email/resend", auth.resendVerification, true],
  ["POST", "/auth/refresh", auth.refresh, true],
  ["POST", "/auth/logout", auth.logout],
  ["POST", "/auth/invitations/accept", auth.acceptInvitation],
  ["POST", "/auth/invitations/decline", auth.declineInvitation],
  ["GET", "/users/me", account.me],
  ["DELETE", "/users/me", account.delete],
  ["GET", "/organizations", organizations.list],
  ["POST", "/organizations", organizations.create],
  ["PATCH", "/organizations/:org", organizations.update],
  ["POST", "/organizations/:org/leave", organizations.leave],
  ["GET", "/organizations/:org/roles", organizations.roles],
  ["GET", "/organizations/:org/members", members.list],
  ["PATCH", "/organizations/:org/members/:id", members.update],
  ["DELETE", "/organizations/:org/members/:id", members.remove],
  ["GET", "/organizations/:org/invitations", invitations.list],
  ["POST", "/organizations/:org/invitations", invitations.create],
  ["DELETE", "/organizations/:org/invitations/:id", invitations.revoke],
  ["GET", "/organizations/:org/devices", devices.list],
  ["GET", "/organizations/:org/devices/:device/telemetry/latest", devices.latest],
  ["GET", "/organizations/:org/devices/:device/telemetry/series", devices.series],
  ["GET", "/organizations/:org/devices/:device/telemetry/snapshots", devices.snapshots],
  ["GET", "/organizations/:org/devices/:device/modules", devices.modules],
  ["PATCH", "/organizations/:org/devices/:device/modules/:key", devices.updateModule],
  ["POST", "/organizations/:org/devices/:device/remote-actions", remoteActions.create],
  ["GET", "/organizations/:org/alert-events", alerts.list],
  ["POST", "/organizations/:org/alert-events/:id/acknowledge", alerts.acknowledge],
  ["GET", "/organizations/:org/remote-actions", remoteActions.list],
  ["POST", "/organizations/:org/remote-actions/:id/approve", remoteActions.approve],
  ["POST", "/organizations/:org/remote-actions/:id/cancel", remoteActions.cancel],
  ["GET", "/organizations/:org/reports", reports.list],
  ["POST", "/organizations/:org/reports", reports.create],
  ["GET", "/organizations/:org/reports/:id/download", reports.download],
  ["GET", "/organizations/:org/report-schedules", reports.listSchedules],
  ["POST", "/organizations/:org/report-schedules", reports.createSchedule],
  ["PATCH", "/organizations/:org/report-schedules/:id", reports.updateSchedule],
  ["GET", "/organizations/:org/agent-registration-codes", registrationCodes.list],
  ["POST", "/organizations/:org/agent-registration-codes", registrationCodes.create],
  ["DELETE", "/organizations/:org/agent-registration-codes/:id", registrationCodes.revoke],
];

/** @type {Route[]} */
export const routes = table.map(([method, path, handler, anonymous]) => ({
  method,
  pattern: path.split("/").slice(1),
  anonymous: anonymous === true,
  handler,
}));

// Keep the permission list of the built-in roles visible to tests through the routes module as well.
export { rolePermissions };

/**
 * Finds the route of a request. `segments` are the decoded path segments below /api/v1.
 * @param {string} method
 * @param {string[]} segments
 * @returns {{ route: Route, params: Record<string, string> } | { methodMismatch: true } | null}
 */
export function matchRoute(method, segments) {
  let pathMatched = false;
  for (const route of routes) {
    if (route.pattern.length !== segments.length) continue;
    /** @type {Record<string, string>} */
    const params = {};
    let ok = true;
    for (let i = 0; i < segments.length && ok; i += 1) {
      const part = route.pattern[i];
      if (part.startsWith(":")) params[part.slice(1)] = segments[i];
      else ok = part === segments[i];
    }
    if (!ok) continue;
    pathMatched = true;
    if (route.method === method) return { route, params };
  }
  return pathMatched ? { methodMismatch: true } : null;
}
