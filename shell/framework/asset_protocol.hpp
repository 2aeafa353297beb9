#pragma once

// The asset protocol: the window's pages, scripts and styles are answered from the embedded asset
// table. Everything here is independent of WebKit so that it can be tested on its own; the scheme
// handler in webview_window.cpp only turns an AssetAnswer into a WebKit response.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaline/asset_table.hpp"

namespace tessaline::framework {

/// The scheme of the application's own pages: pages live at "<kAssetScheme>://localhost/<path>".
inline constexpr std::string_view kAssetScheme = "tessaline";
/// The application's origin and the address of its start page.
inline constexpr std::string_view kAppOrigin = "tessaline://localhost";

/// What the asset protocol reads: the embedded table, told by role.
struct AssetSource {
  /// The record whose key equals `key` exactly, or null.
  std::function<const AssetRecord*(std::string_view key)> find;
  /// The script sources to append to `script-src` when the HTML page `key` is served.
  std::function<std::vector<std::string>(std::string_view key)> page_hashes;
};

struct AssetAnswer {
  int status = 200;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// A request for one of the application's own addresses, "<kAssetScheme>://localhost/...".
struct AssetRequest {
  /// The address's path, percent-decoded; none when it does not decode (an invalid escape, or one
  /// that stands for NUL), which is a miss like a path without a record.
  std::optional<std::string> path;

  bool operator==(const AssetRequest&) const = default;
};

/// The request that `uri` makes; no value for any other address than the application's own. The
/// query and the fragment play no part: they are neither decoded nor looked at.
std::optional<AssetRequest> asset_request(std::string_view uri);

/// The table key for a request path: one trailing "/" removed, an empty path meaning the start
/// page; then, if that key is absent, the key + ".html", the key + "/index.html" and finally
/// "/index.html". A path that did not decode (none) goes to the last of these at once. No value
/// when nothing matches.
std::optional<std::string> resolve_asset_key(std::optional<std::string_view> path,
                                             const std::function<bool(std::string_view)>& exists);

/// The content type that follows from a key's extension.
std::string content_type_for(std::string_view key);

/// The page's policy: `policy` with `hashes` appended to its script-src directive (other directives
/// unchanged; a policy without script-src is returned as it is).
std::string policy_with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

/// The complete answer to a request for `path` (already percent-decoded; none when it did not
/// decode): content, content type, and for HTML the page's policy header; 404 with no content for a
/// miss, 500 for a record that does not decompress.
AssetAnswer answer_asset_request(std::optional<std::string_view> path, const AssetSource& assets,
                                 std::string_view policy);

/// The answer to the webview's request for `uri`: as above for the application's own addresses,
/// 404 with no content for any other.
AssetAnswer answer_asset_uri(std::string_view uri, const AssetSource& assets, std::string_view policy);

}  // namespace tessaline::framework
