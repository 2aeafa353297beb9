#pragma once

// The window's capability: which service commands the page may call, from which window and kind of
// page, and which addresses the HTTP service may reach for it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessaline {

struct ScopeEntry;

/// A value of a command scope: boolean, number, text, list or map (the last two hold further values).
struct ScopeValue {
  using List = std::vector<ScopeValue>;
  // Entries of their own type, not std::pair: a pair cannot hold the type still being defined
  // (libstdc++ refuses it under clang).
  using Map = std::vector<ScopeEntry>;  ///< ordered as authored
  std::variant<bool, std::int64_t, double, std::string, List, Map> value;

  /// The text stored under `key` of a map value, or nothing.
  const std::string* text_at(std::string_view key) const;
};

/// One member of a map value.
struct ScopeEntry {
  std::string first;
  ScopeValue second;
};

struct Scope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

/// The addresses the HTTP service may reach: HTTPS anywhere, plain HTTP to the loopback names only.
inline constexpr std::string_view kHttpUrlScope[] = {"https://**", "http://localhost:*",
                                                     "http://127.0.0.1:*"};

/// A named set of commands of one permission source.
struct PermissionSet {
  std::string identifier;  ///< e.g. "core:window:default", "dialog:allow-save"
  std::vector<std::string> commands;
};

/// What one permission source (a service, or one area of the framework's core) offers.
struct PermissionManifest {
  std::string source;  ///< "core", "core:window", ..., "dialog", "fs", "http", "notification"
  std::vector<PermissionSet> sets;
};

/// One permission of the capability, optionally with a scope for its commands.
struct PermissionEntry {
  std::string identifier;  ///< a set identifier, or "core:default" for the default sets of all core areas
  std::optional<Scope> scope;
};

/// The capability as authored.
struct ApplicationCapability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local_pages = true;
  std::vector<std::string> remote_urls;
  std::vector<PermissionEntry> permissions;
};

enum class ExecutionContext { local, remote };

struct CommandGrant {
  ExecutionContext context = ExecutionContext::local;
  std::string remote_url_pattern;  ///< only for the remote context
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope_id;
};

struct ResolvedGrants {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_commands;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> global_scopes;
  std::vector<PermissionManifest> permission_manifests;
};

/// The framework's and the four services' permission sources, as far as this program uses them.
std::vector<PermissionManifest> permission_manifests();

/// The program's one capability: window "main", local pages, the five granted permissions.
ApplicationCapability application_capability();

/// Expands the capability's permissions through the manifests into grants per command key
/// ("plugin:<source>|<command>", with "core:" dropped from core sources). Scoped permissions get
/// scope ids counting from 1, one per command, in the order of their sets.
ResolvedGrants resolve_grants(const ApplicationCapability& capability,
                              const std::vector<PermissionManifest>& manifests);

/// Who makes a call, as the bridge established it.
struct CallOrigin {
  std::string_view window_label;
  bool local_page = false;
  std::string_view page_url;
};

enum class CallVerdict {
  application_command,  ///< not checked here: goes to the application's dispatcher
  admitted,
  refused,
};

struct CallDecision {
  CallVerdict verdict = CallVerdict::refused;
  const Scope* scope = nullptr;  ///< for an admitted call whose grant carries a scope
};

/// The decision for one call of `command` from `origin`.
CallDecision decide_call(const ResolvedGrants& grants, std::string_view command, const CallOrigin& origin);

/// The page's error text for a command that the window's grants do not admit.
std::string refused_command_message(std::string_view command);

/// Glob match as used for window labels and URL patterns: "*" any run of characters, "?" one.
bool glob_match(std::string_view pattern, std::string_view text);

/// Whether `url` matches one URL pattern of a scope ("https://**", "http://localhost:*", ...). The
/// URL is taken as it will be sent: a path pattern meets the path with its percent-escapes as they
/// stand, and no path or query bytes keep an address whose origin matches from matching.
bool url_matches_pattern(std::string_view pattern, std::string_view url);

/// Whether the HTTP service may reach `url` under `scope`: one allow entry matches, no deny entry.
bool http_scope_admits(const Scope& scope, std::string_view url);

}  // namespace tessaline
