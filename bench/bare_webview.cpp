// The baseline of the start-up benchmark: a bare WebKitGTK window of the same size that loads the
// same embedded start page through a plain scheme handler, with nothing else: no bridge, no
// services, no grants, no persistent data directory. `--automation` lets WebKitWebDriver drive it
// exactly as it drives the shell, so both are measured the same way. It marks the phases of its
// start as the shell does (framework/start_marks.hpp), where it has them.
//
// The page's policy is the shell's with loopback HTTP added to `connect-src`, so that the same page
// can read the shell benchmark's response bodies from its loopback server with the engine's own
// fetch(), as the shell's page reads them through the bridge.
//
// The floor of the bridge's round trip: a script message handler with reply, `bench`
// (`window.webkit.messageHandlers.bench.postMessage(text)`), that answers every message at once
// with the JSON text of the value the shell answers for `plugin:app|version`, reading nothing.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "framework/asset_protocol.hpp"
#include "framework/start_marks.hpp"
#include "tessaline/application_context.hpp"

namespace {

/// The shell's policy, with loopback HTTP servers on any port added to the sources of `connect-src`.
std::string page_policy() {
  std::string policy(tessaline::kContentSecurityPolicy);
  const std::string directive = "connect-src ";
  const std::size_t at = policy.find(directive);
  if (at != std::string::npos) policy.insert(at + directive.size(), "http://127.0.0.1:* ");
  return policy;
}

void answer(WebKitURISchemeRequest* request, gpointer) {
  static bool first = true;
  static const std::string policy = page_policy();
  const tessaline::AssetTable& table = tessaline::embedded_assets();
  tessaline::framework::AssetSource source{[&table](std::string_view key) { return table.find(key); },
                                           [](std::string_view) { return std::vector<std::string>{}; }};
  auto result =
      tessaline::framework::answer_asset_request(webkit_uri_scheme_request_get_path(request), source, policy);
  auto* body = new std::string(std::move(result.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : result.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(result.status), result.reason.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  if (first) tessaline::framework::mark_start_phase("first-asset-answered");
  first = false;
}

constexpr const char* kFloorHandler = "bench";

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                        gpointer) {
  g_autoptr(JSCValue) value = jsc_value_new_string(jsc_value_get_context(message), "\"1.0.1\"");
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

WebKitWebView* create_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-webview");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_view), view);
}

}  // namespace

int main(int argc, char** argv) {
  using tessaline::framework::mark_start_phase;
  mark_start_phase("main");
  const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  gtk_init(nullptr, nullptr);
  mark_start_phase("display");
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "tessaline", answer, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tessaline");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tessaline");
  mark_start_phase("web-context");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kFloorHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kFloorHandler).c_str(),
                   G_CALLBACK(answer_at_once), nullptr);
  WebKitWebView* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  mark_start_phase("window");
  webkit_web_view_load_uri(view, "tessaline://localhost/index.html");
  gtk_widget_show_all(window);
  mark_start_phase("load-requested");
  gtk_main();
  return 0;
}
