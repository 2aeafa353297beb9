/*
 * Decides which plugin commands a page may call. permission_manifests lists each permission source
 * with its named sets of commands, and application_capability names the sets this application
 * grants. resolve_grants expands those sets into a table keyed "plugin:<source>|<command>", with
 * one grant per execution context and scopes stored by number. decide_call looks a command up in
 * the denied and allowed tables for the calling window and page. http_scope_admits tests a URL
 * against a scope's allow and deny patterns through url_matches_pattern and glob_match.
 */
#include "tessaline/grants.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace tessaline {

namespace {

// Commands without this prefix are not gated here: decide_call passes them through as application
// commands.
constexpr std::string_view kCommandPrefix = "plugin:";

PermissionSet set(std::string identifier, std::vector<std::string> commands) {
  return PermissionSet{std::move(identifier), std::move(commands)};
}

// Each core area gets a source "core:<area>" with a single set "core:<area>:default" that holds
// the given commands.
PermissionManifest core_source(const std::string& area, std::vector<std::string> defaults) {
  const std::string source = "core:" + area;
  return PermissionManifest{source, {set(source + ":default", std::move(defaults))}};
}

// "core:window" -> "window", "http" -> "http".
std::string_view command_source(std::string_view source) {
  return source.starts_with("core:") ? source.substr(5) : source;
}

// Searches every manifest in order, and the first set with a matching identifier wins. Its
// manifest is written to owner, which stays untouched on a miss.
const PermissionSet* find_set(const std::vector<PermissionManifest>& manifests, std::string_view identifier,
                              const PermissionManifest** owner) {
  for (const PermissionManifest& manifest : manifests) {
    for (const PermissionSet& s : manifest.sets) {
      if (s.identifier == identifier) {
        *owner = &manifest;
        return &s;
      }
    }
  }
  return nullptr;
}

// A grant applies only when one of its window patterns matches the calling window's label, so an
// empty window list matches nothing. A local grant then needs a local page. A remote grant needs a
// non-local page whose URL fits its pattern.
bool grant_applies(const CommandGrant& grant, const CallOrigin& origin) {
  const bool window_matches =
      std::any_of(grant.windows.begin(), grant.windows.end(),
                  [&](const std::string& p) { return glob_match(p, origin.window_label); });
  if (!window_matches) return false;
  if (grant.context == ExecutionContext::local) return origin.local_page;
  return !origin.local_page && glob_match(grant.remote_url_pattern, origin.page_url);
}

// Returns the first grant for key that applies to origin, so the order of grants in the table
// decides which scope a call gets.
const CommandGrant* applicable(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& table,
                               std::string_view key, const CallOrigin& origin) {
  const auto it = table.find(key);
  if (it == table.end()) return nullptr;
  for (const CommandGrant& grant : it->second) {
    if (grant_applies(grant, origin)) return &grant;
  }
  return nullptr;
}

/// `url` with every "%" that begins no escape ("%zz", a "%" at the end) written as "%25". Such a "%"
/// is sent as it stands, as browsers send it; GLib's parser would refuse the whole address for it.
std::string with_stray_percents_escaped(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    out.push_back(url[i]);
    if (url[i] != '%') continue;
    // Needs two characters after the "%". For "a%4", i is 1 and i + 2 is 3, which is not below the
    // size 3, so the "%" gains "25" and the result is "a%254".
    const bool escape = i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
                        std::isxdigit(static_cast<unsigned char>(url[i + 2]));
    if (!escape) out.append("25");
  }
  return out;
}

// Lowercases byte by byte with std::tolower, reading each byte as unsigned so that bytes above 127
// are valid input.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Looks up key only when the value is a map, scanning its pairs in order. Gives null when the
// value is no map, the key is absent, or its value is not a string.
const std::string* ScopeValue::text_at(std::string_view key) const {
  const auto* map = std::get_if<Map>(&value);
  if (!map) return nullptr;
  for (const auto& [k, v] : *map) {
    if (k == key) return std::get_if<std::string>(&v.value);
  }
  return nullptr;
}

// Set identifiers here are what capabilities refer to. The core sources become "core:<area>"
// through core_source, and the bare "core" manifest has no sets.
std::vector<PermissionManifest> permission_manifests() {
  return {
      PermissionManifest{"core", {}},
      core_source("app", {"bundle_type", "framework_version", "identifier", "name", "register_listener",
                          "remove_listener", "supports_multiple_windows", "version"}),
      core_source("event", {"emit", "emit_to", "listen", "unlisten"}),
      core_source("image", {"from_bytes", "from_path", "new", "rgba", "size"}),
      core_source("menu", {"append",
                           "create_default",
                           "get",
                           "insert",
                           "is_checked",
                           "is_enabled",
                           "items",
                           "new",
                           "popup",
                           "prepend",
                           "remove",
                           "remove_at",
                           "set_accelerator",
                           "set_as_app_menu",
                           "set_as_help_menu_for_nsapp",
                           "set_as_window_menu",
                           "set_as_windows_menu_for_nsapp",
                           "set_checked",
                           "set_enabled",
                           "set_icon",
                           "set_text",
                           "text"}),
      core_source("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                           "resolve_directory"}),
      core_source("resources", {"close"}),
      core_source("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                           "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                           "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
      core_source("webview",
                  {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}),
      core_source("window",
                  {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                   "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                   "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                   "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                   "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                   "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                   "scale_factor",       "scene_identifier",   "theme",           "title"}),
      PermissionManifest{
          "dialog",
          {set("dialog:default", {"message", "save", "open"}), set("dialog:allow-save", {"save"}),
           set("dialog:allow-message", {"message"}), set("dialog:allow-confirm", {"confirm"})}},
      PermissionManifest{
          "fs",
          {set("fs:allow-write-file", {"open", "write", "write_file"}),
           set("fs:allow-read-file", {"open", "read", "read_file", "seek", "fstat", "ftruncate"})}},
      PermissionManifest{"http",
                         {set("http:default", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body",
                                               "fetch_cancel_body"})}},
      PermissionManifest{"notification",
                         {set("notification:default",
                              {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                               "get_active", "get_pending", "is_permission_granted", "list_channels",
                               "notify", "permission_state", "register_action_types", "register_listener",
                               "remove_active", "request_permission", "show"})}},
  };
}

// Grants the listed sets to the window labelled "main" on local pages. Only the http set carries a
// scope: one allow entry per URL in kHttpUrlScope, each a map with a "url" text, which
// http_scope_admits reads.
ApplicationCapability application_capability() {
  Scope http_scope;
  for (std::string_view url : kHttpUrlScope) {
    http_scope.allow.push_back(ScopeValue{ScopeValue::Map{{"url", ScopeValue{std::string(url)}}}});
  }
  ApplicationCapability capability;
  capability.windows = {"main"};
  capability.local_pages = true;
  capability.permissions = {
      {"core:default", std::nullopt},         {"dialog:allow-save", std::nullopt},
      {"fs:allow-write-file", std::nullopt},  {"http:default", std::move(http_scope)},
      {"notification:default", std::nullopt},
  };
  return capability;
}

ResolvedGrants resolve_grants(const ApplicationCapability& capability,
                              const std::vector<PermissionManifest>& manifests) {
  ResolvedGrants grants;
  grants.permission_manifests = manifests;
  // Scope numbers start at 1, and each command of a scoped set takes a new number. Two commands of
  // the same set therefore get separate copies of the same scope.
  std::uint64_t next_scope = 1;

  auto grant_set = [&](const PermissionManifest& manifest, const PermissionSet& s,
                       const std::optional<Scope>& scope) {
    for (const std::string& command : s.commands) {
      // For the source "core:window" and the command "title", the key is "plugin:window|title".
      // For "http" and "fetch", it is "plugin:http|fetch".
      const std::string key =
          std::string(kCommandPrefix) + std::string(command_source(manifest.source)) + "|" + command;
      std::vector<CommandGrant> contexts;
      // The local grant comes first, then one remote grant per configured URL pattern. Window and
      // webview lists and the scope number are filled in below for all of them alike.
      if (capability.local_pages) contexts.push_back(CommandGrant{ExecutionContext::local, {}, {}, {}, {}});
      for (const std::string& url : capability.remote_urls) {
        contexts.push_back(CommandGrant{ExecutionContext::remote, url, {}, {}, {}});
      }
      std::optional<std::uint64_t> scope_id;
      if (scope) {
        scope_id = next_scope++;
        grants.command_scopes.emplace(*scope_id, *scope);
      }
      for (CommandGrant& grant : contexts) {
        grant.windows = capability.windows;
        grant.webviews = capability.webviews;
        grant.scope_id = scope_id;
        // Grants for a key are appended, so a command reachable through two sets holds grants from
        // both, and the one added first wins in applicable.
        grants.allowed_commands[key].push_back(std::move(grant));
      }
    }
  };

  for (const PermissionEntry& permission : capability.permissions) {
    // "core:default" stands for the default set of every core source. Each "core:<area>" manifest
    // is looked up as "core:<area>:default", and sources without such a set are skipped.
    if (permission.identifier == "core:default") {
      for (const PermissionManifest& manifest : manifests) {
        if (!manifest.source.starts_with("core:")) continue;
        const PermissionManifest* owner = nullptr;
        if (const PermissionSet* s = find_set(manifests, manifest.source + ":default", &owner)) {
          grant_set(*owner, *s, permission.scope);
        }
      }
      continue;
    }
    // Any other identifier names one set directly. An identifier that no manifest defines grants
    // nothing and raises no error.
    const PermissionManifest* owner = nullptr;
    if (const PermissionSet* s = find_set(manifests, permission.identifier, &owner)) {
      grant_set(*owner, *s, permission.scope);
    }
  }
  return grants;
}

// A denial that applies wins over any grant, and a command with no applicable grant is refused. An
// admitted command carries its scope only when its grant names one; otherwise the scope is null.
CallDecision decide_call(const ResolvedGrants& grants, std::string_view command, const CallOrigin& origin) {
  if (!command.starts_with(kCommandPrefix)) return {CallVerdict::application_command, nullptr};
  if (applicable(grants.denied_commands, command, origin)) return {CallVerdict::refused, nullptr};
  const CommandGrant* grant = applicable(grants.allowed_commands, command, origin);
  if (!grant) return {CallVerdict::refused, nullptr};
  if (!grant->scope_id) return {CallVerdict::admitted, nullptr};
  const auto scope = grants.command_scopes.find(*grant->scope_id);
  // A grant that names a scope which is not there admits nothing rather than everything.
  if (scope == grants.command_scopes.end()) return {CallVerdict::refused, nullptr};
  return {CallVerdict::admitted, &scope->second};
}

// The text for a refused command: a fixed message followed by the command exactly as given.
std::string refused_command_message(std::string_view command) {
  return "Befehl nicht erlaubt: " + std::string(command);
}

// Matches the whole text, where "?" takes one character and "*" takes any run including none;
// there is no escape character. Trace of "a*c" against "abbc": "a" matches, the star is recorded,
// "c" fails on "b" twice as the star takes one more character each time, then "c" matches and the
// pattern is used up, so the result is true.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point for the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, only the last star is retried: it takes one more character and
      // matching resumes just after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match the empty rest, so "a*" matches "a".
  return p == pattern.size();
}

bool url_matches_pattern(std::string_view pattern, std::string_view url) {
  const std::size_t sep = pattern.find("://");
  // A pattern without "://" never matches.
  if (sep == std::string_view::npos) return false;
  const std::string scheme_pattern = lower(pattern.substr(0, sep));
  std::string_view rest = pattern.substr(sep + 3);

  // The address as it will be sent: its percent-escapes stay as they are. Decoded, a path or a
  // query with bytes that are no UTF-8 ("/m%FCller", "?q=%FF") or a NUL ("%00") would make the
  // parser refuse an address whose origin is in scope.
  g_autoptr(GError) error = nullptr;
  const std::string url_text = with_stray_percents_escaped(url);
  g_autoptr(GUri) uri = g_uri_parse(url_text.c_str(), G_URI_FLAGS_ENCODED, &error);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // An address without a host, such as one with the "mailto" scheme, never matches, even a "**"
  // pattern.
  if (!scheme || !host || !*host) return false;
  if (lower(scheme) != scheme_pattern) return false;
  const std::string host_text = lower(host);

  // "**" admits any host, port and path.
  if (rest == "**") return true;

  std::string_view path_pattern;
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    path_pattern = rest.substr(slash);
    rest = rest.substr(0, slash);
  }
  std::string_view host_pattern = rest;
  std::string_view port_pattern;
  // The last ":" splits off the port unless the part ends in "]", so a bracketed IPv6 host without
  // a port keeps its colons.
  if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos && !rest.ends_with(']')) {
    host_pattern = rest.substr(0, colon);
    port_pattern = rest.substr(colon + 1);
  }
  if (!glob_match(lower(host_pattern), host_text)) return false;

  const int port = g_uri_get_port(uri);
  if (!port_pattern.empty() && port_pattern != "*") {
    const int default_port = scheme_pattern == "https" ? 443 : scheme_pattern == "http" ? 80 : -1;
    if (std::to_string(port == -1 ? default_port : port) != port_pattern) return false;
  } else if (port_pattern.empty() && port != -1) {
    // No port in the pattern: only the scheme's default port.
    const int default_port = scheme_pattern == "https" ? 443 : scheme_pattern == "http" ? 80 : -1;
    if (port != default_port) return false;
  }
  if (!path_pattern.empty()) {
    const char* path = g_uri_get_path(uri);
    std::string path_text = path && *path ? path : "/";
    if (!glob_match(path_pattern, path_text)) return false;
  }
  return true;
}

// A URL is admitted when at least one allow entry matches and no deny entry does. Entries without
// a "url" text never match, and an empty allow list admits nothing.
bool http_scope_admits(const Scope& scope, std::string_view url) {
  auto matches = [url](const ScopeValue& value) {
    const std::string* pattern = value.text_at("url");
    return pattern && url_matches_pattern(*pattern, url);
  };
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches) &&
         std::none_of(scope.deny.begin(), scope.deny.end(), matches);
}

}  // namespace tessaline
