// @ts-check
// The seeded state of the fake backend: two organisations of one company, its members and roles,
// devices with telemetry profiles, inventories and agent modules, alerts, reports with their PDF files,
// schedules, remote actions, registration codes and invitations. Built afresh for every reset, with
// times counted back from the moment of the reset.

import { createHash } from "node:crypto";
import {
  EMAIL_VERIFICATION_TOKEN,
  INVITATION_TOKEN,
  INVITEE,
  MFA_USER,
  NO_ORGANIZATION,
  OPERATOR,
  ORGANIZATION_NAME,
  OWNER,
  PASSWORD_RESET_TOKEN,
  SECOND_ORGANIZATION_NAME,
  SUSPENDED,
  VIEWER,
} from "./accounts.mjs";
import { buildReportPdf } from "./pdf.mjs";
import {
  alertRecord,
  invitationRecord,
  membershipRecord,
  organizationRecord,
  registrationCodeRecord,
  remoteActionRecord,
  reportRecord,
  scheduleRecord,
  userRecord,
} from "./records.mjs";

/**
 * @typedef {Record<string, any>} Row a stored record; the server hands out copies of its public members
 * @typedef {import("./telemetry.mjs").TelemetryProfile} TelemetryProfile
 * @typedef {object} DeviceState what the server knows about a device beyond its record
 * @property {TelemetryProfile} profile
 * @property {number | null} onlineLagSeconds for an online device: seconds since its last contact,
 *   counted from the moment of each request; null for a device whose last contact is fixed
 * @typedef {{ userId: string, expiresAt: number }} AccessGrant
 * @typedef {{ userId: string, status: "active" | "used" | "revoked" }} RefreshGrant
 * @typedef {{ userId: string, kind: "verify_email" | "password_reset", expiresAt: number, used: boolean }} MailToken
 * @typedef {{ kind: string, to: string, token: string, sentAt: string }} Mail
 * @typedef {object} Db
 * @property {Map<string, Row>} users by id; members beyond the public User: password, mfa
 * @property {Map<string, Row>} organizations by id
 * @property {Row[]} roles
 * @property {Row[]} members
 * @property {Row[]} invitations with the private member `token`
 * @property {Row[]} devices
 * @property {Map<string, DeviceState>} deviceState
 * @property {Map<string, Row[]>} snapshots by device id
 * @property {Map<string, Row[]>} modules by device id
 * @property {Row[]} alerts
 * @property {Row[]} reports
 * @property {Map<string, Buffer>} reportFiles by report id
 * @property {Row[]} schedules
 * @property {Row[]} remoteActions
 * @property {Row[]} registrationCodes with the private member `code`
 * @property {Map<string, AccessGrant>} accessTokens
 * @property {Map<string, RefreshGrant>} refreshTokens
 * @property {Map<string, MailToken>} mailTokens e-mail verification and password-reset tokens
 * @property {Mail[]} outbox e-mails the server would have sent
 */

/**
 * A stable UUID (version 4 layout) derived from a name, so seeded ids are the same after every reset.
 * @param {string} name
 */
export function seedUuid(name) {
  const h = createHash("sha256").update(name).digest("hex");
  const variant = ((parseInt(h[16], 16) & 0x3) | 0x8).toString(16);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-4${h.slice(13, 16)}-${variant}${h.slice(17, 20)}-${h.slice(20, 32)}`;
}

/** Permissions of the four built-in roles. */
export const rolePermissions = Object.freeze({
  owner: [
    "organization.read",
    "organization.update",
    "organization.delete",
    "members.read",
    "members.invite",
    "members.roles.update",
    "members.remove",
    "devices.read",
    "devices.enroll",
    "devices.manage",
    "alerts.read",
    "alerts.manage",
    "reports.read",
    "reports.generate",
    "remote_actions.read",
    "remote_actions.execute",
    "remote_actions.approve",
  ],
  admin: [
    "organization.read",
    "organization.update",
    "members.read",
    "members.invite",
    "members.roles.update",
    "members.remove",
    "devices.read",
    "devices.enroll",
    "devices.manage",
    "alerts.read",
    "alerts.manage",
    "reports.read",
    "reports.generate",
    "remote_actions.read",
    "remote_actions.execute",
    "remote_actions.approve",
  ],
  operator: [
    "organization.read",
    "members.read",
    "devices.read",
    "devices.manage",
    "alerts.read",
    "alerts.manage",
    "reports.read",
    "reports.generate",
    "remote_actions.read",
    "remote_actions.execute",
  ],
  viewer: ["organization.read", "devices.read", "alerts.read", "reports.read", "remote_actions.read"],
});

const roleNames = Object.freeze({
  owner: "Inhaber",
  admin: "Admin",
  operator: "Operator",
  viewer: "Beobachter",
});

/**
 * The four built-in roles of a new organisation.
 * @param {string} organizationId
 * @param {(key: string) => string} idFor
 * @returns {Row[]}
 */
export function systemRoles(organizationId, idFor) {
  return /** @type {const} */ (["owner", "admin", "operator", "viewer"]).map((key) => ({
    id: idFor(key),
    organization_id: organizationId,
    key,
    name: roleNames[key],
    is_system: true,
    permissions: [...rolePermissions[key]],
  }));
}

/** The agent modules every device starts with. */
const moduleCatalog = [
  ["system.cpu", "CPU", "system", "Auslastung, Takt und Load", 1, true],
  ["system.memory", "Arbeitsspeicher", "system", "Belegung und Speicherdruck", 1, true],
  ["storage.filesystems", "Laufwerke", "storage", "Kapazität und Belegung", 1, true],
  ["network.interfaces", "Netzwerk", "network", "Schnittstellen und Datenraten", 1, true],
  ["hardware.temperatures", "Temperaturen", "hardware", "Verfügbare Temperatursensoren", 1, true],
  ["system.processes", "Prozesse", "system", "Laufende Prozesse und Ressourcen", 3, true],
  ["system.services", "Dienste", "system", "Status der Systemdienste", 2, true],
  ["virtualization.containers", "Container", "virtualization", "Docker- und OCI-Container", 2, true],
  [
    "virtualization.virtual_machines",
    "Virtuelle Maschinen",
    "virtualization",
    "Lokale virtuelle Maschinen",
    2,
    false,
  ],
  ["storage.smart", "SMART", "storage", "Laufwerkszustand und Fehlerindikatoren", 1, true],
  ["system.updates", "Betriebssystem-Updates", "system", "Ausstehende Systemupdates", 1, true],
];

/** Which module collects which inventory; a switched-off module's inventory is not served. */
export const snapshotModule = Object.freeze({
  storage: "storage.filesystems",
  network: "network.interfaces",
  process: "system.processes",
  service: "system.services",
  container: "virtualization.containers",
  virtual_machine: "virtualization.virtual_machines",
  os_update: "system.updates",
  smart: "storage.smart",
});

const GiB = 1024 ** 3;
const TB = 1000 ** 4;

/**
 * Adds an organisation with its four built-in roles, created `ageDays` before `now`.
 * @param {Db} db
 * @param {number} now
 * @param {string} name
 * @param {string} slug
 * @param {number} ageDays
 * @returns {Row}
 */
function addOrganization(db, now, name, slug, ageDays) {
  const row = organizationRecord({
    id: seedUuid(`organization:${slug}`),
    name,
    slug,
    created_at: new Date(now - ageDays * 86_400_000).toISOString(),
  });
  db.organizations.set(row.id, row);
  db.roles.push(...systemRoles(row.id, (key) => seedUuid(`role:${slug}:${key}`)));
  return row;
}

/**
 * The built-in role `key` of `org`.
 * @param {Db} db
 * @param {Row} org
 * @param {string} key
 * @returns {Row}
 */
function roleOf(db, org, key) {
  return /** @type {Row} */ (db.roles.find((r) => r.organization_id === org.id && r.key === key));
}

/**
 * Makes `user` a member of `org` with the built-in role `roleKey`, since `ageDays` before `now`.
 * @param {Db} db
 * @param {number} now
 * @param {Row} org
 * @param {Row} user
 * @param {string} roleKey
 * @param {string} status
 * @param {number} ageDays
 */
function addMember(db, now, org, user, roleKey, status, ageDays) {
  const role = roleOf(db, org, roleKey);
  db.members.push(
    membershipRecord({
      id: seedUuid(`member:${org.slug}:${user.email}`),
      organization_id: org.id,
      user_id: user.id,
      role_id: role.id,
      status,
      created_at: new Date(now - ageDays * 86_400_000).toISOString(),
    }),
  );
}

/**
 * @typedef {Omit<TelemetryProfile, "index" | "bootedAt"> & { uptimeDays: number }} DeviceProfile
 */

/**
 * Adds a device with its telemetry profile, agent modules and inventory.
 * @param {Db} db
 * @param {number} now
 * @param {Row} org
 * @param {Row} record
 * @param {DeviceProfile} profile
 * @param {number | null} lastSeenSeconds seconds since the last contact; null: never connected
 * @returns {Row}
 */
function addDevice(db, now, org, record, profile, lastSeenSeconds) {
  const DAY = 86_400;
  const id = seedUuid(`device:${record.hostname}`);
  const online = record.connection_status === "online";
  const lastSeenAt = lastSeenSeconds === null ? null : now - lastSeenSeconds * 1000;
  const { uptimeDays, ...rest } = profile;
  db.devices.push({
    id,
    organization_id: org.id,
    ...record,
    lifecycle_status: "active",
    last_seen_at: lastSeenAt === null ? null : new Date(lastSeenAt).toISOString(),
  });
  db.deviceState.set(id, {
    profile: {
      ...rest,
      index: db.devices.length - 1,
      bootedAt: (lastSeenAt ?? now) - uptimeDays * DAY * 1000,
    },
    onlineLagSeconds: online ? /** @type {number} */ (lastSeenSeconds) : null,
  });
  db.modules.set(
    id,
    moduleCatalog.map(([key, name, category, description, privacy_level, is_enabled]) => ({
      key,
      name,
      category,
      description,
      privacy_level,
      is_enabled,
      settings: key === "system.processes" ? { top_n: 25 } : {},
    })),
  );
  if (lastSeenAt !== null)
    db.snapshots.set(id, inventory(record, profile, new Date(lastSeenAt).toISOString()));
  else db.snapshots.set(id, []);
  return db.devices[db.devices.length - 1];
}

/**
 * Adds an organisation of `count` generated devices, owned by the seeded owner, for trying the client
 * with a large fleet: names "Flottenrechner 0001" and on, mostly online, a few offline or never
 * connected, each with the usual modules and inventory and a series point every ten minutes.
 * @param {Db} db
 * @param {number} now
 * @param {number} count
 * @returns {Row} the organisation
 */
export function addFleet(db, now, count) {
  const number = [...db.organizations.values()].filter((o) => o.slug.startsWith("flotte-")).length + 1;
  const slug = `flotte-${number}`;
  const org = addOrganization(
    db,
    now,
    number === 1 ? "Marvento Flotte" : `Marvento Flotte ${number}`,
    slug,
    30,
  );
  const owner = [...db.users.values()].find((u) => u.email === OWNER.email);
  if (owner) addMember(db, now, org, owner, "owner", "active", 30);
  const kinds = [
    ["windows", "Windows 11 Pro", "24H2", "x86_64", "PhysicalDrive0", "C:\\", "Ethernet"],
    ["linux", "Ubuntu Server", "24.04.2 LTS", "x86_64", "nvme0n1p2", "/", "eth0"],
    ["macos", "macOS", "15.5 Sequoia", "arm64", "disk3s1", "/", "en0"],
  ];
  for (let index = 0; index < count; index += 1) {
    const [platform, system, version, architecture, disk, mount, nic] = kinds[index % kinds.length];
    const label = String(index + 1).padStart(4, "0");
    const status = index % 50 === 7 ? "never_connected" : index % 10 === 3 ? "offline" : "online";
    addDevice(
      db,
      now,
      org,
      {
        agent_version: "0.5.0",
        name: `Flottenrechner ${label}`,
        hostname: `${slug}-${label}`,
        platform,
        operating_system: system,
        operating_system_version: version,
        architecture,
        connection_status: status,
        created_at: org.created_at,
      },
      {
        cpuBase: 5 + ((index * 37) % 80),
        memoryTotal: 16 * GiB,
        memoryFraction: 0.3 + ((index * 13) % 60) / 100,
        volumes: [{ disk, mount, total: 512 * 1000 ** 3, usedFraction: 0.2 + ((index * 7) % 70) / 100 }],
        temperatures: [{ sensor: "cpu", base: 45 + (index % 25) }],
        interfaces: [{ name: nic, rxRate: 200_000 + (index % 17) * 50_000, txRate: 80_000 }],
        pendingUpdates: index % 9,
        uptimeDays: 1 + (index % 40),
        seriesStepMs: 600_000,
      },
      status === "never_connected" ? null : status === "offline" ? 3 * 3600 + index : 20 + (index % 40),
    );
  }
  return org;
}

/**
 * @param {number} now milliseconds since the epoch
 * @param {{ deviceCount?: number }} [options] deviceCount: devices of the first organisation in all;
 *   beyond the seeded ones they are generated from the seeded ones' profiles (for benchmarks)
 * @returns {Db}
 */
export function createSeed(now, options = {}) {
  /** @param {number} seconds */
  const ago = (seconds) => new Date(now - seconds * 1000).toISOString();
  const DAY = 86_400;

  /** @type {Db} */
  const db = {
    users: new Map(),
    organizations: new Map(),
    roles: [],
    members: [],
    invitations: [],
    devices: [],
    deviceState: new Map(),
    snapshots: new Map(),
    modules: new Map(),
    alerts: [],
    reports: [],
    reportFiles: new Map(),
    schedules: [],
    remoteActions: [],
    registrationCodes: [],
    accessTokens: new Map(),
    refreshTokens: new Map(),
    mailTokens: new Map(),
    outbox: [],
  };

  // Accounts.
  /** @param {{ email: string, password: string, displayName: string }} account @param {number} ageDays @param {Row} [extra] */
  const user = (account, ageDays, extra = {}) => {
    const row = userRecord({
      id: seedUuid(`user:${account.email}`),
      email: account.email,
      display_name: account.displayName,
      is_email_verified: true,
      created_at: ago(ageDays * DAY),
      password: account.password,
      ...extra,
    });
    db.users.set(row.id, row);
    return row;
  };
  const owner = user(OWNER, 365);
  const admin = user(MFA_USER, 210, {
    mfa: { code: MFA_USER.mfaCode, recoveryCodes: [MFA_USER.recoveryCode] },
  });
  const operator = user(OPERATOR, 110);
  const viewer = user(VIEWER, 80);
  const service = user(SUSPENDED, 60);
  const newcomer = user(NO_ORGANIZATION, 1, { is_email_verified: false });
  const invitee = user(INVITEE, 3);
  db.mailTokens.set(EMAIL_VERIFICATION_TOKEN, {
    userId: newcomer.id,
    kind: "verify_email",
    expiresAt: now + 7 * DAY * 1000,
    used: false,
  });
  db.mailTokens.set(PASSWORD_RESET_TOKEN, {
    userId: newcomer.id,
    kind: "password_reset",
    expiresAt: now + DAY * 1000,
    used: false,
  });

  // Organisations, roles, members.
  const ops = addOrganization(db, now, ORGANIZATION_NAME, "marvento-operations", 365);
  const lab = addOrganization(db, now, SECOND_ORGANIZATION_NAME, "marvento-labor", 40);
  /** @param {Row} org @param {Row} u @param {string} roleKey @param {string} status @param {number} ageDays */
  const member = (org, u, roleKey, status, ageDays) => addMember(db, now, org, u, roleKey, status, ageDays);
  member(ops, owner, "owner", "active", 365);
  member(ops, admin, "admin", "active", 210);
  member(ops, operator, "operator", "active", 110);
  member(ops, viewer, "viewer", "active", 80);
  member(ops, service, "viewer", "suspended", 60);
  member(lab, owner, "owner", "active", 40);
  member(lab, admin, "admin", "active", 39);

  db.invitations.push(
    invitationRecord({
      id: seedUuid("invitation:jonas"),
      organization_id: ops.id,
      email: invitee.email,
      role_id: roleOf(db, ops, "operator").id,
      invited_by_user_id: owner.id,
      expires_at: ago(-6 * DAY),
      created_at: ago(DAY),
      token: INVITATION_TOKEN,
    }),
    invitationRecord({
      id: seedUuid("invitation:partner"),
      organization_id: ops.id,
      email: "it-support@partner.example",
      role_id: roleOf(db, ops, "viewer").id,
      invited_by_user_id: admin.id,
      expires_at: ago(-2 * DAY),
      created_at: ago(5 * DAY),
      token: "inv-partner-4e0d8c2b6a9f41d7b3e5c1a8f0d2b4c6",
    }),
  );

  // Devices.
  /** @type {Array<[Row, Row, DeviceProfile, number | null]>} what each device was made from, for generated ones */
  const made = [];
  /** @type {(org: Row, record: Row, profile: DeviceProfile, lastSeenSeconds: number | null) => Row} */
  const device = (org, record, profile, lastSeenSeconds) => {
    made.push([org, record, profile, lastSeenSeconds]);
    return addDevice(db, now, org, record, profile, lastSeenSeconds);
  };

  const base = { agent_version: "0.5.0" };
  const mac = device(
    ops,
    {
      ...base,
      name: "Mac Studio – Schnitt",
      hostname: "tl-mac-studio-01",
      platform: "macos",
      operating_system: "macOS",
      operating_system_version: "15.5 Sequoia",
      architecture: "arm64",
      connection_status: "online",
      created_at: ago(100 * DAY),
    },
    {
      cpuBase: 31,
      memoryTotal: 64 * GiB,
      memoryFraction: 0.54,
      volumes: [
        { disk: "disk3s1", mount: "/", total: 1 * TB, usedFraction: 0.68 },
        { disk: "disk5s1", mount: "/Volumes/Media", total: 4 * TB, usedFraction: 0.74 },
      ],
      temperatures: [
        { sensor: "cpu", base: 58 },
        { sensor: "gpu", base: 52 },
      ],
      interfaces: [{ name: "en0", rxRate: 12_500_000, txRate: 3_200_000 }],
      pendingUpdates: 2,
      uptimeDays: 9,
    },
    18,
  );
  const berlin = device(
    ops,
    {
      ...base,
      name: "Workstation Berlin 01",
      hostname: "ber-ws-01",
      platform: "windows",
      operating_system: "Windows 11 Pro",
      operating_system_version: "24H2 · Build 26100.4652",
      architecture: "x86_64",
      connection_status: "online",
      created_at: ago(75 * DAY),
    },
    {
      cpuBase: 18,
      memoryTotal: 32 * GiB,
      memoryFraction: 0.62,
      volumes: [{ disk: "PhysicalDrive0", mount: "C:\\", total: 512 * 1000 ** 3, usedFraction: 0.71 }],
      temperatures: [{ sensor: "cpu", base: 51 }],
      interfaces: [
        { name: "Ethernet", rxRate: 4_200_000, txRate: 900_000 },
        { name: "VPN Marvento", rxRate: 128_000, txRate: 86_000 },
      ],
      pendingUpdates: 5,
      uptimeDays: 14,
    },
    31,
  );
  const render = device(
    ops,
    {
      ...base,
      agent_version: "0.4.8",
      name: "Rendernode 02",
      hostname: "render-02",
      platform: "windows",
      operating_system: "Windows 11 Pro",
      operating_system_version: "23H2 · Build 22631.5624",
      architecture: "x86_64",
      connection_status: "online",
      created_at: ago(162 * DAY),
    },
    {
      cpuBase: 87,
      memoryTotal: 128 * GiB,
      memoryFraction: 0.78,
      volumes: [
        { disk: "PhysicalDrive0", mount: "C:\\", total: 1 * TB, usedFraction: 0.82 },
        { disk: "PhysicalDrive1", mount: "D:\\", total: 8 * TB, usedFraction: 0.61 },
      ],
      temperatures: [
        { sensor: "cpu", base: 79 },
        { sensor: "gpu", base: 83 },
      ],
      interfaces: [{ name: "Ethernet", rxRate: 38_000_000, txRate: 21_000_000 }],
      pendingUpdates: 0,
      uptimeDays: 21,
    },
    42,
  );
  const hypervisor = device(
    ops,
    {
      ...base,
      name: "Hypervisor München",
      hostname: "muc-hv-01",
      platform: "linux",
      operating_system: "Ubuntu Server",
      operating_system_version: "24.04.2 LTS",
      architecture: "x86_64",
      connection_status: "online",
      created_at: ago(250 * DAY),
    },
    {
      cpuBase: 46,
      memoryTotal: 256 * GiB,
      memoryFraction: 0.69,
      volumes: [
        { disk: "nvme0n1p2", mount: "/", total: 960 * 1000 ** 3, usedFraction: 0.64 },
        { disk: "md0", mount: "/srv/vm", total: 16 * TB, usedFraction: 0.862 },
      ],
      temperatures: [
        { sensor: "package", base: 63 },
        { sensor: "nvme0", base: 44 },
      ],
      interfaces: [
        { name: "eno1", rxRate: 19_000_000, txRate: 11_000_000 },
        { name: "lo", rxRate: 2_000_000, txRate: 2_000_000 },
      ],
      pendingUpdates: 12,
      uptimeDays: 47,
    },
    27,
  );
  device(
    ops,
    {
      ...base,
      name: "MacBook Außendienst",
      hostname: "mbp-sales-07",
      platform: "macos",
      operating_system: "macOS",
      operating_system_version: "15.4 Sequoia",
      architecture: "arm64",
      connection_status: "offline",
      created_at: ago(45 * DAY),
    },
    {
      cpuBase: 8,
      memoryTotal: 16 * GiB,
      memoryFraction: 0.41,
      volumes: [{ disk: "disk3s1", mount: "/", total: 512 * 1000 ** 3, usedFraction: 0.55 }],
      temperatures: [{ sensor: "cpu", base: 43 }],
      interfaces: [{ name: "en0", rxRate: 300_000, txRate: 80_000 }],
      pendingUpdates: 1,
      uptimeDays: 2,
    },
    8_460,
  );
  const legacy = device(
    ops,
    {
      ...base,
      agent_version: "0.4.4",
      name: "Empfang Altgerät",
      hostname: "ber-rec-legacy",
      platform: "windows",
      operating_system: "Windows 10 Pro",
      operating_system_version: "22H2 · Build 19045.6093",
      architecture: "x86_64",
      connection_status: "offline",
      created_at: ago(365 * DAY),
    },
    {
      cpuBase: 4,
      memoryTotal: 8 * GiB,
      memoryFraction: 0.7,
      volumes: [{ disk: "PhysicalDrive0", mount: "C:\\", total: 256 * 1000 ** 3, usedFraction: 0.76 }],
      temperatures: [],
      interfaces: [{ name: "Ethernet", rxRate: 50_000, txRate: 20_000 }],
      pendingUpdates: 23,
      uptimeDays: 1,
    },
    184_200,
  );
  device(
    ops,
    {
      ...base,
      name: "Ersatzrechner Lager",
      hostname: "lager-spare-01",
      platform: "linux",
      operating_system: "Debian GNU/Linux",
      operating_system_version: "13 (trixie)",
      architecture: "x86_64",
      connection_status: "never_connected",
      created_at: ago(2 * DAY),
    },
    {
      cpuBase: 0,
      memoryTotal: 8 * GiB,
      memoryFraction: 0.2,
      volumes: [],
      temperatures: [],
      interfaces: [],
      pendingUpdates: 0,
      uptimeDays: 0,
    },
    null,
  );
  const labServer = device(
    lab,
    {
      ...base,
      name: "Testserver Labor",
      hostname: "lab-test-01",
      platform: "linux",
      operating_system: "Fedora Server",
      operating_system_version: "43",
      architecture: "arm64",
      connection_status: "online",
      created_at: ago(39 * DAY),
    },
    {
      cpuBase: 12,
      memoryTotal: 32 * GiB,
      memoryFraction: 0.35,
      volumes: [{ disk: "vda2", mount: "/", total: 200 * 1000 ** 3, usedFraction: 0.3 }],
      temperatures: [{ sensor: "package", base: 47 }],
      interfaces: [{ name: "enp1s0", rxRate: 800_000, txRate: 400_000 }],
      pendingUpdates: 3,
      uptimeDays: 6,
    },
    12,
  );

  // Generated devices, modelled on the first organisation's seeded ones in turn.
  const models = made.filter(([org]) => org === ops);
  for (let i = models.length; i < (options.deviceCount ?? 0); i += 1) {
    const [, record, profile, lastSeenSeconds] = models[i % models.length];
    const number = String(i + 1).padStart(4, "0");
    device(
      ops,
      { ...record, name: `${record.name} ${number}`, hostname: `${record.hostname}-${number}` },
      profile,
      lastSeenSeconds,
    );
  }

  // Alerts.
  const ruleIds = {
    cpu: seedUuid("rule:cpu"),
    offline: seedUuid("rule:offline"),
    storage: seedUuid("rule:storage"),
    updates: seedUuid("rule:updates"),
  };
  /**
   * @param {string} name @param {Row} org @param {Row} dev @param {string} rule @param {string} severity
   * @param {string} status @param {string} metric @param {number} observed @param {number} threshold
   * @param {number} age seconds since the last trigger @param {Row} [extra]
   */
  const alert = (name, org, dev, rule, severity, status, metric, observed, threshold, age, extra = {}) =>
    db.alerts.push(
      alertRecord({
        id: seedUuid(`alert:${name}`),
        organization_id: org.id,
        rule_id: rule,
        device_id: dev.id,
        metric_key: metric,
        severity,
        status,
        observed_value: observed,
        threshold_value: threshold,
        occurrence_count: status === "open" ? 4 : 1,
        first_triggered_at: ago(age + 1800),
        last_triggered_at: ago(age),
        ...extra,
      }),
    );
  alert("render-cpu", ops, render, ruleIds.cpu, "critical", "open", "cpu.utilization_percent", 96.4, 90, 214);
  const macbook = /** @type {Row} */ (db.devices.find((d) => d.hostname === "mbp-sales-07"));
  alert(
    "macbook-offline",
    ops,
    macbook,
    ruleIds.offline,
    "warning",
    "open",
    "agent.offline_seconds",
    8460,
    300,
    8460,
  );
  alert(
    "hv-storage",
    ops,
    hypervisor,
    ruleIds.storage,
    "warning",
    "acknowledged",
    "storage.usage_percent",
    86.2,
    85,
    1320,
    {
      acknowledged_at: ago(1260),
      acknowledged_by_user_id: admin.id,
      acknowledgment_note: "Ausbau des RAID ist bestellt",
    },
  );
  alert("mac-updates", ops, mac, ruleIds.updates, "info", "resolved", "os_update.pending", 2, 1, 13_400, {
    resolved_at: ago(13_280),
    resolved_by_user_id: owner.id,
    resolution_note: "Updates installiert",
    resolution_reason: "manual",
  });
  alert(
    "legacy-offline",
    ops,
    legacy,
    ruleIds.offline,
    "critical",
    "open",
    "agent.offline_seconds",
    184_200,
    300,
    184_200,
  );
  alert(
    "berlin-cpu",
    ops,
    berlin,
    ruleIds.cpu,
    "warning",
    "suppressed",
    "cpu.utilization_percent",
    91.2,
    90,
    5400,
    {
      suppressed_by: { kind: "maintenance_window", name: "Patchfenster Dienstag" },
    },
  );
  alert(
    "lab-storage",
    lab,
    labServer,
    seedUuid("rule:lab-storage"),
    "info",
    "open",
    "storage.usage_percent",
    30,
    25,
    600,
  );

  // Reports and schedules.
  const weekly = scheduleRecord({
    id: seedUuid("schedule:weekly-events"),
    organization_id: ops.id,
    created_by_user_id: owner.id,
    name: "Wöchentliche Ereignisübersicht",
    kind: "events",
    frequency: "weekly",
    timezone: "Europe/Berlin",
    period_days: 7,
    run_hour: 7,
    run_minute: 0,
    weekday: 1,
    next_run_at: ago(-4 * DAY),
    last_run_at: ago(3 * DAY),
    created_at: ago(30 * DAY),
    updated_at: ago(3 * DAY),
  });
  db.schedules.push(
    weekly,
    scheduleRecord({
      id: seedUuid("schedule:monthly-render"),
      organization_id: ops.id,
      created_by_user_id: admin.id,
      device_id: render.id,
      name: "Rendernode Monatsbericht",
      kind: "device",
      frequency: "monthly",
      timezone: "Europe/Berlin",
      period_days: 30,
      run_hour: 7,
      run_minute: 0,
      day_of_month: 1,
      is_enabled: false,
      next_run_at: ago(-12 * DAY),
      created_at: ago(20 * DAY),
      updated_at: ago(10 * DAY),
    }),
  );
  /** @param {Row} report @param {Row} org */
  const withFile = (report, org) => {
    attachReportFile(db, report, org);
    db.reports.push(report);
  };
  withFile(
    reportRecord({
      id: seedUuid("report:mac-weekly"),
      organization_id: ops.id,
      created_by_user_id: owner.id,
      device_id: mac.id,
      kind: "device",
      title: "Mac Studio – Wochenbericht",
      status: "completed",
      starts_at: ago(7 * DAY),
      ends_at: ago(1800),
      file_name: "mac-studio-wochenbericht.pdf",
      generated_at: ago(1800),
      expires_at: ago(-365 * DAY),
      created_at: ago(1810),
      updated_at: ago(1800),
    }),
    ops,
  );
  withFile(
    reportRecord({
      id: seedUuid("report:weekly-events"),
      organization_id: ops.id,
      created_by_user_id: null,
      schedule_id: weekly.id,
      kind: "events",
      title: "Wöchentliche Ereignisübersicht",
      status: "completed",
      starts_at: ago(10 * DAY),
      ends_at: ago(3 * DAY),
      file_name: "woechentliche-ereignisuebersicht.pdf",
      generated_at: ago(3 * DAY - 10),
      expires_at: ago(-362 * DAY),
      created_at: ago(3 * DAY),
      updated_at: ago(3 * DAY - 10),
    }),
    ops,
  );
  db.reports.push(
    reportRecord({
      id: seedUuid("report:quarter"),
      organization_id: ops.id,
      created_by_user_id: admin.id,
      kind: "time_range",
      title: "Quartalsübersicht Q3",
      status: "failed",
      starts_at: ago(90 * DAY),
      ends_at: ago(DAY),
      file_name: "quartalsuebersicht-q3.pdf",
      expires_at: ago(-29 * DAY),
      failure_message: "Für den Zeitraum liegen zu viele Messwerte vor.",
      created_at: ago(DAY),
      updated_at: ago(DAY - 30),
    }),
    reportRecord({
      id: seedUuid("report:hv-daily"),
      organization_id: ops.id,
      created_by_user_id: operator.id,
      device_id: hypervisor.id,
      kind: "device",
      title: "Hypervisor München – Tagesbericht",
      status: "generating",
      starts_at: ago(DAY),
      ends_at: ago(120),
      file_name: "hypervisor-muenchen-tagesbericht.pdf",
      expires_at: ago(-30 * DAY),
      created_at: ago(90),
      updated_at: ago(60),
    }),
  );

  // Remote actions.
  /**
   * @param {string} name @param {Row} dev @param {Row} requester
   * @param {Row & { action_type: string, risk_level: string, status: string, reason: string, expires_at: string,
   *   created_at: string }} fields
   */
  const action = (name, dev, requester, fields) =>
    db.remoteActions.push(
      remoteActionRecord({
        id: seedUuid(`action:${name}`),
        organization_id: ops.id,
        device_id: dev.id,
        requested_by_user_id: requester.id,
        ...fields,
      }),
    );
  action("hv-diagnostics", hypervisor, operator, {
    action_type: "diagnostics.collect",
    risk_level: "low",
    status: "succeeded",
    reason: "Diagnosedaten für die Analyse einer Warnung erfassen",
    expires_at: ago(1500),
    delivered_at: ago(1785),
    started_at: ago(1783),
    completed_at: ago(1778),
    delivery_attempts: 1,
    result: { process_count: 184, uptime_seconds: 4_060_800 },
    created_at: ago(1800),
    updated_at: ago(1778),
  });
  action("render-worker-restart", render, operator, {
    action_type: "service.restart",
    risk_level: "elevated",
    status: "pending_approval",
    parameters: { service_name: "tessaline-worker.service" },
    reason: "Festgefahrenen Telemetrie-Worker kontrolliert neu starten",
    expires_at: ago(-DAY),
    created_at: ago(60),
    updated_at: ago(60),
  });
  action("berlin-terminate", berlin, owner, {
    action_type: "process.terminate",
    risk_level: "critical",
    status: "pending_approval",
    parameters: { pid: 4711, signal: "TERM" },
    reason: "Hängenden Exportprozess beenden",
    expires_at: ago(-DAY),
    created_at: ago(45),
    updated_at: ago(45),
  });
  action("mac-agent-restart", mac, operator, {
    action_type: "agent.restart",
    risk_level: "elevated",
    status: "queued",
    reason: "Agent nach einer Konfigurationsänderung neu starten",
    approved_by_user_id: admin.id,
    approved_at: ago(70),
    expires_at: ago(-DAY),
    created_at: ago(90),
    updated_at: ago(70),
  });
  action("legacy-refresh", legacy, admin, {
    action_type: "configuration.refresh",
    risk_level: "low",
    status: "failed",
    reason: "Neue Modulkonfiguration übernehmen",
    expires_at: ago(2 * DAY),
    delivery_attempts: 5,
    error_code: "device_unreachable",
    error_message: "Das Gerät war im Gültigkeitszeitraum nicht erreichbar.",
    created_at: ago(3 * DAY),
    updated_at: ago(2 * DAY),
  });
  db.remoteActions.sort((a, b) => Date.parse(b.created_at) - Date.parse(a.created_at));

  // Activation codes: one pending (listed), one used and one revoked (not listed).
  /**
   * @param {string} name @param {string} code
   * @param {Row & { desired_device_name: string, expires_at: string, created_at: string }} fields
   */
  const regCode = (name, code, fields) =>
    db.registrationCodes.push(
      registrationCodeRecord({
        id: seedUuid(`registration:${name}`),
        organization_id: ops.id,
        code,
        ...fields,
      }),
    );
  regCode("sales-laptop", "TSL-7QK2-M4PX-9WDR-3HFN", {
    desired_device_name: "Laptop Vertrieb 02",
    expires_at: ago(-2 * DAY),
    created_at: ago(DAY),
  });
  regCode("spare", "TSL-B8C3-N5TY-2LKE-6JVA", {
    desired_device_name: "Ersatzrechner Lager",
    expires_at: ago(-DAY),
    used_at: ago(2 * DAY),
    status: "used",
    created_at: ago(3 * DAY),
  });
  regCode("old", "TSL-Z1X9-Q7WE-4RTY-8UIO", {
    desired_device_name: "Kiosk Foyer",
    expires_at: ago(-3 * DAY),
    revoked_at: ago(4 * DAY),
    status: "revoked",
    created_at: ago(4 * DAY + 600),
  });

  return db;
}

/**
 * The inventories of a device as its agent last reported them.
 * @param {Row} record
 * @param {{ volumes: import("./telemetry.mjs").Volume[], pendingUpdates: number }} profile
 * @param {string} observedAt
 * @returns {Row[]}
 */
function inventory(record, profile, observedAt) {
  const windows = record.platform === "windows";
  const linux = record.platform === "linux";
  /** @param {string} category @param {Row} data */
  const snap = (category, data) => ({ category, observed_at: observedAt, data });
  const processes = windows
    ? [
        { name: "explorer.exe", pid: 5120, user: "m.arbeit", cpu: 1.2, memory: "184 MB", state: "Running" },
        {
          name: "TessalineAgent.exe",
          pid: 2288,
          user: "SYSTEM",
          cpu: 0.4,
          memory: "48 MB",
          state: "Running",
        },
        { name: "blender.exe", pid: 4711, user: "render", cpu: 71.5, memory: "22.4 GB", state: "Running" },
      ]
    : linux
      ? [
          {
            name: "qemu-system-x86_64",
            pid: 3107,
            user: "libvirt-qemu",
            cpu: 38.2,
            memory: "64.0 GB",
            state: "Running",
          },
          { name: "tessaline-agent", pid: 1192, user: "root", cpu: 0.3, memory: "42 MB", state: "Sleeping" },
          { name: "containerd", pid: 980, user: "root", cpu: 1.1, memory: "96 MB", state: "Sleeping" },
        ]
      : [
          {
            name: "DaVinci Resolve",
            pid: 846,
            user: "h.adler",
            cpu: 18.4,
            memory: "3.8 GB",
            state: "Running",
          },
          {
            name: "WindowServer",
            pid: 421,
            user: "_windowserver",
            cpu: 7.2,
            memory: "1.1 GB",
            state: "Running",
          },
          { name: "Tessaline Agent", pid: 1192, user: "root", cpu: 0.3, memory: "42 MB", state: "Running" },
        ];
  const out = [
    snap("storage", {
      items: profile.volumes.map((v) => ({
        name: v.mount,
        mount: v.mount,
        used: Math.round((v.total * v.usedFraction) / 1e9),
        total: Math.round(v.total / 1e9),
        health: "healthy",
      })),
    }),
    snap("process", { items: processes }),
    snap("service", {
      items: [
        {
          name: "Tessaline Agent",
          description: "Tessaline monitoring service",
          status: "running",
          start: "automatic",
        },
        {
          name: "Remote Management",
          description: "Remote desktop management",
          status: "running",
          start: "automatic",
        },
        {
          name: "Backup Service",
          description: "Incremental workstation backup",
          status: "stopped",
          start: "manual",
        },
      ],
    }),
    snap("os_update", {
      pending_count: profile.pendingUpdates,
      security_count: Math.min(1, profile.pendingUpdates),
      restart_required: false,
    }),
  ];
  if (linux) {
    out.push(
      snap("container", {
        items: [
          {
            name: "tessaline-api",
            image: "tessaline/api:0.5.0",
            status: "running",
            cpu: "2.1 %",
            memory: "284 MB",
            ports: "8000 → 8000",
          },
          {
            name: "preview-worker",
            image: "marvento/preview:1.8.2",
            status: "stopped",
            cpu: "—",
            memory: "—",
            ports: "—",
          },
        ],
      }),
      snap("virtual_machine", {
        items: [
          { name: "Windows Test", platform: "KVM", status: "stopped", cpu: "4 vCPU", memory: "8 GB" },
          { name: "Ubuntu Lab", platform: "KVM", status: "running", cpu: "6 vCPU", memory: "12 GB" },
        ],
      }),
      snap("smart", {
        devices: [
          {
            model_name: "Samsung SSD 990 PRO 1TB",
            device: { name: "/dev/nvme0n1" },
            smart_status: { passed: true },
            temperature: { current: 44 },
            power_on_time: { hours: 11_832 },
          },
          {
            model_name: "",
            device: { name: "/dev/sdb" },
            smart_status: { passed: false },
            temperature: { current: 51 },
            power_on_time: { hours: 38_410 },
          },
        ],
      }),
    );
  }
  return out;
}

/**
 * The PDF file of a report.
 * @param {Row} report
 * @param {Row} org
 * @param {Row[]} devices
 * @returns {Buffer}
 */
export function reportDocument(report, org, devices) {
  const date = (/** @type {string} */ iso) =>
    new Date(iso).toLocaleString("de-DE", {
      timeZone: "Europe/Berlin",
      dateStyle: "medium",
      timeStyle: "short",
    });
  const kinds = /** @type {Record<string, string>} */ ({
    device: "Gerätebericht",
    time_range: "Zeitraumbericht",
    events: "Ereignisbericht",
  });
  const device = devices.find((d) => d.id === report.device_id);
  const orgDevices = devices.filter((d) => d.organization_id === org.id);
  /** @type {Array<[string, string]>} */
  const rows = [
    ["Organisation", org.name],
    ["Art", kinds[report.kind] ?? report.kind],
    ["Zeitraum", `${date(report.starts_at)} – ${date(report.ends_at)}`],
    ["Erstellt", date(report.generated_at ?? report.created_at)],
  ];
  if (device) rows.push(["Gerät", `${device.name} (${device.hostname})`]);
  rows.push(["Geräte gesamt", String(orgDevices.length)]);
  rows.push(["Davon online", String(orgDevices.filter((d) => d.connection_status === "online").length)]);
  return buildReportPdf({
    title: report.title,
    subtitle: `${org.name} · ${kinds[report.kind] ?? report.kind}`,
    rows,
    notes: ["Dieser Bericht wurde vom Testserver erzeugt und enthält berechnete Beispielwerte."],
    createdAt: new Date(report.generated_at ?? report.created_at),
  });
}

/**
 * Makes the PDF file of `report` and keeps it for the download; its size and checksum go into the
 * record.
 * @param {Db} db
 * @param {Row} report
 * @param {Row} org
 */
export function attachReportFile(db, report, org) {
  const bytes = reportDocument(report, org, db.devices);
  db.reportFiles.set(report.id, bytes);
  report.file_size = bytes.length;
  report.checksum_sha256 = createHash("sha256").update(bytes).digest("hex");
}
