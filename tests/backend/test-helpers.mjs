// @ts-check
// Helpers for the fake backend's own tests: one plain HTTP call, and sign-in of a seeded account.

/**
 * @typedef {{ status: number, headers: Headers, text: string, json: any }} Answer
 */

/**
 * Sends one request to the server and reads the whole answer.
 * @param {{ url: string }} backend
 * @param {string} method
 * @param {string} path below /api/v1, or an absolute path starting with "/__control"
 * @param {{ token?: string, body?: unknown, headers?: Record<string, string> }} [options]
 * @returns {Promise<Answer>}
 */
export async function call(backend, method, path, options = {}) {
  /** @type {Record<string, string>} */
  const headers = { Accept: "application/json", ...options.headers };
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  if (options.body !== undefined) headers["Content-Type"] = "application/json";
  const full = path.startsWith("/__control") ? path : `/api/v1${path}`;
  const response = await fetch(backend.url + full, {
    method,
    headers,
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
  });
  const text = await response.text();
  let json;
  try {
    json = text ? JSON.parse(text) : undefined;
  } catch {
    json = undefined;
  }
  return { status: response.status, headers: response.headers, text, json };
}

/**
 * Signs a seeded account in and returns its tokens and first organisation.
 * @param {{ url: string }} backend
 * @param {{ email: string, password: string, mfaCode?: string }} account
 * @returns {Promise<{ token: string, refreshToken: string, organizations: any[], org: { id: string, [member: string]: any } }>}
 */
export async function signIn(backend, account) {
  const login = await call(backend, "POST", "/auth/login", {
    body: {
      email: account.email,
      password: account.password,
      client_name: "Tessaline Control",
      mfa_code: account.mfaCode,
    },
  });
  if (login.status !== 200) throw new Error(`sign-in failed: ${login.status} ${login.text}`);
  const { access_token: token, refresh_token: refreshToken } = login.json.data;
  const orgs = await call(backend, "GET", "/organizations", { token });
  return {
    token,
    refreshToken,
    organizations: /** @type {any[]} */ (orgs.json.data),
    org: orgs.json.data[0],
  };
}
