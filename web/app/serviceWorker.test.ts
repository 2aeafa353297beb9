import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it, vi } from "vitest";

// The service worker of the browser deployment, run against a small in-memory Cache API and network.

const source = readFileSync(resolve(__dirname, "../public/service-worker.js"), "utf8");
const origin = "https://control.example.net";

interface FakeResponse {
  ok: boolean;
  status: number;
  body: string;
  clone(): FakeResponse;
}

interface FakeRequest {
  method: string;
  url: string;
  mode: string;
  destination: string;
}

function response(body: string, status = 200): FakeResponse {
  return { ok: status >= 200 && status < 300, status, body, clone: () => response(body, status) };
}

function request(path: string, init: Partial<FakeRequest> = {}): FakeRequest {
  return { method: "GET", url: new URL(path, origin).href, mode: "cors", destination: "", ...init };
}

const keyOf = (key: string | FakeRequest) =>
  new URL(typeof key === "string" ? key : key.url, origin).pathname;

function installWorker(network: (target: string | FakeRequest) => Promise<FakeResponse>) {
  const stores = new Map<string, Map<string, FakeResponse>>();
  const open = async (name: string) => {
    if (!stores.has(name)) stores.set(name, new Map());
    const store = stores.get(name)!;
    return {
      put: async (key: string | FakeRequest, value: FakeResponse) => void store.set(keyOf(key), value),
      addAll: async (paths: string[]) => {
        const answers = await Promise.all(paths.map((path) => network(path)));
        if (answers.some((answer) => !answer.ok)) throw new TypeError("addAll: bad status");
        paths.forEach((path, index) => store.set(path, answers[index]));
      },
    };
  };
  const caches = {
    open,
    keys: async () => [...stores.keys()],
    delete: async (name: string) => stores.delete(name),
    match: async (key: string | FakeRequest, options: { cacheName: string }) =>
      stores.get(options.cacheName)?.get(keyOf(key)),
  };
  const listeners = new Map<string, (event: unknown) => void>();
  const worker = {
    location: new URL(origin),
    addEventListener: (type: string, listener: (event: unknown) => void) => listeners.set(type, listener),
    skipWaiting: vi.fn(async () => undefined),
    clients: { claim: vi.fn(async () => undefined) },
  };
  const fetch = vi.fn(network);
  // The worker's own script, run as the browser runs it, with its globals handed in.
  // eslint-disable-next-line @typescript-eslint/no-implied-eval -- running that very text is the test
  const run = new Function("self", "caches", "fetch", source) as (...globals: unknown[]) => void;
  run(worker, caches, fetch);

  async function lifecycle(type: "install" | "activate") {
    let done: Promise<unknown> = Promise.resolve();
    listeners.get(type)!({ waitUntil: (promise: Promise<unknown>) => (done = promise) });
    await done;
  }

  /** The worker's answer, or null when it leaves the request to the browser. */
  async function dispatch(target: FakeRequest): Promise<FakeResponse | null> {
    const answered: { answer?: Promise<FakeResponse> } = {};
    listeners.get("fetch")!({
      request: target,
      respondWith: (promise: Promise<FakeResponse>) => (answered.answer = promise),
    });
    const result = answered.answer === undefined ? null : await answered.answer;
    await new Promise((settle) => setTimeout(settle, 0));
    return result;
  }

  return { stores, worker, fetch, lifecycle, dispatch };
}

const online = async (target: string | FakeRequest) => response(`network ${keyOf(target)}`);

describe("service worker", () => {
  it("stores the app shell at installation and skips waiting", async () => {
    const sw = installWorker(online);
    await sw.lifecycle("install");
    expect([...sw.stores.get("tessaline-control-v1")!.keys()]).toEqual([
      "/",
      "/manifest.webmanifest",
      "/tessaline-icon.svg",
    ]);
    expect(sw.worker.skipWaiting).toHaveBeenCalled();
  });

  it("fails the installation when a shell path answers outside 2xx", async () => {
    const sw = installWorker(async (target) =>
      keyOf(target) === "/tessaline-icon.svg" ? response("", 404) : online(target),
    );
    await expect(sw.lifecycle("install")).rejects.toThrow(new TypeError("addAll: bad status"));
  });

  it("drops the caches of older versions when it activates and takes control", async () => {
    const sw = installWorker(online);
    await sw.lifecycle("install");
    sw.stores.set("tessaline-control-v0", new Map());
    await sw.lifecycle("activate");
    expect([...sw.stores.keys()]).toEqual(["tessaline-control-v1"]);
    expect(sw.worker.clients.claim).toHaveBeenCalled();
  });

  it.each([
    { name: "a POST", target: request("/index.html", { method: "POST", mode: "navigate" }) },
    {
      name: "another origin",
      target: request("http://127.0.0.1:8080/api/v1/users/me", { destination: "script" }),
    },
    { name: "a path under /api/", target: request("/api/v1/organizations", { mode: "navigate" }) },
    {
      name: "a request of no cached kind",
      target: request("/manifest.webmanifest", { destination: "manifest" }),
    },
  ])("leaves $name to the browser", async ({ target }) => {
    const sw = installWorker(online);
    expect(await sw.dispatch(target)).toBeNull();
    expect(sw.fetch).not.toHaveBeenCalled();
  });

  it("answers navigations from the network and keeps the last good page under /", async () => {
    const sw = installWorker(online);
    const answer = await sw.dispatch(request("/verify-email?token=abc", { mode: "navigate" }));
    expect(answer?.body).toBe("network /verify-email");
    expect(sw.stores.get("tessaline-control-v1")!.get("/")?.body).toBe("network /verify-email");
  });

  it("passes a failed navigation answer on without storing it", async () => {
    const sw500 = installWorker(async () => response("oops", 503));
    sw500.stores.set("tessaline-control-v1", new Map([["/", response("stored page")]]));
    const answer = await sw500.dispatch(request("/", { mode: "navigate" }));
    expect(answer?.status).toBe(503);
    expect(sw500.stores.get("tessaline-control-v1")!.get("/")?.body).toBe("stored page");
  });

  it("falls back to the stored page offline, and fails without one", async () => {
    const offline = async () => {
      throw new TypeError("Failed to fetch");
    };
    const sw = installWorker(offline);
    await expect(sw.dispatch(request("/reset-password", { mode: "navigate" }))).rejects.toThrow(
      "Failed to fetch",
    );
    sw.stores.set("tessaline-control-v1", new Map([["/", response("stored page")]]));
    expect((await sw.dispatch(request("/reset-password", { mode: "navigate" })))?.body).toBe("stored page");
  });

  it("answers scripts, styles, images and fonts from the cache once fetched", async () => {
    const sw = installWorker(online);
    for (const destination of ["script", "style", "image", "font"]) {
      const target = request(`/assets/file-${destination}`, { destination });
      expect((await sw.dispatch(target))?.body).toBe(`network /assets/file-${destination}`);
      expect((await sw.dispatch(target))?.body).toBe(`network /assets/file-${destination}`);
    }
    expect(sw.fetch).toHaveBeenCalledTimes(4);
  });

  it("does not store an asset answered outside 2xx", async () => {
    const sw = installWorker(async () => response("missing", 404));
    const target = request("/assets/gone.js", { destination: "script" });
    expect((await sw.dispatch(target))?.status).toBe(404);
    await sw.dispatch(target);
    expect(sw.fetch).toHaveBeenCalledTimes(2);
  });
});
