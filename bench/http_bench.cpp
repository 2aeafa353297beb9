// Per-request cost of the HTTP client over loopback HTTPS: sequential GETs through one client (the
// program's way: connection, TLS session and CA store kept) beside the same requests each through a
// fresh client (a new connection, TLS handshake and CA store every time, as before). The trust file
// given should hold the system's store plus the benchmark's own authority, so that loading it costs
// what loading the system store costs. Prints one JSON line: medians, 95th percentiles, fastest and
// slowest in ms.
// Usage: tessaline_http_bench <https url> <trust file> [requests=200]

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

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

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(p / 100 * values.size()));
  return values[at];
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
  std::vector<double> fresh;
  for (int i = 0; i < std::max(1, requests / 4); ++i) {
    HttpClient client({}, scope, {}, trust);
    const double ms = timed_request(client, url);
    if (ms < 0) return 1;
    fresh.push_back(ms);
  }
  std::printf(
      "{\"requests\":%d,\"reusedMedianMs\":%.3f,\"reusedP95Ms\":%.3f,\"reusedMinMs\":%.3f,"
      "\"reusedMaxMs\":%.3f,\"freshRequests\":%zu,\"freshMedianMs\":%.3f,\"freshP95Ms\":%.3f,"
      "\"freshMinMs\":%.3f,\"freshMaxMs\":%.3f}\n",
      requests, percentile(reused, 50), percentile(reused, 95), percentile(reused, 0),
      percentile(reused, 100), fresh.size(), percentile(fresh, 50), percentile(fresh, 95),
      percentile(fresh, 0), percentile(fresh, 100));
  return 0;
}
