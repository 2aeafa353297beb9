import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  backendUrlKey,
  clearBackendUrl,
  credentialsRefusedMessage,
  defaultBackendUrl,
  fragmentRefusedMessage,
  httpsRequiredMessage,
  isNativeShell,
  loadBackendUrl,
  loadOrganizationId,
  normalizeBaseUrl,
  organizationIdKey,
  queryRefusedMessage,
  saveBackendUrl,
  saveOrganizationId,
} from "./settings";

describe("normalizeBaseUrl", () => {
  it.each([
    ["https://api.example.com", "https://api.example.com"],
    ["https://api.example.com/", "https://api.example.com"],
    ["https://api.example.com:443/", "https://api.example.com"],
    ["https://api.example.com:8443/tenant/", "https://api.example.com:8443/tenant"],
    ["https://api.example.com//", "https://api.example.com/"],
    ["  https://api.example.com/base  ", "https://api.example.com/base"],
    ["HTTPS://API.Example.COM/Base", "https://api.example.com/Base"],
    ["http://localhost", "http://localhost"],
    ["http://localhost:8080/api/", "http://localhost:8080/api"],
    ["HTTP://LOCALHOST:3000", "http://localhost:3000"],
    ["http://127.0.0.1:5000/x", "http://127.0.0.1:5000/x"],
    ["http://localhost:80/", "http://localhost"],
  ])("accepts %j as %j", (input, expected) => {
    expect(normalizeBaseUrl(input)).toBe(expected);
  });

  it.each([
    ["http://api.example.com", httpsRequiredMessage],
    ["http://0.0.0.0:8080", httpsRequiredMessage],
    ["http://[::1]:8080", httpsRequiredMessage],
    ["http://localhost.example.com", httpsRequiredMessage],
    ["http://127.0.0.2", httpsRequiredMessage],
    ["ftp://localhost", httpsRequiredMessage],
    ["ws://127.0.0.1:9000", httpsRequiredMessage],
    ["http://user:secret@api.example.com", httpsRequiredMessage],
    ["https://user:secret@api.example.com", credentialsRefusedMessage],
    ["https://user@api.example.com", credentialsRefusedMessage],
    ["https://:secret@api.example.com", credentialsRefusedMessage],
    ["http://admin:admin@localhost:8080", credentialsRefusedMessage],
    ["https://api.example.com/?tenant=a", queryRefusedMessage],
    ["https://api.example.com?", queryRefusedMessage],
    ["https://api.example.com/path?x#y", queryRefusedMessage],
    ["https://api.example.com/#top", fragmentRefusedMessage],
    ["https://api.example.com#", fragmentRefusedMessage],
  ])("refuses %j", (input, message) => {
    expect(() => normalizeBaseUrl(input)).toThrow(new Error(message));
  });

  it.each(["api.example.com", "", "   ", "//api.example.com"])(
    "fails with the URL parser's error for %j",
    (input) => {
      let failure: unknown;
      try {
        normalizeBaseUrl(input);
      } catch (reason) {
        failure = reason;
      }
      expect(failure).toBeInstanceOf(TypeError);
      expect((failure as Error).message).not.toBe(httpsRequiredMessage);
    },
  );

  it("accepts the built-in address, an https one", () => {
    expect(defaultBackendUrl).toMatch(/^https:\/\/[^/]+/);
    expect(normalizeBaseUrl(defaultBackendUrl)).toBe(defaultBackendUrl.replace(/\/$/, ""));
  });
});

describe("settings in local storage", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    [null, undefined],
    ["", undefined],
    ["   ", undefined],
    ["  org-1 ", "org-1"],
  ])("loadOrganizationId reads %j as %j", (stored, expected) => {
    if (stored !== null) localStorage.setItem(organizationIdKey, stored);
    expect(loadOrganizationId()).toBe(expected);
  });

  it.each([
    [null, defaultBackendUrl],
    ["  ", defaultBackendUrl],
    [" http://localhost:8080 ", "http://localhost:8080"],
    ["not a url", "not a url"],
  ])("loadBackendUrl reads %j as %j", (stored, expected) => {
    if (stored !== null) localStorage.setItem(backendUrlKey, stored);
    expect(loadBackendUrl()).toBe(expected);
  });

  it("saves the organisation id untrimmed and the backend address trimmed, and clears the address", () => {
    saveOrganizationId(" org-2 ");
    saveBackendUrl("  https://own.example.com/  ");
    expect(localStorage.getItem("tessaline.organization-id")).toBe(" org-2 ");
    expect(localStorage.getItem("tessaline.backend-url")).toBe("https://own.example.com/");
    clearBackendUrl();
    expect(localStorage.getItem("tessaline.backend-url")).toBeNull();
    expect(loadBackendUrl()).toBe(defaultBackendUrl);
  });

  it("uses the store a caller passes instead of local storage", () => {
    const values = new Map<string, string>();
    const store = {
      getItem: (key: string) => values.get(key) ?? null,
      setItem: (key: string, value: string) => void values.set(key, value),
      removeItem: (key: string) => void values.delete(key),
    };
    saveBackendUrl(" https://other.example.com ", store);
    saveOrganizationId("org-3", store);
    expect([loadBackendUrl(store), loadOrganizationId(store)]).toEqual([
      "https://other.example.com",
      "org-3",
    ]);
    expect(localStorage.length).toBe(0);
  });
});

describe("isNativeShell", () => {
  afterEach(() => {
    delete window.__TESSALINE_BRIDGE__;
  });

  it("is false without the bridge global and true with it, whatever its value", () => {
    expect(isNativeShell()).toBe(false);
    window.__TESSALINE_BRIDGE__ = undefined;
    expect(isNativeShell()).toBe(true);
  });
});
