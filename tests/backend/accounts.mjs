// @ts-check
// Seeded accounts and one-time tokens of the fake backend. Test fixtures only: these credentials exist
// nowhere but in this in-memory server, and tests import them from here instead of repeating them.

/** Owner of both seeded organisations; no second factor. */
export const OWNER = Object.freeze({
  email: "henrik.adler@marvento.test",
  password: "Tessaline-Owner-2026",
  displayName: "Henrik Adler",
});

/** Admin of "Marvento Operations" whose sign-in needs a second factor. */
export const MFA_USER = Object.freeze({
  email: "sabine.wendt@marvento.test",
  password: "Tessaline-Admin-2026",
  displayName: "Sabine Wendt",
  /** The current one-time code; accepted any number of times. */
  mfaCode: "246810",
  /** A recovery code; accepted once (the sign-in form upper-cases what is typed). */
  recoveryCode: "RC7Q-4M2X-9KDP",
});

/** Operator: reads members, may not enrol devices; requests remote actions for others to approve. */
export const OPERATOR = Object.freeze({
  email: "lukas.brenner@marvento.test",
  password: "Tessaline-Operator-2026",
  displayName: "Lukas Brenner",
});

/** Viewer: neither `members.read` nor `devices.enroll`. */
export const VIEWER = Object.freeze({
  email: "mara.keller@marvento.test",
  password: "Tessaline-Viewer-2026",
  displayName: "Mara Keller",
});

/** Member with status `suspended`: signs in, but the organisation is not listed for it. */
export const SUSPENDED = Object.freeze({
  email: "service@marvento.test",
  password: "Tessaline-Service-2026",
  displayName: "Service Account",
});

/**
 * Account without any organisation (the organisation set-up flow). Its address is not yet confirmed;
 * EMAIL_VERIFICATION_TOKEN confirms it and PASSWORD_RESET_TOKEN sets a new password for it.
 */
export const NO_ORGANIZATION = Object.freeze({
  email: "neu.kunde@example.test",
  password: "Tessaline-Neu-2026",
  displayName: "Nora Neumann",
});

/** Account without organisation holding the pending invitation INVITATION_TOKEN (role operator). */
export const INVITEE = Object.freeze({
  email: "jonas.falk@example.test",
  password: "Tessaline-Gast-2026",
  displayName: "Jonas Falk",
});

export const INVITATION_TOKEN = "inv-7d1f0c9a4b2e48e5b3a6c8d9e0f1a2b3";
export const EMAIL_VERIFICATION_TOKEN = "verify-5c2e9b7a1d4f4e3a8b6c0d9e2f1a7b3c";
export const PASSWORD_RESET_TOKEN = "reset-9a8b7c6d5e4f43a2b1c0d9e8f7a6b5c4";

export const ORGANIZATION_NAME = "Marvento Operations";
export const SECOND_ORGANIZATION_NAME = "Marvento Labor";

/** Every seeded account that can sign in, for tables in tests. */
export const ACCOUNTS = Object.freeze({
  OWNER,
  MFA_USER,
  OPERATOR,
  VIEWER,
  SUSPENDED,
  NO_ORGANIZATION,
  INVITEE,
});
