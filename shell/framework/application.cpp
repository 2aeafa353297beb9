#include "framework/application.hpp"

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/glib_ptr.hpp"
#include "framework/invoke_key.hpp"
#include "framework/page_scripts.hpp"
#include "framework/shutdown.hpp"
#include "framework/start_marks.hpp"
#include "framework/webview_window.hpp"

namespace tessaline::framework {

struct Application::Parts {
  AppSettings settings;
  EarlyStop early_stop = nullptr;
  std::vector<std::shared_ptr<Service>> services;
  std::unique_ptr<Bridge> bridge;
  GObjectPtr<WebKitWebContext> context;
  std::unique_ptr<WebViewWindow> window;
  std::shared_ptr<GtkWindow*> window_slot;
  // Declared last, destroyed first: queued jobs finish while the services still exist.
  std::shared_ptr<SerialQueue> commands;
  std::shared_ptr<WorkerPool> pool;
};

namespace {

void answer_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static bool first = true;
  const auto* parts = static_cast<const Application::Parts*>(data);
  AssetAnswer answer = answer_asset_uri(webkit_uri_scheme_request_get_uri(request), parts->settings.assets,
                                        parts->settings.content_security_policy);
  const auto size = static_cast<gint64>(answer.body.size());
  auto* body = new std::string(std::move(answer.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), answer.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  // Scripts and styles take their type from the header; a page the window opens takes it from the
  // response's own content type, set after the headers (else it is guessed from the address, and
  // the start page answered at an address without ".html" would not be shown).
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  if (first) mark_start_phase("first-asset-answered");
  first = false;
}

/// The folder of the page extension (page_extension.cpp): "page-extension" beside the program. No
/// value when it holds no extension; the page then sends and reads bytes as Base64 through the message
/// handler.
std::optional<std::string> page_extension_directory() {
  g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
  if (program == nullptr) return std::nullopt;
  g_autofree char* folder = g_path_get_dirname(program);
  g_autofree char* directory = g_build_filename(folder, "page-extension", nullptr);
  g_autofree char* module = g_build_filename(directory, TESSALINE_PAGE_EXTENSION_MODULE, nullptr);
  if (!g_file_test(module, G_FILE_TEST_IS_REGULAR)) return std::nullopt;
  return std::string(directory);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* parts = static_cast<Application::Parts*>(data);
  return parts->window ? parts->window->web_view() : nullptr;
}

/// How long the stop may take before the process ends all the same: a command or a service call
/// that is stuck (the keyring waiting for a prompt nobody answers, a D-Bus peer that never replies)
/// does not keep the program from ending.
constexpr std::chrono::milliseconds kStopGrace{2000};

/// A stop signal (kStopSignals): the window goes, with an open save dialog (whose call answers as
/// cancelled), and the program stops as it does when the close button is pressed. The window is
/// taken down directly: the close button's delete event would be dropped while a modal dialog
/// holds the grab.
gboolean on_stop_signal(gpointer data) {
  auto* parts = static_cast<Application::Parts*>(data);
  if (parts->window) parts->window->destroy();
  return G_SOURCE_CONTINUE;
}

/// A stop signal that came during start-up, handled once the loop runs.
gboolean on_early_stop(gpointer data) {
  on_stop_signal(data);
  return G_SOURCE_REMOVE;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* parts = static_cast<Application::Parts*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, parts->settings.identity.name.c_str());
  const Version& version = parts->settings.version;
  webkit_application_info_set_version(info, version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), parts);
}

}  // namespace

Result<std::unique_ptr<Builder>> Builder::create() {
  auto key = make_invoke_key();
  if (!key) return Error{key.error()};
  return std::unique_ptr<Builder>(new Builder(key.take()));
}

Builder::Builder(std::string invoke_key)
    : invoke_key_(std::move(invoke_key)),
      pool_(std::make_shared<WorkerPool>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u))),
      commands_(std::make_shared<SerialQueue>()),
      window_slot_(std::make_shared<GtkWindow*>(nullptr)) {}

Builder::~Builder() = default;

std::function<GtkWindow*()> Builder::window_provider() const {
  return [slot = window_slot_] { return *slot; };
}

std::string Builder::data_directory(const std::string& identifier) {
  g_autofree char* dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  return dir;
}

void Builder::register_service(std::shared_ptr<Service> service) {
  std::erase_if(services_, [&](const auto& s) { return s->name() == service->name(); });
  services_.push_back(std::move(service));
}

void Builder::set_command_handler(AppCommandHandler handler) { handler_ = std::move(handler); }

Result<std::unique_ptr<Application>> Builder::build(AppSettings settings, RunOptions options) {
  g_set_prgname(settings.identity.identifier.c_str());
  g_set_application_name(settings.identity.name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return Error{"no display available (GTK could not be started)"};
  mark_start_phase("display");
  // Before any window exists, so that every widget GTK draws for the page (the save dialog, a select's
  // open list, scrollbars) comes up in the theme's dark variant. WebKitGTK also takes the page's
  // preferred colour scheme from this setting.
  if (settings.dark_theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    mark_start_phase("theme");
  }

  const std::string data_dir = data_directory(settings.identity.identifier);
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0) {
    return Error{"cannot create the data directory " + data_dir + ": " + std::strerror(errno)};
  }
  g_autofree char* cache_dir =
      g_build_filename(g_get_user_cache_dir(), settings.identity.identifier.c_str(), nullptr);

  auto parts = std::make_unique<Application::Parts>();
  parts->settings = std::move(settings);
  parts->early_stop = options.early_stop;
  parts->services = services_;
  parts->pool = pool_;
  parts->commands = commands_;
  parts->window_slot = window_slot_;

  Bridge::Settings bridge;
  bridge.invoke_key = invoke_key_;
  bridge.window_label = parts->settings.window.label;
  bridge.app = parts->settings.identity;
  bridge.grants = parts->settings.grants;
  bridge.app_commands = handler_;
  bridge.services = services_;
  parts->bridge = std::make_unique<Bridge>(std::move(bridge), *parts->commands);

  // A persistent data manager keeps the origin's local storage across runs.
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir, nullptr);
  parts->context = adopt(webkit_web_context_new_with_website_data_manager(data));
  WebKitWebContext* context = parts->context.get();
  if (auto extensions = page_extension_directory()) {
    webkit_web_context_set_web_extensions_directory(context, extensions->c_str());
  }
  const std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_scheme_request, parts.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), parts.get());
  }

  mark_start_phase("web-context");
  auto startup_script = [services = services_, key = invoke_key_] {
    std::vector<std::string> service_scripts;
    for (const auto& service : services) service_scripts.push_back(service->page_script());
    return bridge_startup_script(key, service_scripts);
  };
  parts->window = std::make_unique<WebViewWindow>(context, parts->settings.window, parts->settings.icons,
                                                  startup_script(), *parts->bridge, options.automation);
  mark_start_phase("window");
  // A service that learns something for its page script later (the notification permission, from
  // the bus) has the script rebuilt for the pages that load after that.
  WebViewWindow* window = parts->window.get();
  for (const auto& service : services_) {
    service->start([window, startup_script] {
      window->set_startup_script(startup_script());
      mark_start_phase("page-scripts-rebuilt");
    });
  }
  // A new document in the window: what the services keep for the page that went is dropped.
  window->on_page_replaced([services = services_] {
    for (const auto& service : services) service->page_replaced();
  });
  mark_start_phase("services-started");
  parts->bridge->set_window(parts->window.get());
  *window_slot_ = parts->window->gtk_window();
  parts->window->show();
  mark_start_phase("load-requested");
  return std::make_unique<Application>(std::move(parts));
}

Application::Application(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Application::~Application() = default;

void Application::run() {
  std::vector<guint> signal_sources;
  for (int signal : kStopSignals)
    signal_sources.push_back(g_unix_signal_add(signal, on_stop_signal, parts_.get()));
  // The loop has the signals now; one that came before it did stops the application at its start.
  if (stop_requested(parts_->early_stop)) g_idle_add(on_early_stop, parts_.get());
  gtk_main();
  // The signals' default actions again (GLib restores them with the last source): should the stop
  // below ever hang, a second signal still ends the process.
  for (guint source : signal_sources) g_source_remove(source);
  // The window is gone: stop and join our own threads, then end the process without tearing down
  // what the toolkit's and the engine's threads may still use. A stop that is stuck ends with the
  // grace, the same way.
  end_process_after(kStopGrace);
  stop_background_work(parts_->services, *parts_->commands, *parts_->pool);
  end_process(0);
}

}  // namespace tessaline::framework
