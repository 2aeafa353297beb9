#pragma once

// The whole configuration of the program, compiled in: identity, the one window, the page policy,
// package information, the default window icon, the embedded assets and the window's grants.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaline/asset_table.hpp"
#include "tessaline/grants.hpp"
#include "tessaline/package_information.hpp"
#include "tessaline/window_icon.hpp"

namespace tessaline {

/// The content-security policy applied to every HTML page the shell serves.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' asset: http://asset.localhost "
    "data:; font-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";

/// One window's settings. Members not named by the configuration keep these defaults, which give an
/// ordinary window: visible, focused, decorated, resizable, maximizable, minimizable and closable.
struct WindowConfiguration {
  std::string label = "main";
  std::string url = "index.html";  ///< relative: a page of the application, served from the assets
  std::string title;
  double width = 800;  ///< inner size in logical pixels
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;  ///< no fixed position unless set
  std::optional<double> y;
  bool center = false;
  bool create = true;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool incognito = false;  ///< false: the page's local storage survives restarts
};

/// A URL taken apart when the context is built.
struct ParsedUrl {
  std::string text;  ///< the URL as parsed and written back
  std::string scheme;
  std::string host;
  int port = -1;  ///< -1 when the URL names none
  std::string path;
};

struct ApplicationConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfiguration> windows;
  std::string content_security_policy;
  std::optional<std::string> development_content_security_policy;
  ParsedUrl development_address;
  std::string front_end_folder;  ///< build-time folder of the web client, relative to the native project
};

struct PackageInformation {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

/// Built once per process, read-only afterwards. The assets and the icon pixels are referenced in
/// place, never copied.
struct ApplicationContext {
  ApplicationConfiguration configuration;
  PackageInformation package_information;
  const WindowIcon* default_window_icon = nullptr;
  /// The default icon at every size window managers pick from, smallest first (the last is the
  /// default icon itself).
  std::span<const WindowIcon> window_icons;
  const AssetTable* assets = nullptr;
  ResolvedGrants capability;
};

/// What building the context can fail with: a compiled-in text that does not parse.
struct ContextError {
  std::string message;
};

/// Exactly one of the two is set.
struct ContextResult {
  std::optional<ApplicationContext> context;
  std::optional<ContextError> error;
};

/// Assembles the context from constants; `assets` must outlive it (the embedded table does).
ContextResult generated_context(const AssetTable& assets);

/// Parses an absolute URL with GLib; nothing when it does not parse.
std::optional<ParsedUrl> parse_url(std::string_view text);

}  // namespace tessaline
