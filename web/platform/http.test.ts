import { afterEach, describe, expect, it } from "vitest";
import { encodeBase64 } from "./base64";
import { shellFetch } from "./http";
import { installFakeBridge, type FakeCommand } from "./testing/fakeBridge";

afterEach(() => {
  delete window.__TESSALINE_BRIDGE__;
});

const text = (value: string) => encodeBase64(new TextEncoder().encode(value));

/** A shell HTTP service that answers every request with the given status, headers and body pieces. */
function httpService(
  status: number,
  pieces: string[],
  overrides: Record<string, FakeCommand> = {},
  headers: [string, string][] = [["content-type", "application/json"]],
) {
  let read = 0;
  return installFakeBridge({
    "plugin:http|fetch": () => 7,
    "plugin:http|fetch_send": () => ({
      status,
      statusText: "Status",
      url: "https://api.example.test/x",
      headers,
      rid: 9,
    }),
    "plugin:http|fetch_read_body": () => {
      const index = read++;
      return { data: text(pieces[index] ?? ""), done: index >= pieces.length - 1 };
    },
    "plugin:http|fetch_cancel_body": () => null,
    ...overrides,
  });
}

describe("shellFetch", () => {
  it("starts, sends and reads the body piece by piece until the end", async () => {
    const bridge = httpService(201, ['{"data":', '{"id":"o-1"}', "}"]);
    const response = await shellFetch("https://api.example.test/api/v1/organizations", {
      method: "post",
      headers: { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer t" },
      body: '{"name":"Büro"}',
    });
    expect(bridge.calls).toEqual([
      [
        "plugin:http|fetch",
        {
          method: "POST",
          url: "https://api.example.test/api/v1/organizations",
          headers: [
            ["accept", "application/json"],
            ["authorization", "Bearer t"],
            ["content-type", "application/json"],
          ],
          body: text('{"name":"Büro"}'),
        },
      ],
      ["plugin:http|fetch_send", { rid: 7 }],
      ["plugin:http|fetch_read_body", { rid: 9 }],
      ["plugin:http|fetch_read_body", { rid: 9 }],
      ["plugin:http|fetch_read_body", { rid: 9 }],
    ]);
    expect([response.status, response.ok, response.statusText, response.url]).toEqual([
      201,
      true,
      "Status",
      "https://api.example.test/x",
    ]);
    expect(response.headers.get("Content-Type")).toBe("application/json");
    await expect(response.json()).resolves.toEqual({ data: { id: "o-1" } });
    await expect(response.text()).rejects.toThrow(TypeError);
  });

  it("leaves out the headers a page's Headers cannot hold and keeps the rest of the answer", async () => {
    httpService(200, ['{"data":1}'], {}, [
      ["x-greeting", "Gr\u00fc\u00dfe"],
      ["bad name", "a"],
      ["", "empty name"],
      ["x-wide", "\u0100"],
      ["x-broken", "a\nb"],
      ["content-type", "application/json"],
    ]);
    const response = await shellFetch("https://api.example.test/a");
    expect([...response.headers]).toEqual([
      ["content-type", "application/json"],
      ["x-greeting", "Gr\u00fc\u00dfe"],
    ]);
    await expect(response.json()).resolves.toEqual({ data: 1 });
  });

  it("sends no body bytes for a GET and keeps binary bodies intact", async () => {
    const bridge = httpService(200, [""]);
    await shellFetch("https://api.example.test/a");
    const bytes = new Uint8Array([0, 255, 37, 80, 68, 70]);
    await shellFetch(new URL("https://api.example.test/b"), { method: "PUT", body: bytes });
    const starts = bridge.calls.filter(([cmd]) => cmd === "plugin:http|fetch").map(([, args]) => args);
    expect(starts).toEqual([
      { method: "GET", url: "https://api.example.test/a", headers: [], body: null },
      { method: "PUT", url: "https://api.example.test/b", headers: [], body: encodeBase64(bytes) },
    ]);
  });

  const pdf = new Uint8Array([37, 80, 68, 70, 0, 200, 13, 10]);
  it.each([
    ["as bytes (the byte channel)", (piece: Uint8Array) => piece],
    ["as Base64 (the message handler)", (piece: Uint8Array) => encodeBase64(piece)],
  ])("returns the body bytes exactly when the pieces come %s", async (_road, encode) => {
    installFakeBridge({
      "plugin:http|fetch": () => 1,
      "plugin:http|fetch_send": () => ({ status: 200, statusText: "OK", url: "u", headers: [], rid: 2 }),
      "plugin:http|fetch_read_body": () => ({ data: encode(pdf), done: true }),
    });
    const response = await shellFetch("https://api.example.test/r");
    expect(new Uint8Array(await response.arrayBuffer())).toEqual(pdf);
  });

  it("joins byte pieces into one text, split even inside a character", async () => {
    const bytes = new TextEncoder().encode('{"name":"Büro – Köln"}');
    const cut = bytes.indexOf(0xc3) + 1; // between the two bytes of "ü"
    const pieces = [bytes.slice(0, cut), bytes.slice(cut)];
    let read = 0;
    installFakeBridge({
      "plugin:http|fetch": () => 1,
      "plugin:http|fetch_send": () => ({ status: 200, statusText: "OK", url: "u", headers: [], rid: 2 }),
      "plugin:http|fetch_read_body": () => ({ data: pieces[read], done: ++read === pieces.length }),
    });
    const response = await shellFetch("https://api.example.test/r");
    await expect(response.json()).resolves.toEqual({ name: "Büro – Köln" });
  });

  it.each([{ data: 42, done: true }, { data: [1, 2], done: true }, { data: new Uint8Array(1) }])(
    "refuses a piece of another shape: %o",
    async (piece) => {
      installFakeBridge({
        "plugin:http|fetch": () => 1,
        "plugin:http|fetch_send": () => ({ status: 200, statusText: "OK", url: "u", headers: [], rid: 2 }),
        "plugin:http|fetch_read_body": () => piece,
        "plugin:http|fetch_cancel_body": () => null,
      });
      await expect(shellFetch("https://api.example.test/r")).rejects.toBe(
        "Die Desktop-Schnittstelle hat auf „plugin:http|fetch_read_body“ eine ungültige Antwort gegeben.",
      );
    },
  );

  it.each([101, 103, 204, 205, 304])("reads no body for status %i", async (status) => {
    const bridge = httpService(status, ["never"]);
    const response = await shellFetch("https://api.example.test/a");
    expect(bridge.calls.map(([cmd]) => cmd)).toEqual(["plugin:http|fetch", "plugin:http|fetch_send"]);
    await expect(response.text()).resolves.toBe("");
  });

  it("passes a failed answer's body on like any other", async () => {
    httpService(500, ["<html>Fehler</html>"], {}, [["content-type", "text/html"]]);
    const response = await shellFetch("https://api.example.test/a");
    expect([response.status, response.ok]).toEqual([500, false]);
    await expect(response.text()).resolves.toBe("<html>Fehler</html>");
  });

  it("releases the body with cancel-body and fails with the read's message when a piece cannot be read", async () => {
    let reads = 0;
    const bridge = httpService(200, [], {
      "plugin:http|fetch_read_body": () => {
        reads += 1;
        if (reads === 1) return { data: text("{"), done: false };
        throw "Verbindung unterbrochen";
      },
    });
    await expect(shellFetch("https://api.example.test/a")).rejects.toBe("Verbindung unterbrochen");
    expect(bridge.calls.slice(-2)).toEqual([
      ["plugin:http|fetch_read_body", { rid: 9 }],
      ["plugin:http|fetch_cancel_body", { rid: 9 }],
    ]);
  });

  it("releases the body and fails with a clear text when a piece is malformed", async () => {
    const bridge = httpService(200, [], {
      "plugin:http|fetch_read_body": () => ({ data: "not base64!", done: true }),
      "plugin:http|fetch_cancel_body": () => {
        throw "already gone";
      },
    });
    await expect(shellFetch("https://api.example.test/a")).rejects.toBe(
      "Die Daten sind kein gültiger Base64-Text.",
    );
    expect(bridge.calls.at(-1)).toEqual(["plugin:http|fetch_cancel_body", { rid: 9 }]);
  });

  it("fails with the service's message text when the request cannot be made", async () => {
    const bridge = installFakeBridge({
      "plugin:http|fetch": () => {
        throw new Error("Could not resolve host: api.example.test");
      },
    });
    await expect(shellFetch("https://api.example.test/a")).rejects.toBe(
      "Could not resolve host: api.example.test",
    );
    expect(bridge.calls).toHaveLength(1);
  });

  it.each<[string, unknown]>([
    ["no object", "200 OK"],
    ["a status out of range", { status: 42, statusText: "", url: "u", headers: [], rid: 1 }],
    ["malformed headers", { status: 200, statusText: "", url: "u", headers: [["a"]], rid: 1 }],
    ["no body handle", { status: 200, statusText: "", url: "u", headers: [] }],
  ])("fails with a clear text when the send answer has %s", async (_case, answer) => {
    installFakeBridge({ "plugin:http|fetch": () => 1, "plugin:http|fetch_send": () => answer });
    await expect(shellFetch("https://api.example.test/a")).rejects.toBe(
      "Die Desktop-Schnittstelle hat auf „plugin:http|fetch_send“ eine ungültige Antwort gegeben.",
    );
  });
});
