#pragma once

// The HTTP client behind the HTTP service: one curl multi handle driven by a thread of its own, so
// that connections (HTTP/1.1 keep-alive and HTTP/2 where the server offers it), TLS sessions, the CA
// store, the DNS cache and the cookies are kept across requests. Each request runs as the page
// described it, redirects followed with the URL scope checked before each connection, the answer
// read whole.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "services/http_headers.hpp"
#include "services/url_scope.hpp"

namespace tessaline::services {

struct HttpLimits {
  /// Time to establish a connection (name lookup, TCP and TLS handshakes).
  std::chrono::milliseconds connect_timeout{10'000};
  /// Time for the whole exchange, redirects included; a hung server cannot hold a request (and the
  /// page's poll waiting on it) for longer. It starts when the request gets its turn (see below).
  std::chrono::milliseconds total_timeout{60'000};
  /// Largest response body kept in memory.
  std::size_t max_body_bytes = 256u * 1024u * 1024u;
  /// Redirects followed before the request fails (the web platform's limit).
  int max_redirects = 20;
  /// Requests to one origin (scheme, host, port) that run at once, as browsers allow over HTTP/1.1;
  /// further ones wait their turn in order. Every request in flight holds a connection over
  /// HTTP/1.1, so this also bounds the connections (and file descriptors) one origin takes.
  std::size_t requests_per_origin = 6;
  /// The same once the origin has answered over HTTP/2, where the requests share one connection.
  std::size_t requests_per_multiplexed_origin = 100;
  /// Idle connections kept for reuse, over all origins: every connection of four origins' turns, so
  /// that no connection to an origin is closed while its requests keep coming. (libcurl's own
  /// default follows the number of transfers under way and drops to four whenever one runs alone.)
  std::size_t kept_connections = 24;
};

/// Whom the client trusts for TLS. The program always uses the default: the system's certificate
/// store. Only tests and benchmarks name a throw-away authority of their own.
struct HttpTrust {
  /// A PEM file of certificate authorities used instead of the system store; empty for the system
  /// store.
  std::filesystem::path ca_file;
};

struct HttpRequest {
  std::string method;  ///< upper case for the standard methods
  std::string url;     ///< normalised absolute http or https URL, already admitted by the scope
  HeaderList headers;
  std::optional<std::string> body;  ///< the exact bytes, or none
};

struct HttpResponse {
  long status = 0;
  std::string status_text;  ///< raw bytes
  std::string url;          ///< the final URL after redirects
  HeaderList headers;       ///< only names that are tokens (see ResponseHeaderReader); raw value bytes
  std::string body;
};

/// Either the answer or a message text.
using HttpOutcome = std::variant<HttpResponse, std::string>;

/// The failures the page tells apart from a server out of reach, by the words their texts begin
/// with (web/platform/http.ts reads them; see bridge_protocol.hpp):
/// - the server was reached but the whole answer did not arrive within `total_timeout`:
///   "time limit reached: no complete answer within <milliseconds> ms";
/// - a connection stood and the exchange failed in any other way: the server answered something
///   the client cannot read as HTTP (a bad status line or chunk size, a header line without a colon
///   or beyond libcurl's 100 KB, two different Content-Length values), cut the answer short, sent a
///   body beyond `max_body_bytes`, or a redirect that cannot be followed: "unreadable answer:
///   <details>".
/// Every other failure happened before a connection stood (the server out of reach).
inline constexpr std::string_view kTimeLimitFailure = "time limit reached: ";
inline constexpr std::string_view kUnreadableAnswerFailure = "unreadable answer: ";

/// Makes sure libcurl's process-wide state exists; the first call sets it up (and the last user of
/// the process never tears it down: it lives until the process ends). Thread-safe.
void ensure_curl_initialised();

/// Parses and normalises an absolute http or https URL the way the transfer will send it: bytes above
/// 0x7F after the host percent-encoded, every escape kept as it stands. No value for anything else.
std::optional<std::string> normalize_http_url(std::string_view url);

/// Scheme, host and port of a normalised URL ("https://example.com:443"); empty for anything else.
std::string origin_of(const std::string& url);

/// The requests in flight, on one thread of their own. Requests are started and cancelled from any
/// thread; each one ends by calling its completion on the client's thread, exactly once, unless it
/// was cancelled or the client stopped first. The thread, the curl handles and the cookie store are
/// made at the first request.
class HttpClient {
 public:
  using Completion = std::function<void(HttpOutcome)>;
  /// The name of the client's thread.
  static constexpr const char* kThreadName = "http";

  /// `cookie_file` is loaded at the first request and written when a response changed the cookies
  /// (and once more when the client stops, should anything be left unwritten).
  HttpClient(HttpLimits limits, UrlScopeCheck in_scope, std::filesystem::path cookie_file,
             HttpTrust trust = {});
  /// Stops (see `stop`).
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// Queues `request` behind the requests to the same origin that are waiting; answers the id by
  /// which it can be cancelled (never 0). After `stop` the request ends at once with a failure.
  std::uint64_t start(HttpRequest request, Completion done);
  /// Ends the request `id` without calling its completion; unknown or finished ids are ignored.
  void cancel(std::uint64_t id);
  /// Ends the requests `ids` of a page that went at once, as `cancel` does each: none of them is
  /// started by a turn that another of them frees. Then the heap's free memory goes back to the
  /// system, what these requests held and what was freed before the call: a page may leave
  /// megabytes of unread bodies behind, which the allocator would otherwise keep for good.
  void end_page(std::vector<std::uint64_t> ids);
  /// Drops every request still in flight (their completions are not called), writes the cookie
  /// file if a change is unwritten, releases the curl handles and joins the thread. Idempotent;
  /// must not be called from a completion.
  void stop();

 private:
  struct Engine;
  void run();

  const HttpLimits limits_;
  const UrlScopeCheck in_scope_;
  const std::filesystem::path cookie_file_;
  const HttpTrust trust_;

  struct Command {
    enum class Kind { start, cancel } kind = Kind::start;
    std::uint64_t id = 0;
    HttpRequest request;
    Completion done;
    std::vector<std::uint64_t> cancelled;  ///< for `cancel`: the requests to end
    bool give_back_memory = false;         ///< for `cancel`: trim the heap afterwards
  };
  void push_cancel(std::vector<std::uint64_t> ids, bool give_back_memory);
  std::mutex mutex_;
  std::deque<Command> commands_;
  bool stopping_ = false;
  std::uint64_t next_id_ = 1;
  void* multi_ = nullptr;  ///< the thread's multi handle while it runs, for waking it
  std::thread thread_;
};

}  // namespace tessaline::services
