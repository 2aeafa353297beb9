import { afterEach, describe, expect, it } from "vitest";
import { bridgeMissingText, failureText, hasShellBridge, invoke } from "./bridge";
import { decodeBase64, encodeBase64 } from "./base64";
import { installFakeBridge } from "./testing/fakeBridge";

afterEach(() => {
  delete window.__TESSALINE_BRIDGE__;
});

describe("invoke", () => {
  it("passes the command and one argument record, and completes with the JSON result", async () => {
    const bridge = installFakeBridge({ "plugin:app|version": () => "1.0.1" });
    expect(hasShellBridge()).toBe(true);
    await expect(invoke("plugin:app|version")).resolves.toBe("1.0.1");
    await expect(invoke("plugin:app|version", { a: 1 })).resolves.toBe("1.0.1");
    expect(bridge.calls).toEqual([
      ["plugin:app|version", {}],
      ["plugin:app|version", { a: 1 }],
    ]);
  });

  it("fails with a message text when the page runs outside the shell", async () => {
    expect(hasShellBridge()).toBe(false);
    await expect(invoke("load_refresh_token")).rejects.toBe(bridgeMissingText);
  });

  it("turns every rejection into a plain message text", async () => {
    installFakeBridge({});
    await expect(invoke("nope")).rejects.toBe("Befehl nicht gefunden: nope");
  });
});

describe("failureText", () => {
  it.each<[string, unknown, string]>([
    ["a text", "Secret Service locked", "Secret Service locked"],
    ["an error object", new Error("Verbindung abgelehnt"), "Verbindung abgelehnt"],
    ["an error without message", new TypeError(), "TypeError"],
    ["an object with a message", { message: "kaputt", code: 3 }, "kaputt"],
    ["another object", { code: 3 }, '{"code":3}'],
    ["a number", 42, "42"],
    ["nothing", undefined, "undefined"],
  ])("gives the text of %s", (_case, reason, text) => {
    expect(failureText(reason)).toBe(text);
  });
});

describe("Base64 payloads", () => {
  const vectors: [string, string][] = [
    ["", ""],
    ["f", "Zg=="],
    ["fo", "Zm8="],
    ["foo", "Zm9v"],
    ["foob", "Zm9vYg=="],
    ["fooba", "Zm9vYmE="],
    ["foobar", "Zm9vYmFy"],
  ];

  it.each(vectors)("encodes and decodes %j as %j", (plain, encoded) => {
    const bytes = new TextEncoder().encode(plain);
    expect(encodeBase64(bytes)).toBe(encoded);
    expect([...decodeBase64(encoded)]).toEqual([...bytes]);
  });

  it("keeps every byte value and large payloads intact", () => {
    // Larger than one encoding chunk, so the chunks must join without a seam.
    const bytes = new Uint8Array(100_000).map((_, index) => (index * 7) % 256);
    const decoded = decodeBase64(encodeBase64(bytes));
    expect(decoded.length).toBe(bytes.length);
    expect(decoded.findIndex((value, index) => value !== bytes[index])).toBe(-1);
    expect(encodeBase64(new Uint8Array([0xfb, 0xff]))).toBe("+/8=");
  });

  it.each(["Zg", "Zm8", "Zm9v\n", "-_8=", "Z===", "Zm9v=="])("refuses %j", (text) => {
    expect(() => decodeBase64(text)).toThrow("kein gültiger Base64-Text");
  });
});
