// The shapes of the records as they enter the client. Every endpoint passes its answer through one
// shape before anything else sees it: a record whose members the client reads are missing or of the
// wrong type fails that request with a German MalformedAnswerError, so no page ever renders from it.
//
// The shapes are tables: one rule per member the client reads. Members nobody reads are not checked
// and pass through unchanged, as do members the server adds later.

import { MalformedAnswerError } from "./errors";
import type {
  AlertEvent,
  CreatedRegistrationCode,
  Device,
  DeviceModule,
  Invitation,
  JsonObject,
  Member,
  Organization,
  RegistrationCode,
  RemoteAction,
  Report,
  ReportSchedule,
  Role,
  SeriesPoint,
  SessionTokens,
  TelemetrySample,
  TelemetrySeries,
  TelemetrySnapshot,
  User,
} from "./records";

/** Checks an answer and hands back the value the client keeps; throws MalformedAnswerError. */
export type Shape<T> = (value: unknown) => T;

/**
 * How one member is read:
 * - `required`: a text that must be there (ids, keys, enumeration values, times that are never null);
 * - `text`: a text shown to people; null or missing reads as absent, the empty text;
 * - `nullableText`: a text or null; missing reads as null;
 * - `number`, `nullableNumber`, `boolean`: as named;
 * - `object`: a JSON object;
 * - `textList`: a list of texts; null or missing reads as none.
 */
export type MemberRule =
  "required" | "text" | "nullableText" | "number" | "nullableNumber" | "boolean" | "object" | "textList";

const invalid = Symbol("invalid");

/** A JSON object: neither null nor an array. */
export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const readers: Record<MemberRule, (value: unknown) => unknown> = {
  required: (value) => (typeof value === "string" ? value : invalid),
  text: (value) => (value === null || value === undefined ? "" : typeof value === "string" ? value : invalid),
  nullableText: (value) =>
    value === null || value === undefined ? null : typeof value === "string" ? value : invalid,
  number: (value) => (typeof value === "number" && Number.isFinite(value) ? value : invalid),
  nullableNumber: (value) =>
    value === null || value === undefined
      ? null
      : typeof value === "number" && Number.isFinite(value)
        ? value
        : invalid,
  boolean: (value) => (typeof value === "boolean" ? value : invalid),
  object: (value) => (isObject(value) ? value : invalid),
  textList: (value) =>
    value === null || value === undefined
      ? []
      : Array.isArray(value) && value.every((entry) => typeof entry === "string")
        ? value
        : invalid,
};

/** A record's German name, once and in the plural (for lists). */
export interface RecordName {
  one: string;
  many: string;
}

/** A record's shape: also checks an entry of a list, naming the entry in its failure. */
export interface RecordShape<T> extends Shape<T> {
  readonly recordName: RecordName;
  entry(value: unknown, index: number): T;
}

function malformed(where: string): MalformedAnswerError {
  return new MalformedAnswerError(`Die Antwort des Servers ist ungültig (${where}).`);
}

/**
 * A record: a JSON object whose listed members follow their rules. The result is a copy with the
 * members read as their rules say (null texts as absent, null lists as none) and every other member
 * as it came.
 */
export function record<T>(
  recordName: RecordName,
  members: Partial<Record<keyof T & string, MemberRule>>,
): RecordShape<T> {
  const rules = Object.entries(members) as [string, MemberRule][];
  const check = (value: unknown, where: string | undefined): T => {
    if (!isObject(value)) throw malformed(where ?? `erwartet: ${recordName.one}`);
    const result: JsonObject = { ...value };
    for (const [name, rule] of rules) {
      const read = readers[rule](value[name]);
      if (read === invalid) throw malformed(`${where ?? recordName.one}, Feld „${name}“`);
      result[name] = read;
    }
    return result as T;
  };
  return Object.assign((value: unknown) => check(value, undefined), {
    recordName,
    entry: (value: unknown, index: number) => check(value, `${recordName.many}, Eintrag ${index + 1}`),
  });
}

/** A list of records of one shape; a list that is none, or any entry that is not such a record, fails. */
export function listOf<T>(shape: RecordShape<T>): Shape<T[]> {
  return (value) => {
    if (!Array.isArray(value)) throw malformed(`erwartet: Liste der ${shape.recordName.many}`);
    return value.map((entry, index) => shape.entry(entry, index));
  };
}

/** An answer whose data the caller does not use: any value is accepted. */
export const anything: Shape<unknown> = (value) => value;

// The records, by the members the client reads.

export const userShape = record<User>(
  { one: "Benutzerkonto", many: "Benutzerkonten" },
  { id: "required", email: "required", display_name: "text", is_email_verified: "boolean" },
);

export const organizationShape = record<Organization>(
  { one: "Organisation", many: "Organisationen" },
  { id: "required", name: "text", slug: "text", permissions: "textList" },
);

export const roleShape = record<Role>(
  { one: "Rolle", many: "Rollen" },
  { id: "required", key: "required", name: "text" },
);

export const memberShape = record<Member>(
  { one: "Mitglied", many: "Mitglieder" },
  {
    id: "required",
    email: "text",
    display_name: "text",
    role_id: "required",
    role_key: "required",
    status: "required",
  },
);

export const invitationShape = record<Invitation>(
  { one: "Einladung", many: "Einladungen" },
  { id: "required", email: "text", role_name: "text", expires_at: "required", status: "required" },
);

export const deviceShape = record<Device>(
  { one: "Gerät", many: "Geräte" },
  {
    id: "required",
    name: "text",
    hostname: "text",
    platform: "required",
    operating_system: "text",
    operating_system_version: "text",
    architecture: "text",
    agent_version: "text",
    connection_status: "required",
    last_seen_at: "nullableText",
  },
);

// Telemetry is read only through the selectors, which count a missing or malformed value, label or
// time as missing data; its records are checked for being objects and for the members that find them.

export const telemetrySampleShape = record<TelemetrySample>(
  { one: "Messwert", many: "Messwerte" },
  { metric_key: "required" },
);

const seriesPointShape = record<SeriesPoint>({ one: "Messpunkt", many: "Messpunkte" }, {});

const seriesPoints = listOf(seriesPointShape);
const seriesAnswer = record<TelemetrySeries>({ one: "Messreihe", many: "Messreihen" }, {});

/** The series answer: an object whose `points` is a list of objects. */
export const telemetrySeriesShape: Shape<TelemetrySeries> = (value) => {
  const series = seriesAnswer(value);
  return { ...series, points: seriesPoints(series.points) };
};

export const telemetrySnapshotShape = record<TelemetrySnapshot>(
  { one: "Inventar", many: "Inventare" },
  { category: "required" },
);

export const deviceModuleShape = record<DeviceModule>(
  { one: "Agentenmodul", many: "Agentenmodule" },
  {
    key: "required",
    name: "text",
    category: "text",
    description: "text",
    privacy_level: "number",
    is_enabled: "boolean",
    settings: "object",
  },
);

export const alertEventShape = record<AlertEvent>(
  { one: "Ereignis", many: "Ereignisse" },
  {
    id: "required",
    device_id: "required",
    metric_key: "required",
    severity: "required",
    status: "required",
    observed_value: "number",
    threshold_value: "number",
    last_triggered_at: "required",
  },
);

export const remoteActionShape = record<RemoteAction>(
  { one: "Fernaktion", many: "Fernaktionen" },
  {
    id: "required",
    device_id: "required",
    requested_by_user_id: "required",
    action_type: "required",
    risk_level: "required",
    status: "required",
    reason: "text",
    requires_approval: "boolean",
    error_message: "nullableText",
    created_at: "required",
  },
);

export const reportShape = record<Report>(
  { one: "Bericht", many: "Berichte" },
  {
    id: "required",
    kind: "required",
    title: "text",
    status: "required",
    starts_at: "required",
    ends_at: "required",
    file_name: "text",
    file_size: "nullableNumber",
    generated_at: "nullableText",
  },
);

export const reportScheduleShape = record<ReportSchedule>(
  { one: "Berichtszeitplan", many: "Berichtszeitpläne" },
  {
    id: "required",
    name: "text",
    kind: "required",
    frequency: "required",
    timezone: "text",
    is_enabled: "boolean",
    next_run_at: "required",
  },
);

export const registrationCodeShape = record<RegistrationCode>(
  { one: "Aktivierungscode", many: "Aktivierungscodes" },
  { id: "required", prefix: "text", desired_device_name: "text", expires_at: "required", status: "required" },
);

export const createdRegistrationCodeShape = record<CreatedRegistrationCode>(
  { one: "Aktivierungscode", many: "Aktivierungscodes" },
  { id: "required", code: "required", prefix: "text", expires_at: "required" },
);

export const sessionTokensShape = record<SessionTokens>(
  { one: "Sitzung", many: "Sitzungen" },
  { access_token: "required", refresh_token: "required" },
);
