#pragma once

// One HTTP exchange over libcurl, run on a worker thread: the request as the page described it,
// redirects followed with the URL scope checked before each connection, the answer read whole.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "services/url_scope.hpp"

namespace tessaline::services {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpLimits {
  /// Time to establish a connection (name lookup, TCP and TLS handshakes).
  std::chrono::milliseconds connect_timeout{10'000};
  /// Time for the whole exchange, redirects included; a hung server cannot hold a request (and the
  /// page's poll waiting on it) for longer.
  std::chrono::milliseconds total_timeout{60'000};
  /// Largest response body kept in memory.
  std::size_t max_body_bytes = 256u * 1024u * 1024u;
  /// Redirects followed before the request fails (the web platform's limit).
  int max_redirects = 20;
};

struct HttpRequest {
  std::string method;  ///< upper case for the standard methods
  std::string url;     ///< normalised absolute http or https URL, already admitted by the scope
  HeaderList headers;
  std::optional<std::string> body;  ///< the exact bytes, or none
};

struct HttpResponse {
  long status = 0;
  std::string status_text;
  std::string url;  ///< the final URL after redirects
  HeaderList headers;
  std::string body;
};

/// Either the answer or a message text.
using HttpOutcome = std::variant<HttpResponse, std::string>;

/// The cookie store that all transfers share, kept in one file (loaded when created, written after
/// each transfer).
class CookieJar {
 public:
  explicit CookieJar(std::filesystem::path file);
  ~CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  CURLSH* share() const { return share_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  static constexpr int kLockKinds = 8;
  std::filesystem::path file_;
  CURLSH* share_ = nullptr;
  std::mutex locks_[kLockKinds];
};

/// Parses and normalises an absolute http or https URL the way the transfer will use it; no value
/// for anything else.
std::optional<std::string> normalize_http_url(std::string_view url);

/// Runs one request to its end (or until `cancelled` turns true). Thread-safe.
HttpOutcome perform_http_request(const HttpRequest& request, const std::atomic<bool>& cancelled,
                                 const UrlScopeCheck& in_scope, const HttpLimits& limits,
                                 const CookieJar& cookies);

}  // namespace tessaline::services
