// @ts-check
// The records the fake backend stores, each built here and nowhere else: the seed and the handlers
// name what is their own (ids, times, texts), and every other member has the value a new record has.
// Members come in the order the client's record types list them; members given beyond those a
// builder lists are added at the end.

/** @typedef {import("./seed.mjs").Row} Row */

/** Marks a member that the caller must give. */
const given = Symbol("given");

/**
 * `fields` over `members` (all of a record's members in order, with the values of a new record),
 * as a new record; fails naming the first member marked `given` that `fields` leaves out.
 * @param {string} kind @param {Row} fields @param {Record<string, unknown>} members
 * @returns {Row}
 */
function build(kind, fields, members) {
  const row = { ...members, ...fields };
  for (const [name, value] of Object.entries(row)) {
    if (value === given) throw new Error(`${kind}: ${name} is not given`);
  }
  return row;
}

/**
 * An account; unconfirmed and without a second factor unless `fields` says otherwise. `password` and
 * `mfa` are the server's own members, never handed out.
 * @param {Row} fields
 * @returns {Row}
 */
export function userRecord(fields) {
  return build("user", fields, {
    id: given,
    email: given,
    display_name: given,
    is_active: true,
    is_email_verified: false,
    created_at: given,
    password: given,
    mfa: null,
  });
}

/**
 * An organisation, active. Its built-in roles are records of their own (`systemRoles`).
 * @param {Row} fields
 * @returns {Row}
 */
export function organizationRecord(fields) {
  return build("organization", fields, {
    id: given,
    name: given,
    slug: given,
    is_active: true,
    created_at: given,
  });
}

/**
 * A membership of an account in an organisation, active unless `status` says otherwise.
 * @param {Row} fields
 * @returns {Row}
 */
export function membershipRecord(fields) {
  return build("membership", fields, {
    id: given,
    organization_id: given,
    user_id: given,
    role_id: given,
    status: "active",
    created_at: given,
  });
}

/**
 * A pending invitation. `token` is the server's own member (it goes out by e-mail only).
 * @param {Row} fields
 * @returns {Row}
 */
export function invitationRecord(fields) {
  return build("invitation", fields, {
    id: given,
    organization_id: given,
    email: given,
    role_id: given,
    invited_by_user_id: given,
    expires_at: given,
    status: "pending",
    created_at: given,
    token: given,
  });
}

/**
 * An alert event as an agent raises it: nothing acknowledged, resolved or suppressed yet, no labels.
 * @param {Row} fields
 * @returns {Row}
 */
export function alertRecord(fields) {
  return build("alert", fields, {
    id: given,
    organization_id: given,
    rule_id: given,
    device_id: given,
    metric_key: given,
    labels: {},
    severity: given,
    status: given,
    observed_value: given,
    threshold_value: given,
    occurrence_count: given,
    first_triggered_at: given,
    last_triggered_at: given,
    acknowledged_at: null,
    acknowledged_by_user_id: null,
    acknowledgment_note: null,
    resolved_at: null,
    resolved_by_user_id: null,
    resolution_note: null,
    resolution_reason: null,
    suppressed_by: null,
  });
}

/**
 * A remote action as requested: not approved, delivered or run yet, without parameters, last changed
 * when it was made. Any risk above low needs approval and came with its confirmation.
 * @param {Row} fields
 * @returns {Row}
 */
export function remoteActionRecord(fields) {
  return build("remoteAction", fields, {
    id: given,
    organization_id: given,
    device_id: given,
    requested_by_user_id: given,
    approved_by_user_id: null,
    action_type: given,
    risk_level: given,
    status: given,
    parameters: {},
    reason: given,
    requires_approval: fields.risk_level !== "low",
    confirmation_received: fields.risk_level !== "low",
    expires_at: given,
    approved_at: null,
    delivered_at: null,
    started_at: null,
    completed_at: null,
    delivery_attempts: 0,
    result: null,
    error_code: null,
    error_message: null,
    created_at: given,
    updated_at: fields.created_at,
  });
}

/**
 * A report (a PDF document), without its file yet, not made by a schedule, for no one device, not
 * generated and not failed, last changed when it was made.
 * @param {Row} fields
 * @returns {Row}
 */
export function reportRecord(fields) {
  return build("report", fields, {
    id: given,
    organization_id: given,
    created_by_user_id: given,
    schedule_id: null,
    device_id: null,
    kind: given,
    title: given,
    status: given,
    starts_at: given,
    ends_at: given,
    parameters: {},
    file_name: given,
    content_type: "application/pdf",
    file_size: null,
    checksum_sha256: null,
    generated_at: null,
    expires_at: given,
    failure_message: null,
    created_at: given,
    updated_at: fields.created_at,
  });
}

/**
 * A report schedule, enabled, for no one device, never run yet, last changed when it was made. The
 * weekday and the day of the month are null unless `fields` gives the one its frequency uses.
 * @param {Row} fields
 * @returns {Row}
 */
export function scheduleRecord(fields) {
  return build("schedule", fields, {
    id: given,
    organization_id: given,
    created_by_user_id: given,
    device_id: null,
    name: given,
    kind: given,
    frequency: given,
    timezone: given,
    period_days: given,
    run_hour: given,
    run_minute: given,
    weekday: null,
    day_of_month: null,
    parameters: {},
    is_enabled: true,
    next_run_at: given,
    last_run_at: null,
    created_at: given,
    updated_at: fields.created_at,
  });
}

/**
 * An activation code, pending: neither used nor revoked. Its prefix is the code's first eight
 * characters; `organization_id` and `code` are the server's own members (the list shows neither).
 * @param {Row} fields
 * @returns {Row}
 */
export function registrationCodeRecord(fields) {
  return build("registrationCode", fields, {
    id: given,
    organization_id: given,
    prefix: String(fields.code).slice(0, 8),
    code: given,
    desired_device_name: given,
    expires_at: given,
    used_at: null,
    revoked_at: null,
    status: "pending",
    created_at: given,
  });
}
