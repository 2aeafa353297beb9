/*
 * Answers the webview's requests for the application's own addresses from an asset source, with no
 * WebKit types involved. answer_asset_uri lets asset_request check the scheme and host and
 * percent-decode the path, then hands that path to answer_asset_request. answer_asset_request
 * turns the path into a table key with resolve_asset_key, decompresses the record it found and
 * adds the content type, plus the policy with the page's script hashes for HTML. The lookup
 * callback keeps the record pointer of its last hit, so the record served is the one whose key
 * won.
 */
#include "framework/asset_protocol.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <span>

namespace tessaline::framework {

namespace {

// Used for an empty path, for a path that did not decode, and as the last fallback for every other
// path.
constexpr std::string_view kStartPage = "/index.html";

AssetAnswer not_found() { return AssetAnswer{404, "Not Found", {{"Content-Type", "text/plain"}}, {}}; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<AssetRequest> asset_request(std::string_view uri) {
  // A NUL would end the C strings handed to GLib early, so such an address is refused outright.
  if (uri.find('\0') != std::string_view::npos) return std::nullopt;
  // The query and the fragment are cut off unread, so that an escape there that does not decode
  // cannot make the address unreadable.
  uri = uri.substr(0, uri.find_first_of("?#"));
  // The scheme and the host are read by the URI parser from the address up to its path; the path is
  // decoded on its own.
  const auto authority = uri.find("://");
  if (authority == std::string_view::npos) return std::nullopt;
  const auto path_start = std::min(uri.find('/', authority + 3), uri.size());
  const std::string origin(uri.substr(0, path_start));
  g_autoptr(GUri) parsed = g_uri_parse(origin.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (parsed == nullptr) return std::nullopt;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme == nullptr || g_ascii_strcasecmp(scheme, std::string(kAssetScheme).c_str()) != 0 ||
      host == nullptr || std::string_view(host) != "localhost")
    return std::nullopt;
  const std::string raw_path(uri.substr(path_start));
  g_autofree char* path = g_uri_unescape_string(raw_path.c_str(), nullptr);
  // An undecodable path still counts as a request to the application: it has no path, and
  // resolve_asset_key sends it straight to the start page.
  if (path == nullptr) return AssetRequest{};
  return AssetRequest{std::string(path)};
}

std::optional<std::string> resolve_asset_key(std::optional<std::string_view> path,
                                             const std::function<bool(std::string_view)>& exists) {
  if (!path) {
    if (exists(kStartPage)) return std::string(kStartPage);
    return std::nullopt;
  }
  std::string key(*path);
  // Only one slash is removed: "/docs//" becomes "/docs/", which then tries "/docs/.html" and
  // "/docs//index.html".
  if (!key.empty() && key.back() == '/') key.pop_back();
  if (key.empty()) key = kStartPage;
  // key is never empty here. For "docs/" the key becomes "/docs", and the tries are "/docs",
  // "/docs.html", "/docs/index.html", "/index.html", so an unknown path gets the start page and a
  // 404 comes only when the start page itself is absent.
  if (key.front() != '/') key.insert(key.begin(), '/');
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string(kStartPage)}) {
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // Only the last path segment is matched, so a dot in a directory name plays no part. The first
  // entry that matches wins, and the match is case-sensitive: "a.PNG" gets
  // application/octet-stream. "a.mjs" already matches ".js", which gives the same type.
  const auto slash = key.rfind('/');
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(name, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

// Directives are split at ';' and copied with their own spacing. A directive's name runs from its
// first non-space to the next space. Example: "default-src 'self'; script-src 'self'" with hashes
// {"'sha256-x'"} gives "default-src 'self'; script-src 'self' 'sha256-x'". Every directive named
// exactly "script-src" gets the hashes.
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
  std::string out;
  std::size_t start = 0;
  // The `<=` lets a trailing ';' produce a last, empty directive, so the output keeps that ';' as
  // well.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view directive = policy.substr(start, end - start);
    out.append(directive);
    const auto first = directive.find_first_not_of(' ');
    if (first != std::string_view::npos) {
      const auto name = directive.substr(first, directive.find(' ', first) - first);
      if (name == "script-src") {
        for (const auto& hash : hashes) {
          out.push_back(' ');
          out.append(hash);
        }
      }
    }
    if (end == policy.size()) break;
    out.push_back(';');
    start = end + 1;
  }
  return out;
}

AssetAnswer answer_asset_request(std::optional<std::string_view> path, const AssetSource& assets,
                                 std::string_view policy) {
  // Set by the lookup below. The loop in resolve_asset_key stops at its first hit, so once a key
  // comes back this points at that key's record.
  const AssetRecord* record = nullptr;
  const auto key = resolve_asset_key(path, [&](std::string_view k) {
    record = assets.find(k);
    return record != nullptr;
  });
  if (!key) return not_found();
  // The buffer is sized from the record's stated size; if filling it fails, the answer is a 500
  // and no content is sent.
  std::string content(record->decompressed_size, '\0');
  if (!decompress_into(*record, std::span(reinterpret_cast<std::uint8_t*>(content.data()), content.size()))) {
    return AssetAnswer{500, "Internal Server Error", {{"Content-Type", "text/plain"}}, {}};
  }
  AssetAnswer answer;
  answer.reason = "OK";
  const auto type = content_type_for(*key);
  // WebKit drops the content type given separately once headers are set: it travels in the headers.
  answer.headers.emplace_back("Content-Type", type);
  // Only keys ending in ".html" get the policy header; the hashes are looked up by the key
  // actually served.
  if (type == "text/html") {
    answer.headers.emplace_back("Content-Security-Policy",
                                policy_with_script_hashes(policy, assets.page_hashes(*key)));
  }
  answer.body = std::move(content);
  return answer;
}

AssetAnswer answer_asset_uri(std::string_view uri, const AssetSource& assets, std::string_view policy) {
  const std::optional<AssetRequest> request = asset_request(uri);
  if (!request) return not_found();
  return answer_asset_request(request->path, assets, policy);
}

}  // namespace tessaline::framework
