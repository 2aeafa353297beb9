/*
 * Tests the resolved capability grants and the call decision built on them. resolve_grants runs
 * once over the application capability and the permission manifests, and every test reads that
 * result. The expected commands are listed per source and turned into "plugin:source|name" keys.
 * Every allowed entry must match those keys exactly, each with one local grant for the window
 * "main". Further tests cover how decide_call sorts calls into admitted, refused and application
 * commands. They also check that the HTTP scope matches URLs by origin without decoding escapes,
 * that deny entries beat allow entries, and how glob_match behaves.
 */
#include "tessaline/grants.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using tessaline::CallOrigin;
using tessaline::CallVerdict;

const tessaline::ResolvedGrants& grants() {
  // A function-local static is built once, on first use. Tests that need altered grants copy it
  // first (as with_denial does), so the shared value is never modified.
  static const tessaline::ResolvedGrants resolved =
      tessaline::resolve_grants(tessaline::application_capability(), tessaline::permission_manifests());
  return resolved;
}

// Every command the window may call, by source.
std::vector<std::string> granted_keys() {
  // Each pair is a source and its command names. The list must be updated together with the
  // application capability.
  const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "framework_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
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
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                  "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                  "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                  "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                  "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                  "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                  "scale_factor",       "scene_identifier",   "theme",           "title"}},
      {"dialog", {"save"}},
      {"fs", {"open", "write", "write_file"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission", "show"}},
  };
  std::vector<std::string> keys;
  for (const auto& [source, names] : table) {
    // Example: {"event", {"emit"}} gives "plugin:event|emit".
    for (const auto& name : names) keys.push_back("plugin:" + source + "|" + name);
  }
  return keys;
}

TEST(ResolvedGrants, HoldExactlyTheGrantedCommandsWithOneLocalGrantForMain) {
  const auto expected = granted_keys();
  // The per-source counts add up as 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 28 + 1 + 3 + 5 + 16 = 117. A
  // name added to or dropped from the table fails here, and a duplicate name also fails, which the
  // set comparison below would miss.
  ASSERT_EQ(expected.size(), 117u);
  std::set<std::string> actual;
  for (const auto& [key, list] : grants().allowed_commands) {
    actual.insert(key);
    // Each command must have exactly one grant: local context, window "main", and no webview
    // restriction.
    ASSERT_EQ(list.size(), 1u) << key;
    EXPECT_EQ(list[0].context, tessaline::ExecutionContext::local) << key;
    EXPECT_EQ(list[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(list[0].webviews.empty()) << key;
    // Only the http commands carry a scope id; every other grant has none.
    EXPECT_EQ(list[0].scope_id.has_value(), key.starts_with("plugin:http|")) << key;
  }
  EXPECT_EQ(actual, std::set<std::string>(expected.begin(), expected.end()));
  EXPECT_TRUE(grants().denied_commands.empty());
  EXPECT_TRUE(grants().global_scopes.empty());
  EXPECT_EQ(grants().permission_manifests.size(), 14u);
}

TEST(ResolvedGrants, EachHttpCommandHasItsOwnScopeOfTheThreeAddresses) {
  // Ids 1 to 5 follow this order (fetch, fetch_cancel, fetch_send, fetch_read_body,
  // fetch_cancel_body), which is not alphabetical. Each command gets its own scope even though all
  // five hold the same entries.
  const std::pair<const char*, std::uint64_t> ids[] = {{"plugin:http|fetch", 1},
                                                       {"plugin:http|fetch_cancel", 2},
                                                       {"plugin:http|fetch_send", 3},
                                                       {"plugin:http|fetch_read_body", 4},
                                                       {"plugin:http|fetch_cancel_body", 5}};
  for (const auto& [key, id] : ids) {
    EXPECT_EQ(grants().allowed_commands.at(key).at(0).scope_id, id) << key;
  }
  ASSERT_EQ(grants().command_scopes.size(), 5u);
  for (const auto& [id, scope] : grants().command_scopes) {
    ASSERT_EQ(scope.allow.size(), 3u) << id;
    EXPECT_TRUE(scope.deny.empty()) << id;
    for (std::size_t i = 0; i < 3; ++i) {
      // text_at gives the "url" field of an allow entry, or null when it is absent.
      const std::string* url = scope.allow[i].text_at("url");
      ASSERT_NE(url, nullptr);
      EXPECT_EQ(*url, tessaline::kHttpUrlScope[i]);
    }
  }
}

TEST(DecideCall, AdmitsGrantedCommandsOnlyFromMainOnALocalPage) {
  const CallOrigin main_local{"main", true, "tessaline://localhost/index.html"};
  for (const std::string& key : granted_keys()) {
    const auto decision = tessaline::decide_call(grants(), key, main_local);
    EXPECT_EQ(decision.verdict, CallVerdict::admitted) << key;
    // A scope comes with the decision only for the http commands.
    EXPECT_EQ(decision.scope != nullptr, key.starts_with("plugin:http|")) << key;
  }

  struct Case {
    const char* command;
    CallOrigin origin;
    CallVerdict verdict;
  };
  // Window labels are compared case-sensitively, and an empty label is refused. A remote page is
  // refused even for a granted command. Commands outside the list are refused, including a case
  // variant of the source, a trailing space and a bare "plugin:". Names without the "plugin:"
  // prefix go to the application dispatcher whatever the origin.
  const Case cases[] = {
      {"plugin:http|fetch", {"settings", true, "tessaline://localhost/index.html"}, CallVerdict::refused},
      {"plugin:http|fetch", {"Main", true, "tessaline://localhost/index.html"}, CallVerdict::refused},
      {"plugin:http|fetch", {"", true, ""}, CallVerdict::refused},
      {"plugin:http|fetch", {"main", false, "https://example.com/"}, CallVerdict::refused},
      {"plugin:window|title", {"main", false, "https://example.com/"}, CallVerdict::refused},
      {"plugin:window|set_title", main_local, CallVerdict::refused},
      {"plugin:nothing|here", main_local, CallVerdict::refused},
      {"plugin:", main_local, CallVerdict::refused},
      {"plugin:dialog|message", main_local, CallVerdict::refused},
      {"plugin:dialog|confirm", main_local, CallVerdict::refused},
      {"plugin:dialog|open", main_local, CallVerdict::refused},
      {"plugin:fs|read", main_local, CallVerdict::refused},
      {"plugin:fs|read_file", main_local, CallVerdict::refused},
      {"plugin:fs|seek", main_local, CallVerdict::refused},
      {"plugin:HTTP|fetch", main_local, CallVerdict::refused},
      {"plugin:http|fetch ", main_local, CallVerdict::refused},
      // Application commands are the dispatcher's business, whoever calls.
      {"store_refresh_token", main_local, CallVerdict::application_command},
      {"load_refresh_token", {"other", false, "https://example.com/"}, CallVerdict::application_command},
      {"unknown_command", main_local, CallVerdict::application_command},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tessaline::decide_call(grants(), c.command, c.origin).verdict, c.verdict)
        << c.command << " from " << c.origin.window_label << (c.origin.local_page ? " local" : " remote");
  }
}

TEST(DecideCall, DeniedCommandsWinOverAllowedOnes) {
  // Copies the shared grants and puts one allowed command's own grant list into denied_commands.
  // Only that command must flip to refused; its neighbour stays admitted.
  auto with_denial = grants();
  with_denial.denied_commands["plugin:window|title"] = with_denial.allowed_commands.at("plugin:window|title");
  const CallOrigin main_local{"main", true, ""};
  EXPECT_EQ(tessaline::decide_call(with_denial, "plugin:window|title", main_local).verdict,
            CallVerdict::refused);
  EXPECT_EQ(tessaline::decide_call(with_denial, "plugin:window|theme", main_local).verdict,
            CallVerdict::admitted);
}

TEST(HttpScope, AdmitsHttpsAnywhereAndPlainHttpOnlyToLoopbackNames) {
  // Scope id 1 belongs to plugin:http|fetch.
  const tessaline::Scope& scope = grants().command_scopes.at(1);
  const std::pair<const char*, bool> cases[] = {
      {"https://api.tessaline.de", true},
      {"https://api.tessaline.de/api/v1/auth/login?x=1#y", true},
      {"https://10.0.0.5:8443/deep/path", true},
      {"https://[2001:db8::1]:443/", true},
      {"HTTPS://Example.COM/", true},
      {"http://localhost", true},
      {"http://localhost/", true},
      {"http://localhost:8080/api/v1/devices", true},
      {"http://LOCALHOST:3000/", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:1/x/y?z", true},
      {"http://127.0.0.1:65535/", true},
      {"http://192.168.1.20:8080/", false},
      {"http://10.0.0.1/", false},
      {"http://example.com/", false},
      {"http://api.tessaline.de/", false},
      {"http://0.0.0.0:8080/", false},
      {"http://[::1]:8080/", false},
      {"http://localhost.example.com/", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://example.com/?http://localhost:80", false},
      {"http://localhost@example.com/", false},
      {"ftp://localhost/", false},
      {"ws://localhost:8080/", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, admitted] : cases)
    EXPECT_EQ(tessaline::http_scope_admits(scope, url), admitted) << url;
}

TEST(HttpScope, MatchesTheAddressAsSentWhateverItsPathAndQueryBytes) {
  // Percent-escapes that decode to no UTF-8, a NUL, a "%" that begins no escape, and a raw byte: the
  // origin decides, the escapes are neither decoded nor refused.
  const tessaline::Scope& scope = grants().command_scopes.at(1);
  // The last case keeps "%2E" undecoded, so the host is "localhost%2Eexample.com" rather than
  // localhost, and it is refused.
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8787/api/v1/users/m%FCller", true},
      {"http://localhost:8787/api/v1/devices?q=%FF", true},
      {"http://127.0.0.1:8787/a%00b", true},
      {"https://backend.example/base%FF/api/v1/auth/login", true},
      {"https://backend.example/50%zz/%", true},
      {"http://127.0.0.1:8787/m\xFCller", true},
      {"https://backend.example/%E2%82%AC?x=%C3%BC#%FF", true},
      {"http://10.0.0.1/m%FCller", false},
      {"http://example.com/a%00b?q=%FF", false},
      {"http://localhost%2Eexample.com/", false},
  };
  for (const auto& [url, admitted] : cases)
    EXPECT_EQ(tessaline::http_scope_admits(scope, url), admitted) << url;

  // A path pattern meets the path with its escapes as they stand.
  tessaline::Scope paths;
  // The pattern holds the escape "%FC" literally, so it matches only URLs that spell the same
  // escape. The UTF-8 escape form of the same character does not match.
  paths.allow.push_back(tessaline::ScopeValue{
      tessaline::ScopeValue::Map{{"url", tessaline::ScopeValue{std::string("https://h/m%FC*")}}}});
  EXPECT_TRUE(tessaline::http_scope_admits(paths, "https://h/m%FCller"));
  EXPECT_FALSE(tessaline::http_scope_admits(paths, "https://h/m%C3%BCller"));
}

TEST(HttpScope, DenyEntriesOverrideAllowEntries) {
  tessaline::Scope scope = grants().command_scopes.at(1);
  // "**" after the host covers any path on the blocked host. The deny entry removes only that host
  // from an allow list that would otherwise admit it.
  scope.deny.push_back(tessaline::ScopeValue{tessaline::ScopeValue::Map{
      {"url", tessaline::ScopeValue{std::string("https://blocked.example.com/**")}}}});
  EXPECT_FALSE(tessaline::http_scope_admits(scope, "https://blocked.example.com/a"));
  EXPECT_TRUE(tessaline::http_scope_admits(scope, "https://other.example.com/a"));
}

TEST(GlobMatch, Table) {
  // "*" may match nothing and crosses "/" ("*.html" matches "/a/b.html"). "?" consumes exactly one
  // character, so "m?in" fails on "min". An empty pattern matches only empty text.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main*", "main2", true},
      {"*", "", true},
      {"m?in", "main", true},
      {"m?in", "min", false},
      {"*.html", "/a/b.html", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& [pattern, text, match] : cases) {
    EXPECT_EQ(tessaline::glob_match(pattern, text), match) << pattern << " ~ " << text;
  }
}

}  // namespace
