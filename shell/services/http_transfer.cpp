#include "services/http_transfer.hpp"

#include <algorithm>
#include <cctype>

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

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

/// Scheme, host and port of a normalised URL, for telling whether a redirect leaves the origin.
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

/// What the callbacks of one exchange fill in.
struct Exchange {
  const std::atomic<bool>* cancelled = nullptr;
  std::size_t max_body = 0;
  bool too_large = false;
  std::string status_text;
  HeaderList headers;
  std::string body;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t bytes = size * count;
  if (exchange->body.size() + bytes > exchange->max_body) {
    exchange->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  exchange->body.append(data, bytes);
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.starts_with("HTTP/")) {
    // A new status line: informational answers (100 Continue) come before the final one, whose
    // header block is the one that counts.
    exchange->headers.clear();
    exchange->status_text.clear();
    std::string_view rest = trim(line);
    size_t first = rest.find(' ');
    size_t second = first == std::string_view::npos ? std::string_view::npos : rest.find(' ', first + 1);
    if (second != std::string_view::npos) exchange->status_text = std::string(trim(rest.substr(second + 1)));
    return bytes;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    exchange->headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                   std::string(trim(line.substr(colon + 1))));
  }
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(user)->cancelled->load() ? 1 : 0;
}

std::string failure_text(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail != nullptr && *detail != '\0') {
    std::string extra = detail;
    while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.pop_back();
    text += ": " + extra;
  }
  return text;
}

}  // namespace

CookieJar::CookieJar(std::filesystem::path file) : file_(std::move(file)), share_(curl_share_init()) {
  curl_share_setopt(
      share_, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CookieJar*>(user)->locks_[static_cast<int>(data) % kLockKinds].lock();
      });
  curl_share_setopt(
      share_, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
        static_cast<CookieJar*>(user)->locks_[static_cast<int>(data) % kLockKinds].unlock();
      });
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);

  // Load the stored cookies into the shared store once; transfers only write the file back.
  Easy loader(curl_easy_init());
  if (loader) {
    curl_easy_setopt(loader.get(), CURLOPT_SHARE, share_);
    curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, file_.c_str());
    curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, "RELOAD");
  }
}

CookieJar::~CookieJar() { curl_share_cleanup(share_); }

std::optional<std::string> normalize_http_url(std::string_view url) {
  Url handle(curl_url());
  if (!handle) return std::nullopt;
  std::string text(url);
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

HttpOutcome perform_http_request(const HttpRequest& original, const std::atomic<bool>& cancelled,
                                 const UrlScopeCheck& in_scope, const HttpLimits& limits,
                                 const CookieJar& cookies) {
  HttpRequest request = original;
  const auto deadline = std::chrono::steady_clock::now() + limits.total_timeout;

  for (int hop = 0;; ++hop) {
    if (cancelled.load()) return std::string("request cancelled");
    auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
      return "Timeout was reached: no answer within " + std::to_string(limits.total_timeout.count()) + " ms";
    }

    Easy easy(curl_easy_init());
    if (!easy) return std::string("cannot start an HTTP transfer");
    CURL* e = easy.get();
    Exchange exchange;
    exchange.cancelled = &cancelled;
    exchange.max_body = limits.max_body_bytes;
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed below, each hop checked against the scope
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_USERAGENT, "TessalineControl");
    curl_easy_setopt(e, CURLOPT_SHARE, cookies.share());
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // cookie engine on; the shared store holds the cookies
    curl_easy_setopt(e, CURLOPT_COOKIEJAR, cookies.file().c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &exchange);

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
      // `request` outlives the transfer, so curl may read the bytes in place.
      curl_off_t size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    }

    // Headers exactly as given. curl drops a header given as "Name:", so an empty value is sent as
    // "Name;"; "Expect:" keeps curl from waiting for 100 Continue before sending a large body.
    List headers;
    bool expect_given = false;
    for (const auto& [name, value] : request.headers) {
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      if (equals_ignoring_case(name, "Expect")) expect_given = true;
      curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown == nullptr) return std::string("out of memory");
      (void)headers.release();
      headers.reset(grown);
    }
    if (!expect_given) {
      curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
      if (grown == nullptr) return std::string("out of memory");
      (void)headers.release();
      headers.reset(grown);
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(e);
    if (code == CURLE_ABORTED_BY_CALLBACK || cancelled.load()) return std::string("request cancelled");
    if (exchange.too_large) {
      return "the response body is larger than " + std::to_string(limits.max_body_bytes) + " bytes";
    }
    if (code != CURLE_OK) return failure_text(code, detail);

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
    bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                    location != nullptr && *location != '\0';
    if (!redirect) {
      char* effective = nullptr;
      curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
      HttpResponse response;
      response.status = status;
      response.status_text = std::move(exchange.status_text);
      response.url = effective != nullptr ? effective : request.url;
      response.headers = std::move(exchange.headers);
      response.body = std::move(exchange.body);
      return response;
    }

    if (hop >= limits.max_redirects) return std::string("too many redirects");
    std::optional<std::string> next = normalize_http_url(location);
    if (!next) return "redirect to an unusable url: " + std::string(location);
    if (!in_scope(*next)) return "url not allowed on the configured scope: " + *next;

    // As a browser does: 303 turns into GET (HEAD stays), and so do 301 and 302 after a POST; the
    // body and its headers are dropped then. Credentials stay with their origin.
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
  }
}

}  // namespace tessaline::services
