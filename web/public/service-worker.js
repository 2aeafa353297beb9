// Offline support for the browser deployment: the start page, the manifest and the icon are stored at
// installation; navigations go to the network first and fall back to the last page received; scripts,
// styles, images and fonts come from the cache once fetched. Backend calls are never touched.
/// <reference lib="webworker" />

const STATIC_CACHE = "tessaline-control-v1";
const APP_SHELL = ["/", "/manifest.webmanifest", "/tessaline-icon.svg"];
const CACHE_FIRST_DESTINATIONS = new Set(["script", "style", "image", "font"]);

/** @type {ServiceWorkerGlobalScope} */
const worker = /** @type {any} */ (self);

worker.addEventListener("install", (event) => {
  // addAll fails the installation when one of the paths cannot be fetched or answers outside 2xx.
  event.waitUntil(caches.open(STATIC_CACHE).then((cache) => cache.addAll(APP_SHELL)));
  void worker.skipWaiting();
});

worker.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(names.filter((name) => name !== STATIC_CACHE).map((name) => caches.delete(name))),
      )
      .then(() => worker.clients.claim()),
  );
});

/** Stores a copy of a good answer without holding up the page. */
function storeCopy(key, response) {
  if (!response.ok) return;
  const copy = response.clone();
  void caches
    .open(STATIC_CACHE)
    .then((cache) => cache.put(key, copy))
    .catch(() => undefined);
}

async function networkFirstPage(request) {
  let response;
  try {
    response = await fetch(request);
  } catch (failure) {
    const cached = await caches.match("/", { cacheName: STATIC_CACHE });
    if (cached) return cached;
    throw failure;
  }
  // Every page of the client is the same document, so the last good one serves any path offline.
  storeCopy("/", response);
  return response;
}

async function cacheFirstAsset(request) {
  const cached = await caches.match(request, { cacheName: STATIC_CACHE });
  if (cached) return cached;
  const response = await fetch(request);
  storeCopy(request, response);
  return response;
}

worker.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== worker.location.origin || url.pathname.startsWith("/api/")) return;
  if (request.mode === "navigate") {
    event.respondWith(networkFirstPage(request));
  } else if (CACHE_FIRST_DESTINATIONS.has(request.destination)) {
    event.respondWith(cacheFirstAsset(request));
  }
});
