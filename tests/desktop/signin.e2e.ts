import { beforeEach, describe, expect, it } from "vitest";
import { INVITEE, MFA_USER, ORGANIZATION_NAME, OWNER, SECOND_ORGANIZATION_NAME } from "../backend/server.mjs";
import { artifactPath } from "../support/browser";
import { desktopSuite } from "../support/desktopSuite";
import { clearStoredTokens, storedTokens } from "../support/secretService";
import { appStartPage, screenshot } from "../support/webdriver";

// Signing in inside the real shell: the sign-in form typed into and clicked through WebDriver, the
// backend reached only through the shell's HTTP service, the refresh token kept in the Secret Service.

const suite = desktopSuite("signin", { backend: true, start: "sign-in form" });

beforeEach(async () => {
  await clearStoredTokens();
  await suite.session.execute(`localStorage.removeItem("tessaline.organization-id");`);
  await suite.session.navigate(appStartPage);
  await suite.session.waitFor("the sign-in form", `return document.querySelector(".login-card") !== null;`);
});

async function signIn(email: string, password: string, code = "") {
  for (const [label, text] of [
    ["E-Mail-Adresse", email],
    ["Passwort", password],
    ["2FA-Code (falls aktiviert)", code],
  ]) {
    const field = await suite.session.field(label);
    await field.clear();
    if (text) await field.type(text);
  }
  await (await suite.session.button("Willkommen zurück")).click();
}

const workspaceShown = () =>
  suite.session.waitFor<{ name: string; email: string; organization: string }>(
    "the workspace",
    `const card = document.querySelector(".app-shell .profile-card");
     if (!card) return null;
     const select = document.querySelector('select[aria-label="Organisation wechseln"]');
     return {
       name: card.querySelector("strong").textContent,
       email: card.querySelector("small").textContent,
       organization: select ? select.selectedOptions[0].textContent : "",
     };`,
  );

const formError = () =>
  suite.session.waitFor<string>(
    "the form's error",
    `const error = document.querySelector(".login-card .form-error");
     return error ? error.textContent : null;`,
  );

describe("sign-in inside the desktop shell", () => {
  it("signs in against a backend whose answers carry headers a page's Headers object refuses", async () => {
    // As sent by some proxies: a Latin-1 value, a name with a blank, an empty name (checked on the
    // wire in the fake backend's tests).
    suite.backend.setRawResponseHeaders([
      ["X-Greeting", "Gr\u00fc\u00dfe"],
      ["X Bad Name", "blank inside"],
      ["", "empty name"],
    ]);
    await signIn(OWNER.email, OWNER.password);
    expect(await workspaceShown()).toEqual({
      name: OWNER.displayName,
      email: OWNER.email,
      organization: ORGANIZATION_NAME,
    });
    expect(suite.backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
    await screenshot(await artifactPath("desktop", "signin-odd-headers.png"));

    // What the HTTP service hands the page: the Latin-1 value as a byte string, the other two left out.
    const rid = await suite.session.invoke<number>("plugin:http|fetch", {
      method: "GET",
      url: `${suite.backend.url}/api/v1/users/me`,
      headers: [],
      body: null,
    });
    const sent = await suite.session.invoke<{ status: number; headers: [string, string][] }>(
      "plugin:http|fetch_send",
      {
        rid: rid.ok ? rid.value : -1,
      },
    );
    expect(sent.ok).toBe(true);
    const headers = sent.ok ? sent.value.headers : [];
    expect(headers).toContainEqual(["X-Greeting", "Grüße"]);
    expect(headers.map(([name]) => name)).not.toContain("X Bad Name");
    expect(headers.map(([name]) => name)).not.toContain("");
  });

  it("signs the owner in through the shell's HTTP service and keeps the refresh token in the Secret Service", async () => {
    await signIn(OWNER.email, OWNER.password);
    expect(await workspaceShown()).toEqual({
      name: OWNER.displayName,
      email: OWNER.email,
      organization: ORGANIZATION_NAME,
    });
    await screenshot(await artifactPath("desktop", "signin-workspace.png"));

    // Every request came from the shell's HTTP client, none from the page (which would send its
    // origin and WebKit's user agent).
    const requests = suite.backend.requests();
    expect(requests.map((request) => `${request.method} ${request.path}`)).toEqual(
      expect.arrayContaining(["POST /auth/login", "GET /users/me", "GET /organizations"]),
    );
    for (const request of requests) {
      expect(request.headers["user-agent"]).toBe("TessalineControl");
      expect(request.headers.origin).toBeUndefined();
    }
    const login = suite.backend.requests({ method: "POST", path: "/auth/login" });
    expect(login.map((request) => request.json)).toEqual([
      expect.objectContaining({ email: OWNER.email, password: OWNER.password }),
    ]);
    const me = suite.backend.requests({ method: "GET", path: "/users/me" }).at(-1)!;
    expect(me.headers.authorization).toMatch(/^Bearer \S+$/);

    // The page's own network access stays closed: the same backend is out of its reach.
    const direct = await suite.session.executeAsync<string>(
      `const done = arguments[1];
       fetch(arguments[0] + "/api/v1/health").then((r) => done("reached " + r.status), (e) => done("refused: " + e));`,
      [suite.backend.url],
    );
    expect(direct).toMatch(/^refused: TypeError/);
    expect(suite.backend.requests()).toHaveLength(requests.length);

    // The refresh token is in the keyring, not in the page's storage.
    const tokens = await storedTokens();
    expect(tokens).toHaveLength(1);
    expect(tokens[0]).not.toBe("");
    const pageStorage = await suite.session.execute<string[]>(
      `return [...Object.keys(sessionStorage), ...Object.keys(localStorage)];`,
    );
    expect(pageStorage.some((key) => /token/i.test(key))).toBe(false);
  });

  it("renews an expired access token with the refresh token from the Secret Service", async () => {
    await signIn(OWNER.email, OWNER.password);
    await workspaceShown();
    const [first] = await storedTokens();
    suite.backend.expireAccessTokens();
    suite.backend.clearRequests();

    await (
      await suite.session.find(`//option[normalize-space(.)='${SECOND_ORGANIZATION_NAME}']`, "xpath")
    ).click();
    await suite.session.waitFor(
      "the second organisation",
      `const select = document.querySelector('select[aria-label="Organisation wechseln"]');
       return select.selectedOptions[0].textContent === arguments[0];`,
      [SECOND_ORGANIZATION_NAME],
    );

    const renewals = suite.backend.requests({ method: "POST", path: "/auth/refresh" });
    expect(renewals.map((request) => request.json)).toEqual([{ refresh_token: first }]);
    // The backend rotates the token; the keyring holds the new one only.
    const after = await storedTokens();
    expect(after).toHaveLength(1);
    expect(after[0]).not.toBe(first);
  });

  it.each([
    {
      step: "the workspace load",
      address: appStartPage,
      account: OWNER,
      fault: (): void => suite.backend.serverErrorNext({ method: "GET", path: "/organizations", times: 3 }),
      message: expect.stringMatching(/\S/) as unknown,
    },
    {
      step: "the invitation's acceptance",
      address: "tessaline://localhost/accept-invitation?token=inv-unknown",
      account: INVITEE,
      fault: (): void => undefined,
      message: "Die Einladung ist ungültig oder abgelaufen.",
    },
  ])(
    "keeps the session when $step fails after the sign-in, and shows the failure at once",
    async ({ address, account, fault, message }) => {
      await suite.session.navigate(address);
      await suite.session.waitFor(
        "the sign-in form",
        `return document.querySelector(".login-card") !== null;`,
      );
      fault();
      // A sign-out, were one sent, would be answered only after a minute.
      suite.backend.slowNext(60_000, { method: "POST", path: "/auth/logout" });
      await signIn(account.email, account.password);
      expect(await formError()).toEqual(message);

      expect(suite.backend.requests({ method: "POST", path: "/auth/logout" })).toEqual([]);
      const tokens = await storedTokens();
      expect(tokens).toHaveLength(1);
      expect(tokens[0]).toMatch(/\S/);
      // A refused invitation is tried again at the next sign-in: its link stays in the address.
      expect(await suite.session.url()).toBe(address);
      expect(await suite.session.execute(`return document.querySelector(".app-shell") === null;`)).toBe(true);
    },
  );

  it("asks for the second factor with the backend's message, then signs in with it", async () => {
    await signIn(MFA_USER.email, MFA_USER.password);
    expect(await formError()).toBe("Bitte geben Sie Ihren 2FA-Code ein.");
    expect(await storedTokens()).toEqual([]);

    await signIn(MFA_USER.email, MFA_USER.password, MFA_USER.mfaCode);
    expect(await workspaceShown()).toMatchObject({ name: MFA_USER.displayName, email: MFA_USER.email });
    const logins = suite.backend.requests({ method: "POST", path: "/auth/login" });
    expect(logins.at(-1)!.json).toMatchObject({ mfa_code: MFA_USER.mfaCode });
    expect(await storedTokens()).toHaveLength(1);
  });

  it("shows the backend's message for a wrong password and keeps the typed address", async () => {
    await signIn(OWNER.email, "falsch");
    expect(await formError()).toBe("E-Mail-Adresse oder Passwort ist falsch.");
    await screenshot(await artifactPath("desktop", "signin-wrong-password.png"));
    expect(await (await suite.session.field("E-Mail-Adresse")).value()).toBe(OWNER.email);
    expect(await storedTokens()).toEqual([]);
    expect(suite.backend.requests({ method: "POST", path: "/auth/login" })).toHaveLength(1);
  });

  it("opens the demo from the sign-in screen's button without a request to the backend", async () => {
    await (await suite.session.button("Demo öffnen")).click();
    const demo = await workspaceShown();
    expect(demo.name).not.toBe("");
    await screenshot(await artifactPath("desktop", "signin-demo.png"));
    expect(suite.backend.requests()).toEqual([]);
    expect(await storedTokens()).toEqual([]);
  });
});
