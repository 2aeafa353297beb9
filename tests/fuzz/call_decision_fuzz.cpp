// The window's grants: which command a caller may run (`decide_call`), and which addresses the HTTP
// service may reach (the URL-scope matcher over the address as the HTTP client reads it).
// Input: command, window label, page address, an address to fetch, a glob pattern and a text, one a
// line; the first byte of the command line says whether the page is local.

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string>

#include "fuzz_check.hpp"
#include "services/http_scope.hpp"
#include "services/http_transfer.hpp"
#include "tessaline/application_context.hpp"
#include "tessaline/asset_table.hpp"
#include "tessaline/grants.hpp"

namespace {

const tessaline::ResolvedGrants& grants() {
  static const tessaline::ResolvedGrants resolved =
      std::move(*tessaline::generated_context(tessaline::embedded_assets()).context).capability;
  return resolved;
}

/// The host of a URL as the HTTP client will connect to it.
std::string curl_host(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return {};
  std::string text = host;
  curl_free(host);
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));  // names ignore case
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline;
  const auto lines = fuzz::lines_of(fuzz::as_text(data, size), 6);
  auto line = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string_view(); };

  std::string_view command = line(0);
  const bool local = !command.empty() && (static_cast<unsigned char>(command.front()) & 1) != 0;
  if (!command.empty()) command.remove_prefix(1);
  const CallDecision decision = decide_call(grants(), command, CallOrigin{line(1), local, line(2)});
  if (!command.starts_with("plugin:")) FUZZ_CHECK(decision.verdict == CallVerdict::application_command);
  // The program's one capability admits only the window "main" on its own pages.
  if (decision.verdict == CallVerdict::admitted) FUZZ_CHECK(line(1) == "main" && local);
  if (decision.verdict != CallVerdict::admitted) FUZZ_CHECK(decision.scope == nullptr);

  // An address the HTTP service would fetch: over plain HTTP only the loopback names, as the HTTP
  // client (not only the scope's own parser) reads the host.
  static const services::UrlScopeCheck in_scope = services::fetch_scope_check(grants());
  services::ensure_curl_initialised();
  if (const auto url = services::normalize_http_url(line(3))) {
    if (in_scope(*url) && url->starts_with("http:")) {
      const std::string host = curl_host(*url);
      FUZZ_CHECK(host == "localhost" || host == "127.0.0.1");
    }
  }
  for (std::string_view pattern : kHttpUrlScope) (void)url_matches_pattern(pattern, line(3));
  (void)glob_match(line(4), line(5));
  return 0;
}
