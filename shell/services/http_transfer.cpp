#include "services/http_transfer.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "services/atomic_write.hpp"
#include "services/http_headers.hpp"

namespace tessaline::services {

namespace {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using List = std::unique_ptr<curl_slist, ListCleanup>;
using Url = std::unique_ptr<CURLU, UrlCleanup>;
using CurlText = std::unique_ptr<char, CurlFree>;

std::string failure_text(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && *detail != '\0') {
    std::string extra = detail;
    while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.pop_back();
    text += ": " + extra;
  }
  return text;
}

std::string time_limit_failure(std::chrono::milliseconds limit) {
  return std::string(kTimeLimitFailure) + "no complete answer within " + std::to_string(limit.count()) +
         " ms";
}

std::string unreadable_answer(std::string details) {
  return std::string(kUnreadableAnswerFailure) + std::move(details);
}

/// A hop that ended with `code`, as the page is to learn it.
std::string transfer_failure(CURLcode code, const char* detail, bool connected,
                             std::chrono::milliseconds limit) {
  // Before a connection stood, the server was out of reach (no route, refused, name or TLS failure,
  // the connect time-out). After it, the server was there: it did not answer in time, or what it
  // answered cannot be read (a bad status line or chunk, a body cut short, a header line beyond
  // libcurl's limit, the connection dropped before the answer was whole).
  // A failure to connect at all counts as before a connection even when the hop had one: a kept
  // connection found closed is tried once more on a new one, which may then fail to come about.
  const bool connecting = code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST ||
                          code == CURLE_COULDNT_CONNECT || code == CURLE_SSL_CONNECT_ERROR ||
                          code == CURLE_PEER_FAILED_VERIFICATION;
  if (!connected || connecting) return failure_text(code, detail);
  if (code == CURLE_OPERATION_TIMEDOUT) return time_limit_failure(limit);
  return unreadable_answer(failure_text(code, detail));
}

/// While nothing is in flight the client's thread sleeps until a wake-up (a request, a
/// cancellation, the stop); while transfers run it also wakes for curl's own timers.
constexpr int kIdleWaitMs = std::numeric_limits<int>::max();
constexpr int kBusyWaitMs = 1000;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

/// `url` with every byte above 0x7F after its host percent-encoded ("m\xFCller" -> "m%FCller"), as
/// browsers send such an address (a redirect's absolute Location, say, which libcurl passes on with
/// the raw byte). The host is left to the URL parser.
std::string with_raw_bytes_encoded(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t authority = url.find("://");
  if (authority == std::string_view::npos) return std::string(url);
  const std::size_t after_host = url.find_first_of("/?#", authority + 3);
  if (after_host == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, after_host));
  for (const char c : url.substr(after_host)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
      continue;
    }
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

}  // namespace

std::optional<std::string> normalize_http_url(std::string_view url) {
  Url handle(curl_url());
  if (!handle) return std::nullopt;
  std::string text = with_raw_bytes_encoded(url);
  if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return std::nullopt;
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  CurlText scheme_text(scheme);
  std::string_view s(scheme_text.get());
  if (s != "http" && s != "https") return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  CurlText host_text(host);
  if (host_text == nullptr || *host_text == '\0') return std::nullopt;
  char* normalized = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &normalized, 0) != CURLUE_OK) return std::nullopt;
  CurlText result(normalized);
  return std::string(result.get());
}

std::string origin_of(const std::string& url) {
  Url handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(handle.get(), CURLUPART_HOST, &host, 0);
  curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  CurlText s(scheme), h(host), p(port);
  return std::string(s ? s.get() : "") + "://" + (h ? h.get() : "") + ":" + (p ? p.get() : "");
}

/// Everything the client's thread owns: the curl handles, the requests in flight and the origins'
/// turns. Touched by that thread only.
struct HttpClient::Engine {
  /// One request, across its redirects.
  struct Transfer {
    std::uint64_t id = 0;
    HttpRequest request;  ///< the current hop
    Completion done;
    std::string origin;  ///< where its turn is counted: the origin of the first URL
    std::chrono::steady_clock::time_point deadline;
    int hop = 0;
    bool connected = false;  ///< the current hop has its connection (new or kept) and sends
    Easy easy;
    List headers;
    char detail[CURL_ERROR_SIZE] = {};
    // What the callbacks of the current hop fill in.
    Engine* engine = nullptr;
    bool too_large = false;
    bool conflicting_length = false;  ///< two Content-Length values that differ
    ResponseHeaderReader response_headers;
    std::string body;
  };
  struct Origin {
    std::deque<std::uint64_t> waiting;
    std::size_t running = 0;
    bool multiplexed = false;
  };

  Engine(const HttpLimits& chosen, const UrlScopeCheck& scope, const std::filesystem::path& cookies,
         const HttpTrust& trusted)
      : limits(chosen), in_scope(scope), cookie_file(cookies), trust(trusted) {
    multi = curl_multi_init();
    share = curl_share_init();
    // One thread uses these handles, so the share needs no locks.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limits.requests_per_origin));
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(limits.kept_connections));

    // The cookie store: loaded once from the file; written back by `write_cookies`.
    jar.reset(curl_easy_init());
    if (jar) {
      curl_easy_setopt(jar.get(), CURLOPT_SHARE, share);
      curl_easy_setopt(jar.get(), CURLOPT_COOKIEFILE, cookie_file.c_str());
      curl_easy_setopt(jar.get(), CURLOPT_COOKIELIST, "RELOAD");
    }
  }

  ~Engine() {
    for (auto& [id, transfer] : transfers) {
      if (transfer->easy) curl_multi_remove_handle(multi, transfer->easy.get());
    }
    transfers.clear();
    if (cookies_changed) write_cookies();
    jar.reset();
    curl_multi_cleanup(multi);
    curl_share_cleanup(share);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void add(std::uint64_t id, HttpRequest request, Completion done) {
    auto transfer = std::make_unique<Transfer>();
    transfer->id = id;
    transfer->origin = origin_of(request.url);
    transfer->request = std::move(request);
    transfer->done = std::move(done);
    transfer->engine = this;
    origins[transfer->origin].waiting.push_back(id);
    const std::string origin = transfer->origin;
    transfers.emplace(id, std::move(transfer));
    give_turns(origin);
  }

  /// Ends the transfers `ids`. Those still waiting for a turn go first: a turn that a running one
  /// frees must not start a request that is to go as well.
  void cancel(const std::vector<std::uint64_t>& ids) {
    std::set<std::string> freed;
    for (bool running : {false, true}) {
      for (std::uint64_t id : ids) {
        auto it = transfers.find(id);
        if (it == transfers.end() || static_cast<bool>(it->second->easy) != running) continue;
        Transfer& transfer = *it->second;
        if (running) {
          curl_multi_remove_handle(multi, transfer.easy.get());
          --origins[transfer.origin].running;
        } else {
          std::erase(origins[transfer.origin].waiting, id);
        }
        freed.insert(transfer.origin);
        transfers.erase(it);
      }
    }
    for (const std::string& origin : freed) give_turns(origin);
  }

  /// Starts waiting requests of `origin` while it has turns left.
  void give_turns(const std::string& origin) {
    std::vector<std::pair<std::uint64_t, std::string>> failed;
    if (auto it = origins.find(origin); it != origins.end()) {
      Origin& o = it->second;
      const std::size_t allowed = std::max<std::size_t>(
          o.multiplexed ? limits.requests_per_multiplexed_origin : limits.requests_per_origin, 1);
      while (o.running < allowed && !o.waiting.empty()) {
        std::uint64_t id = o.waiting.front();
        o.waiting.pop_front();
        auto found = transfers.find(id);
        if (found == transfers.end()) continue;
        ++o.running;
        // The time limit counts from the request's turn, not from the time it waited for it.
        found->second->deadline = std::chrono::steady_clock::now() + limits.total_timeout;
        if (auto failure = begin_hop(*found->second)) failed.emplace_back(id, std::move(*failure));
      }
    }
    for (auto& [id, failure] : failed) finish(id, std::move(failure));
    if (auto it = origins.find(origin); it != origins.end() && it->second.running == 0 &&
                                        it->second.waiting.empty() && !it->second.multiplexed)
      origins.erase(it);
  }

  /// Hands the current hop of `transfer` to curl; a message text when it cannot start.
  std::optional<std::string> begin_hop(Transfer& transfer) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline -
                                                                           std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return time_limit_failure(limits.total_timeout);
    transfer.easy.reset(curl_easy_init());
    if (!transfer.easy) return std::string("cannot start an HTTP transfer");
    CURL* e = transfer.easy.get();
    transfer.too_large = false;
    transfer.conflicting_length = false;
    transfer.connected = false;
    transfer.response_headers = ResponseHeaderReader{};
    transfer.body.clear();
    transfer.detail[0] = '\0';
    const HttpRequest& request = transfer.request;

    curl_easy_setopt(e, CURLOPT_PRIVATE, &transfer);
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, each hop checked against the scope
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, transfer.detail);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // An answer that announces a body beyond the limit fails before any of it is read.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    curl_easy_setopt(e, CURLOPT_USERAGENT, "TessalineControl");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // A request to an HTTPS origin whose connection is still being set up waits to learn whether it
    // can share it (HTTP/2, agreed during the TLS handshake) instead of opening one more. Plain HTTP
    // learns nothing before the first answer, which a slow request could hold back: no waiting there.
    if (request.url.starts_with("https:")) curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookie engine on; the shared store holds the cookies
    if (!trust.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, trust.ca_file.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &on_connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);

    // Method and body. A body goes with any method, DELETE and PATCH included, byte for byte.
    const std::string& method = request.method;
    if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !request.body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (method != "HEAD" && (request.body || method == "POST" || method == "PUT" || method == "PATCH")) {
      // The transfer owns `request` until the hop ends, so curl may read the bytes in place.
      curl_off_t size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    }

    // Headers exactly as given. curl drops a header given as "Name:", so an empty value is sent as
    // "Name;"; "Expect:" keeps curl from waiting for 100 Continue before sending a large body.
    transfer.headers.reset();
    bool expect_given = false;
    auto append = [&transfer](const std::string& line) {
      curl_slist* grown = curl_slist_append(transfer.headers.get(), line.c_str());
      if (grown == nullptr) return false;
      (void)transfer.headers.release();
      transfer.headers.reset(grown);
      return true;
    };
    for (const auto& [name, value] : request.headers) {
      if (equals_ignoring_case(name, "Expect")) expect_given = true;
      if (!append(value.empty() ? name + ";" : name + ": " + value)) return std::string("out of memory");
    }
    if (!expect_given && !append("Expect:")) return std::string("out of memory");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, transfer.headers.get());

    if (curl_multi_add_handle(multi, e) != CURLM_OK) return std::string("cannot start an HTTP transfer");
    return std::nullopt;
  }

  /// A hop of `transfer` has ended with `code`: the answer, the next hop or a failure.
  void hop_done(Transfer& transfer, CURLcode code) {
    CURL* e = transfer.easy.get();
    curl_multi_remove_handle(multi, e);
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return finish(transfer.id, unreadable_answer("the response body is larger than " +
                                                   std::to_string(limits.max_body_bytes) + " bytes"));
    }
    if (transfer.conflicting_length)
      return finish(transfer.id, unreadable_answer("the answer gives different Content-Length values"));
    if (code != CURLE_OK)
      return finish(transfer.id,
                    transfer_failure(code, transfer.detail, transfer.connected, limits.total_timeout));

    long version = 0;
    curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
    if (version == CURL_HTTP_VERSION_2_0) {
      if (auto it = origins.find(transfer.origin); it != origins.end()) it->second.multiplexed = true;
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    if (!is_redirect(status) || location == nullptr || *location == '\0') {
      char* effective = nullptr;
      curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
      HttpResponse response;
      response.status = status;
      response.status_text = transfer.response_headers.take_status_text();
      response.url = effective != nullptr ? effective : transfer.request.url;
      response.headers = transfer.response_headers.take_headers();
      response.body = std::move(transfer.body);
      return finish(transfer.id, std::move(response));
    }

    // The server was reached and answered: a redirect that cannot be followed is an answer the
    // client cannot use.
    if (transfer.hop >= limits.max_redirects)
      return finish(transfer.id, unreadable_answer("too many redirects"));
    std::optional<std::string> next = normalize_http_url(location);
    if (!next)
      return finish(transfer.id, unreadable_answer("redirect to an unusable url: " + std::string(location)));
    if (!in_scope(*next))
      return finish(transfer.id, unreadable_answer("url not allowed on the configured scope: " + *next));

    // As a browser does: 303 turns into GET (HEAD stays), and so do 301 and 302 after a POST; the
    // body and its headers are dropped then. Credentials stay with their origin.
    HttpRequest& request = transfer.request;
    if ((status == 303 && request.method != "HEAD") ||
        ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const auto& header) {
        return equals_ignoring_case(header.first, "Content-Type") ||
               equals_ignoring_case(header.first, "Content-Length") ||
               equals_ignoring_case(header.first, "Content-Encoding") ||
               equals_ignoring_case(header.first, "Content-Language") ||
               equals_ignoring_case(header.first, "Content-Location");
      });
    }
    if (origin_of(*next) != origin_of(request.url)) {
      std::erase_if(request.headers, [](const auto& header) {
        return equals_ignoring_case(header.first, "Authorization") ||
               equals_ignoring_case(header.first, "Cookie");
      });
    }
    request.url = std::move(*next);
    ++transfer.hop;
    if (auto failure = begin_hop(transfer)) finish(transfer.id, std::move(*failure));
  }

  /// Ends the transfer `id` with `outcome` and gives its turn to the next one.
  void finish(std::uint64_t id, HttpOutcome outcome) {
    auto node = transfers.extract(id);
    if (node.empty()) return;
    std::unique_ptr<Transfer> transfer = std::move(node.mapped());
    if (transfer->easy) curl_multi_remove_handle(multi, transfer->easy.get());
    const std::string origin = transfer->origin;
    if (auto it = origins.find(origin); it != origins.end() && it->second.running > 0) --it->second.running;
    // A response that changed the cookies has them on disk before anyone learns of it.
    if (cookies_changed) write_cookies();
    Completion done = std::move(transfer->done);
    transfer.reset();
    if (done) done(std::move(outcome));
    give_turns(origin);
  }

  /// Reads curl's reports of ended hops.
  void collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      const CURLcode code = message->data.result;
      if (transfer != nullptr) hop_done(*transfer, code);
    }
  }

  void write_cookies() {
    cookies_changed = false;
    if (!jar || cookie_file.empty()) return;
    curl_slist* raw = nullptr;
    if (curl_easy_getinfo(jar.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) return;
    List list(raw);
    std::string text = "# Netscape HTTP Cookie File\n";
    for (curl_slist* line = list.get(); line != nullptr; line = line->next) {
      text += line->data;
      text += '\n';
    }
    // The cookies are session secrets: a new file is readable by its owner only.
    int created = ::open(cookie_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
    (void)write_file_atomically(cookie_file, text);  // a failed write keeps the file as it was
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->engine->limits.max_body_bytes) {
      transfer->too_large = true;
      return 0;  // makes curl stop with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
  }

  static int on_connected(void* user, char*, char*, int, int) {
    static_cast<Transfer*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    std::string_view line(data, bytes);
    // curl's cookie engine reads every Set-Cookie line, also one the page does not get to see.
    if (const auto colon = line.find(':');
        colon != std::string_view::npos && equals_ignoring_case(trim(line.substr(0, colon)), "Set-Cookie"))
      transfer->engine->cookies_changed = true;
    transfer->response_headers.add_line(line);
    // At the end of the header block: an answer whose length is given twice, differently, has no
    // length one could trust (curl itself would take one of them); nothing of its body is read.
    if (trim(line).empty() && transfer->response_headers.conflicting_content_lengths()) {
      transfer->conflicting_length = true;
      return 0;  // makes curl stop with a write error
    }
    return bytes;
  }

  const HttpLimits& limits;
  const UrlScopeCheck& in_scope;
  const std::filesystem::path& cookie_file;
  const HttpTrust& trust;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;
  Easy jar;  ///< holds no transfer: the handle through which the cookie store is loaded and read
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
  std::map<std::string, Origin> origins;
  bool cookies_changed = false;  ///< a Set-Cookie arrived since the file was last written
};

HttpClient::HttpClient(HttpLimits limits, UrlScopeCheck in_scope, std::filesystem::path cookie_file,
                       HttpTrust trust)
    : limits_(limits),
      in_scope_(std::move(in_scope)),
      cookie_file_(std::move(cookie_file)),
      trust_(std::move(trust)) {}

HttpClient::~HttpClient() { stop(); }

std::uint64_t HttpClient::start(HttpRequest request, Completion done) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      id = next_id_++;
      if (!thread_.joinable()) {
        ensure_curl_initialised();
        thread_ = std::thread([this] { run(); });
      }
      commands_.push_back(Command{Command::Kind::start, id, std::move(request), std::move(done), {}});
      if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
      return id;
    }
  }
  if (done) done(std::string("the HTTP service has stopped"));
  return id;
}

void HttpClient::cancel(std::uint64_t id) { push_cancel({id}, false); }

void HttpClient::end_page(std::vector<std::uint64_t> ids) { push_cancel(std::move(ids), true); }

void HttpClient::push_cancel(std::vector<std::uint64_t> ids, bool give_back_memory) {
  std::lock_guard lock(mutex_);
  if (stopping_ || !thread_.joinable()) return;
  commands_.push_back(Command{Command::Kind::cancel, 0, {}, nullptr, std::move(ids), give_back_memory});
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpClient::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
  }
  if (thread_.joinable()) thread_.join();
}

void HttpClient::run() {
  pthread_setname_np(pthread_self(), kThreadName);
  auto engine = std::make_unique<Engine>(limits_, in_scope_, cookie_file_, trust_);
  {
    std::lock_guard lock(mutex_);
    multi_ = engine->multi;
  }
  for (;;) {
    std::deque<Command> batch;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        multi_ = nullptr;
        commands_.clear();
        break;
      }
      batch.swap(commands_);
    }
    for (Command& command : batch) {
      if (command.kind == Command::Kind::start) {
        engine->add(command.id, std::move(command.request), std::move(command.done));
      } else {
        engine->cancel(command.cancelled);
        // Every arena, those of the other threads included.
        if (command.give_back_memory) ::malloc_trim(0);
      }
    }
    int running = 0;
    curl_multi_perform(engine->multi, &running);
    engine->collect();
    // Sleeps until a socket is ready, curl's next timer, or a wake-up from start/cancel/stop.
    curl_multi_poll(engine->multi, nullptr, 0, engine->transfers.empty() ? kIdleWaitMs : kBusyWaitMs,
                    nullptr);
  }
  engine.reset();  // drops what is left in flight, writes unwritten cookies, releases the handles
}

}  // namespace tessaline::services
