// @ts-check
import { connect } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { until } from "../support/until";
import { OWNER, startFakeBackend } from "./server.mjs";
import { call, signIn } from "./test-helpers.mjs";

/** @type {import("./server.mjs").FakeBackend} */
let backend;
/** @type {string} */
let token;
beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());
beforeEach(async () => {
  backend.reset();
  ({ token } = await signIn(backend, OWNER));
});

describe("failure switches", () => {
  it("answers 401 once on the next request, then serves normally", async () => {
    backend.unauthorizedNext();
    const first = await call(backend, "GET", "/users/me", { token });
    expect(first.status).toBe(401);
    expect(first.json.error.code).toBe("token_expired");
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(200);
  });

  it("applies a switch only to the requests it names", async () => {
    backend.unauthorizedNext({ method: "GET", path: "/organizations/*", times: 2 });
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(200);
    expect((await call(backend, "GET", "/organizations", { token })).status).toBe(200);
    const orgPath = `/organizations/${backend.db.organizations.keys().next().value}/devices`;
    expect((await call(backend, "GET", orgPath, { token })).status).toBe(401);
    expect((await call(backend, "GET", orgPath, { token })).status).toBe(401);
    expect((await call(backend, "GET", orgPath, { token })).status).toBe(200);
  });

  it("answers a 5xx with an HTML body", async () => {
    backend.serverErrorNext({ status: 502 });
    const answer = await call(backend, "GET", "/users/me", { token });
    expect(answer.status).toBe(502);
    expect(answer.headers.get("content-type")).toMatch(/^text\/html/);
    expect(answer.text).toMatch(/^<!DOCTYPE html>/);
    expect(answer.json).toBeUndefined();
  });

  it("answers a 2xx with an empty body", async () => {
    backend.emptyNext();
    const answer = await call(backend, "GET", "/users/me", { token });
    expect(answer.status).toBe(200);
    expect(answer.text).toBe("");
  });

  it.each([
    [
      "a text as it is",
      { status: 200, body: '{"data":{"id":', contentType: "text/html" },
      '{"data":{"id":',
      "text/html",
    ],
    [
      "a JSON value",
      { status: 201, json: { data: "ok" } },
      '{"data":"ok"}',
      "application/json; charset=utf-8",
    ],
  ])("answers the next matching request with %s instead of its own", async (_case, given, text, type) => {
    backend.answerNext({ method: "POST", path: "/organizations", ...given });
    const answer = await call(backend, "POST", "/organizations", { token, body: { name: "Nie angelegt" } });
    expect([answer.status, answer.text, answer.headers.get("content-type")]).toEqual([
      given.status,
      text,
      type,
    ]);
    // The request was not carried out.
    const names = [...backend.db.organizations.values()].map((organization) => organization.name);
    expect(names).not.toContain("Nie angelegt");
    expect((await call(backend, "POST", "/organizations", { token, body: { name: "Neu" } })).status).toBe(
      201,
    );
  });

  it("rewrites members of the next successful answer by dotted paths, over HTTP too", async () => {
    const control = await call(backend, "POST", "/__control/faults", {
      body: { kind: "rewrite", path: "/organizations", set: { "data.0.permissions": null, "data.1": null } },
    });
    expect(control.status).toBe(200);
    const rewritten = await call(backend, "GET", "/organizations", { token });
    expect(rewritten.json.data[0]).toMatchObject({ name: "Marvento Operations", permissions: null });
    expect(rewritten.json.data[1]).toBeNull();
    // The state stays as it was, and the switch is used up.
    const again = await call(backend, "GET", "/organizations", { token });
    expect(again.json.data[0].permissions.length).toBeGreaterThan(0);
    expect(again.json.data[1]).not.toBeNull();
  });

  it("refuses a rewrite without members to set", async () => {
    const control = await call(backend, "POST", "/__control/faults", { body: { kind: "rewrite" } });
    expect(control.status).toBe(422);
  });

  it("holds a slow answer back while later requests are served", async () => {
    backend.slowNext(1500, { path: "/users/me" });
    let slowDone = false;
    const slow = call(backend, "GET", "/users/me", { token }).then((answer) => {
      slowDone = true;
      return answer;
    });
    expect((await call(backend, "GET", "/organizations", { token })).status).toBe(200);
    expect(slowDone).toBe(false);
    expect(backend.requests({ path: "/users/me" })[0].status).toBeNull();
    expect((await slow).json.data.email).toBe(OWNER.email);
  });

  it("reset restores the seed and forgets switches and the log", async () => {
    const org = backend.db.organizations.values().next().value;
    await call(backend, "PATCH", `/organizations/${org?.id}`, { token, body: { name: "Umbenannt GmbH" } });
    backend.unauthorizedNext();
    backend.reset();
    expect(backend.requests()).toEqual([]);
    const fresh = await signIn(backend, OWNER);
    expect(fresh.org.name).toBe("Marvento Operations");
    // The old session is gone with the reset.
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(401);
  });
});

/**
 * Sends `request` as it stands over a fresh connection and gives back every byte of the answer.
 * @param {string} request @returns {Promise<Buffer>}
 */
function rawExchange(request) {
  return new Promise((resolve, reject) => {
    const socket = connect(backend.port, "127.0.0.1", () => socket.write(request));
    /** @type {Buffer[]} */
    const chunks = [];
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("end", () => resolve(Buffer.concat(chunks)));
    socket.on("error", reject);
  });
}

describe("raw response headers", () => {
  const odd = /** @type {Array<[string, string]>} */ ([
    ["X-Greeting", "Gr\u00fc\u00dfe"],
    ["X Bad Name", "blank inside"],
    ["", "empty name"],
  ]);

  it("puts the lines on the wire byte for byte, from JS and over HTTP, and reset removes them", async () => {
    const request = `GET /api/v1/users/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${token}\r\nConnection: close\r\n\r\n`;
    backend.setRawResponseHeaders(odd);
    const answer = await rawExchange(request);
    const head = answer.subarray(0, answer.indexOf("\r\n\r\n") + 4);
    // Latin-1: one byte per character, 0xFC and 0xDF, not their UTF-8 forms.
    expect(head.includes(Buffer.from([...Buffer.from("X-Greeting: Gr"), 0xfc, 0xdf, 0x65, 0x0d, 0x0a]))).toBe(
      true,
    );
    expect(head.includes(Buffer.from("\r\nX Bad Name: blank inside\r\n"))).toBe(true);
    expect(head.includes(Buffer.from("\r\n: empty name\r\n"))).toBe(true);
    expect(head.toString("latin1")).toMatch(/^HTTP\/1\.1 200 OK\r\n/);
    expect(JSON.parse(answer.subarray(head.length).toString("utf8")).data.email).toBe(OWNER.email);

    backend.reset();
    // Signed in before the lines are set again: newer versions of Node's own fetch cannot read an
    // answer with such a header name.
    const fresh = request.replace(token, (await signIn(backend, OWNER)).token);
    const plain = await rawExchange(fresh);
    expect(plain.toString("latin1")).not.toContain("X-Greeting");

    const set = await fetch(`${backend.url}/__control/raw-headers`, {
      method: "PUT",
      body: JSON.stringify({ headers: [["X Over Http", "v\u00e9"]] }),
    });
    expect(set.status).toBe(200);
    const again = await rawExchange(fresh);
    expect(again.includes(Buffer.from([...Buffer.from("X Over Http: v"), 0xe9, 0x0d, 0x0a]))).toBe(true);
    const refused = await fetch(`${backend.url}/__control/raw-headers`, {
      method: "PUT",
      body: JSON.stringify({ headers: [["X-Split", "a\r\nInjected: b"]] }),
    });
    expect(refused.status).toBe(422);
  });

  it("puts whole lines first into the header block, as a proxy adds them", async () => {
    const request = `GET /api/v1/users/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${token}\r\nConnection: close\r\n\r\n`;
    backend.setRawResponseLines([" folded onto nothing", "No colon here"]);
    backend.setRawResponseHeaders([["X-Last", "v"]]);
    const before = backend.connections();
    const answer = (await rawExchange(request)).toString("latin1");
    expect(backend.connections()).toBe(before + 1);
    expect(answer).toMatch(/^HTTP\/1\.1 200 OK\r\n folded onto nothing\r\nNo colon here\r\n[A-Z]/);
    expect(answer).toMatch(/\r\nX-Last: v\r\n\r\n\{/);
    backend.setRawResponseLines([]);
    backend.setRawResponseHeaders([]);
    const set = await fetch(`${backend.url}/__control/raw-lines`, {
      method: "PUT",
      body: JSON.stringify({ lines: ["Over HTTP"] }),
    });
    expect(set.status).toBe(200);
    expect((await rawExchange(request)).toString("latin1")).toMatch(/^HTTP\/1\.1 200 OK\r\nOver HTTP\r\n/);
    const refused = await fetch(`${backend.url}/__control/raw-lines`, {
      method: "PUT",
      body: JSON.stringify({ lines: ["a\r\nInjected: b"] }),
    });
    expect(refused.status).toBe(422);
    backend.setRawResponseLines([]);
  });
});

describe("raw answers", () => {
  it("writes the whole answer as it stands, trailing bytes after it, and closes, from JS and over HTTP", async () => {
    const request = `GET /api/v1/users/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${token}\r\n\r\n`;
    backend.answerNext({
      raw: "HTTP/7.7 2x0 M\u00fcll\r\nContent-Length: 11\r\n\r\nab",
      rawTrailingBytes: 3,
    });
    const answer = await rawExchange(request);
    expect(
      answer.equals(Buffer.from("HTTP/7.7 2x0 M\u00fcll\r\nContent-Length: 11\r\n\r\nabxxx", "latin1")),
    ).toBe(true);
    expect(backend.requests({ path: "/users/me" })[0]).toMatchObject({ status: null, cancelled: false });

    const set = await call(backend, "POST", "/__control/faults", {
      body: { kind: "answer", raw: "no HTTP at all\r\n", raw_trailing_bytes: 2 },
    });
    expect(set.status).toBe(200);
    expect((await rawExchange(request)).toString("latin1")).toBe("no HTTP at all\r\nxx");
  });
});

describe("request log", () => {
  it("marks a request whose client closed the connection before the answer went out", async () => {
    backend.holdNext(5000, { path: "/users/me" });
    const socket = connect(backend.port, "127.0.0.1", () =>
      socket.write(`GET /api/v1/users/me HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ${token}\r\n\r\n`),
    );
    await until(() => backend.requests({ path: "/users/me" }).length > 0, "the held request to arrive");
    expect(backend.requests({ path: "/users/me" })[0].cancelled).toBe(false);
    socket.destroy();
    await until(
      () => backend.requests({ path: "/users/me" })[0].cancelled,
      "the request to be marked cancelled",
    );
    expect(backend.requests({ path: "/users/me" })[0]).toMatchObject({ status: null, cancelled: true });
    // An answered request is no cancelled one.
    await call(backend, "GET", "/users/me", { token });
    expect(backend.requests({ path: "/users/me" })[1]).toMatchObject({ status: 200, cancelled: false });
  });

  it("records method, path, query, headers with Authorization and the body", async () => {
    backend.clearRequests();
    await call(backend, "POST", "/auth/refresh", { token, body: { refresh_token: "x" } });
    await call(backend, "GET", "/organizations?limit=5", { token });
    const [refresh, orgs] = backend.requests();
    expect(orgs.seq).toBe(refresh.seq + 1);
    expect(refresh).toMatchObject({
      method: "POST",
      path: "/auth/refresh",
      body: '{"refresh_token":"x"}',
      json: { refresh_token: "x" },
      status: 401,
    });
    expect(refresh.headers.authorization).toBe(`Bearer ${token}`);
    expect(refresh.headers["content-type"]).toBe("application/json");
    expect(orgs).toMatchObject({
      method: "GET",
      url: "/api/v1/organizations?limit=5",
      query: { limit: "5" },
      body: null,
    });
    expect(backend.requests({ method: "POST", path: "/auth/refresh" })).toHaveLength(1);
  });
});

describe("switches over HTTP", () => {
  it("sets faults, reads the log and the outbox, resets", async () => {
    expect(
      (
        await call(backend, "POST", "/__control/faults", {
          body: { kind: "unauthorized", path: "/users/me" },
        })
      ).status,
    ).toBe(200);
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(401);
    await call(backend, "POST", "/__control/faults", { body: { kind: "server_error", status: 503 } });
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(503);
    await call(backend, "POST", "/__control/faults", { body: { kind: "empty", status: 204 } });
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(204);
    expect((await call(backend, "POST", "/__control/faults", { body: { kind: "nonsense" } })).status).toBe(
      422,
    );

    const log = await call(backend, "GET", "/__control/requests");
    expect(
      log.json.data
        .filter((/** @type {any} */ r) => r.path === "/users/me")
        .map((/** @type {any} */ r) => r.status),
    ).toEqual([401, 503, 204]);
    await call(backend, "POST", "/auth/password/forgot", { body: { email: OWNER.email } });
    expect((await call(backend, "GET", "/__control/outbox")).json.data[0]).toMatchObject({
      kind: "password_reset",
      to: OWNER.email,
    });

    await call(backend, "POST", "/__control/expire-tokens");
    expect((await call(backend, "GET", "/users/me", { token })).status).toBe(401);
    await call(backend, "POST", "/__control/reset");
    expect((await call(backend, "GET", "/__control/requests")).json.data).toEqual([]);
  });
});

describe("new alerts", () => {
  it("puts an added alert first in the alert list, from JS and over HTTP", async () => {
    const org = (await call(backend, "GET", "/organizations", { token })).json.data[0];
    const added = backend.addAlert({
      severity: "warning",
      metric_key: "temperature.celsius",
      observed_value: 88,
    });
    const list = async () =>
      (await call(backend, "GET", `/organizations/${org.id}/alert-events?limit=200`, { token })).json.data;
    expect((await list())[0]).toEqual(added);
    expect(added).toMatchObject({ organization_id: org.id, status: "open", device_id: expect.any(String) });

    const overHttp = await call(backend, "POST", "/__control/alerts", { body: { severity: "info" } });
    expect(overHttp.status).toBe(201);
    expect((await list()).map((/** @type {any} */ a) => a.id).slice(0, 2)).toEqual([
      overHttp.json.data.id,
      added.id,
    ]);
  });
});

describe("resolving alerts", () => {
  it("resolves an alert from JS and over HTTP, and refuses an unknown id", async () => {
    const org = (await call(backend, "GET", "/organizations", { token })).json.data[0];
    const first = backend.addAlert();
    const second = backend.addAlert({ severity: "warning" });
    expect(backend.resolveAlert(first.id)).toMatchObject({
      id: first.id,
      status: "resolved",
      resolved_at: expect.any(String),
      resolution_reason: "recovered",
    });
    const overHttp = await call(backend, "POST", `/__control/alerts/${second.id}/resolve`);
    expect(overHttp.status).toBe(200);
    const listed = (await call(backend, "GET", `/organizations/${org.id}/alert-events?limit=200`, { token }))
      .json.data;
    expect(
      listed
        .filter((/** @type {any} */ a) => [first.id, second.id].includes(a.id))
        .map((/** @type {any} */ a) => a.status),
    ).toEqual(["resolved", "resolved"]);
    expect((await call(backend, "POST", "/__control/alerts/nope/resolve")).status).toBe(404);
    expect(backend.resolveAlert("nope")).toBeNull();
  });
});

describe("held answers", () => {
  it("answers from the state at arrival, after the hold, while later requests are served", async () => {
    const org = (await call(backend, "GET", "/organizations", { token })).json.data[0];
    const added = backend.addAlert();
    const path = `/organizations/${org.id}/alert-events`;
    backend.holdNext(400, { method: "GET", path });
    const held = call(backend, "GET", `${path}?limit=200`, { token });
    await until(() => backend.requests({ method: "GET", path }).length > 0, "the held request to arrive");
    const acknowledged = await call(backend, "POST", `${path}/${added.id}/acknowledge`, { token, body: {} });
    expect(acknowledged.json.data.status).toBe("acknowledged");
    const answer = (await held).json.data.find((/** @type {any} */ a) => a.id === added.id);
    expect(answer.status).toBe("open");
    expect(
      (await call(backend, "POST", "/__control/faults", { body: { kind: "hold", delay_ms: 10 } })).status,
    ).toBe(200);
  });
});

describe("CORS", () => {
  it("answers the preflight with the allowed methods and headers", async () => {
    const response = await fetch(`${backend.url}/api/v1/organizations`, {
      method: "OPTIONS",
      headers: {
        Origin: "http://127.0.0.1:4173",
        "Access-Control-Request-Method": "PATCH",
        "Access-Control-Request-Headers": "authorization,content-type",
      },
    });
    expect(response.status).toBe(204);
    expect(response.headers.get("access-control-allow-origin")).toBe("http://127.0.0.1:4173");
    expect(response.headers.get("access-control-allow-methods")?.split(", ")).toEqual(
      expect.arrayContaining(["GET", "POST", "PATCH", "PUT", "DELETE"]),
    );
    expect(response.headers.get("access-control-allow-headers")).toBe("Authorization, Content-Type, Accept");
  });

  it("carries the CORS headers on errors and injected failures too", async () => {
    backend.serverErrorNext();
    const headers = { Origin: "http://localhost:5173" };
    const failed = await call(backend, "GET", "/users/me", { token, headers });
    const refused = await call(backend, "GET", "/users/me", { headers });
    expect([failed.status, refused.status]).toEqual([500, 401]);
    expect(failed.headers.get("access-control-allow-origin")).toBe("http://localhost:5173");
    expect(refused.headers.get("access-control-allow-origin")).toBe("http://localhost:5173");
  });
});
