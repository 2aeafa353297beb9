// Per-request cost of the HTTP client over loopback HTTPS: sequential GETs through one client (the
// program's way: connection, TLS session and CA store kept), each answer handed to the waiting
// thread; the same with each request started from a GLib main loop and its answer handed back to
// that loop (post_to_main), as the HTTP service starts them and gets their answers; and the same
// requests each through a fresh client (a new connection, TLS handshake and CA store every time).
// The trust file given should hold the system's store plus the benchmark's own authority, so that
// loading it costs what loading the system store costs. Prints one JSON line: every request's time
// in ms, by series (`reused`, `mainLoop`, `fresh`).
// Usage: tessaline_http_bench <https url> <trust file> [requests=200]

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/main_thread.hpp"
#include "services/http_transfer.hpp"

namespace {

using tessaline::services::HttpClient;
using tessaline::services::HttpOutcome;
using tessaline::services::HttpRequest;
using tessaline::services::HttpResponse;

/// One request through `client`, waited for; its time in milliseconds, or a negative value on failure.
double timed_request(HttpClient& client, const std::string& url) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  client.start(
      HttpRequest{"GET", url, {{"Accept", "application/json"}}, std::nullopt}, [&](HttpOutcome outcome) {
        std::lock_guard lock(mutex);
        ok = std::holds_alternative<HttpResponse>(outcome) && std::get<HttpResponse>(outcome).status == 200;
        if (!ok && std::holds_alternative<std::string>(outcome))
          std::fprintf(stderr, "request failed: %s\n", std::get<std::string>(outcome).c_str());
        done = true;
        ended.notify_one();
      });
  std::unique_lock lock(mutex);
  ended.wait(lock, [&] { return done; });
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ok ? ms : -1;
}

/// `requests` sequential requests through `client` as the HTTP service makes them: each started on
/// the main loop, its outcome handed back to the main loop, the next started from there. Their times
/// in ms, or none when one failed.
std::optional<std::vector<double>> through_main_loop(HttpClient& client, const std::string& url,
                                                     int requests) {
  std::vector<double> times;
  bool failed = false;
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  std::function<void()> next = [&] {
    if (failed || static_cast<int>(times.size()) == requests) return g_main_loop_quit(loop);
    const auto start = std::chrono::steady_clock::now();
    client.start(
        HttpRequest{"GET", url, {{"Accept", "application/json"}}, std::nullopt},
        [&, start](HttpOutcome outcome) {
          const bool ok =
              std::holds_alternative<HttpResponse>(outcome) && std::get<HttpResponse>(outcome).status == 200;
          tessaline::framework::post_to_main([&, start, ok] {
            if (!ok) failed = true;
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            next();
          });
        });
  };
  tessaline::framework::post_to_main(next);
  g_main_loop_run(loop);
  if (failed) return std::nullopt;
  return times;
}

/// The values as a JSON array of milliseconds (to the microsecond).
std::string json_array(const std::vector<double>& values) {
  std::string text = "[";
  char number[32];
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::snprintf(number, sizeof number, "%s%.3f", i == 0 ? "" : ",", values[i]);
    text += number;
  }
  return text + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <https url> <trust file> [requests=200]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const tessaline::services::HttpTrust trust{argv[2]};
  const int requests = argc > 3 ? std::max(1, std::atoi(argv[3])) : 200;
  auto scope = [](std::string_view) { return true; };

  std::vector<double> reused;
  {
    HttpClient client({}, scope, {}, trust);
    if (timed_request(client, url) < 0) return 1;  // the first one sets up what the others reuse
    for (int i = 0; i < requests; ++i) {
      const double ms = timed_request(client, url);
      if (ms < 0) return 1;
      reused.push_back(ms);
    }
  }
  std::optional<std::vector<double>> main_loop;
  {
    HttpClient client({}, scope, {}, trust);
    if (timed_request(client, url) < 0) return 1;
    main_loop = through_main_loop(client, url, requests);
    if (!main_loop) return 1;
  }
  std::vector<double> fresh;
  for (int i = 0; i < std::max(1, requests / 4); ++i) {
    HttpClient client({}, scope, {}, trust);
    const double ms = timed_request(client, url);
    if (ms < 0) return 1;
    fresh.push_back(ms);
  }
  std::printf("{\"reused\":%s,\"mainLoop\":%s,\"fresh\":%s}\n", json_array(reused).c_str(),
              json_array(*main_loop).c_str(), json_array(fresh).c_str());
  return 0;
}
