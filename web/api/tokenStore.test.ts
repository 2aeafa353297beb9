import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { clearRefreshToken, loadRefreshToken, refreshTokenSessionKey, storeRefreshToken } from "./tokenStore";
import { installFakeBridge } from "../platform/testing/fakeBridge";

beforeEach(() => sessionStorage.clear());
afterEach(() => {
  delete window.__TESSALINE_BRIDGE__;
});

describe("refresh-token store in a browser", () => {
  it("keeps the token in session storage", async () => {
    expect(await loadRefreshToken()).toBeNull();
    await storeRefreshToken("refresh-1");
    expect(sessionStorage.getItem(refreshTokenSessionKey)).toBe("refresh-1");
    expect(await loadRefreshToken()).toBe("refresh-1");
    await clearRefreshToken();
    expect(await loadRefreshToken()).toBeNull();
  });
});

describe("refresh-token store inside the shell", () => {
  it("goes through the three native commands and leaves session storage alone", async () => {
    let stored: string | null = null;
    const bridge = installFakeBridge({
      store_refresh_token: (args) => {
        stored = args.token as string;
        return null;
      },
      load_refresh_token: () => stored,
      clear_refresh_token: () => {
        stored = null;
        return null;
      },
    });
    await storeRefreshToken("r".repeat(40));
    expect(await loadRefreshToken()).toBe("r".repeat(40));
    await clearRefreshToken();
    expect(await loadRefreshToken()).toBeNull();
    expect(bridge.calls).toEqual([
      ["store_refresh_token", { token: "r".repeat(40) }],
      ["load_refresh_token", {}],
      ["clear_refresh_token", {}],
      ["load_refresh_token", {}],
    ]);
    expect(sessionStorage.length).toBe(0);
  });

  it("fails with the command's message text", async () => {
    installFakeBridge({
      store_refresh_token: () => {
        throw "Das Sitzungstoken hat eine ungültige Länge.";
      },
      load_refresh_token: () => 42,
    });
    await expect(storeRefreshToken("short")).rejects.toBe("Das Sitzungstoken hat eine ungültige Länge.");
    await expect(loadRefreshToken()).rejects.toBe(
      "Die Desktop-Schnittstelle hat auf „load_refresh_token“ eine ungültige Antwort gegeben.",
    );
  });
});
