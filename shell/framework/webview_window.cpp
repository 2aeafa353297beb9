#include "framework/webview_window.hpp"

#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/answer_encoding.hpp"
#include "framework/asset_protocol.hpp"
#include "framework/bridge_protocol.hpp"
#include "framework/glib_ptr.hpp"
#include "framework/navigation_policy.hpp"
#include "framework/sealed_memory_file.hpp"

namespace tessaline::framework {

namespace {

constexpr int kLargestWindowIcon = 256;

/// The bridge's start-up script (and the services' page scripts after it) for the application's
/// pages, top frame only, before any page script.
void add_startup_script(WebKitUserContentManager* content, const std::string& startup_script) {
  const std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  g_autoptr(WebKitUserScript) script =
      webkit_user_script_new(startup_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
}

/// Holds a script message reply and the JavaScript context its answer is created in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const CommandResult& result) const {
    // A value travels as its JSON text (bytes in it as Base64), which the start-up script parses.
    const MessageReply text = message_reply(result);
    if (text.ok) {
      g_autoptr(JSCValue) value = jsc_value_new_string(context, text.text.c_str());
      webkit_script_message_reply_return_value(reply, value);
    } else {
      webkit_script_message_reply_return_error_message(reply, text.text.c_str());
    }
  }
};

/// Holds a user message of the byte channel until the bridge has answered it.
struct PendingUserMessage {
  GObjectPtr<WebKitUserMessage> message;
  explicit PendingUserMessage(WebKitUserMessage* m) : message(WEBKIT_USER_MESSAGE(g_object_ref(m))) {}

  void answer(CommandResult result) const {
    const char* name = webkit_user_message_get_name(message.get());
    ByteReply reply = byte_reply(std::move(result));
    if (!reply.bytes) {
      webkit_user_message_send_reply(message.get(), webkit_user_message_new(name, reply.parameters.get()));
      return;
    }
    // The bytes go in a sealed memory file: the message carries only its descriptor, which moves
    // a megabyte many times faster than the bytes in the message itself.
    std::string error;
    const int fd = sealed_memory_file(reply.bytes->data(), reply.bytes->size(), error);
    if (fd < 0) return answer(CommandResult::failure(error));
    g_autoptr(GUnixFDList) descriptors = g_unix_fd_list_new_from_array(&fd, 1);  // takes `fd`
    webkit_user_message_send_reply(
        message.get(), webkit_user_message_new_with_fd_list(name, reply.parameters.get(), descriptors));
  }
};

/// The bytes in the memory file `handle` of `message`'s descriptor list, as the page extension hands
/// them over: no value, with `error`, when they cannot be read or are too many.
std::optional<std::vector<std::uint8_t>> bytes_of(WebKitUserMessage* message, gint32 handle,
                                                  std::string& error) {
  GUnixFDList* descriptors = webkit_user_message_get_fd_list(message);
  if (descriptors == nullptr || handle < 0 || handle >= g_unix_fd_list_get_length(descriptors)) {
    error = "bridge message refused: its bytes are missing";
    return std::nullopt;
  }
  const int fd = g_unix_fd_list_get(descriptors, handle, nullptr);
  if (fd < 0) {
    error = "bridge message refused: its bytes are missing";
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > bridge::kMaxByteArgumentBytes) {
    ::close(fd);
    error = "bridge message refused: its bytes cannot be read or are more than " +
            std::to_string(bridge::kMaxByteArgumentBytes);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != bytes.size()) {
    error = "bridge message refused: its bytes cannot be read";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

WebViewWindow::WebViewWindow(WebKitWebContext* context, const WindowSettings& settings,
                             const std::vector<WindowIcon>& icons, const std::string& startup_script,
                             const Bridge& bridge, bool automation)
    : settings_(settings), bridge_(bridge) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(settings.width), static_cast<int>(settings.height));
  if (settings.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (settings.min_width || settings.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(settings.min_width.value_or(0));
    hints.min_height = static_cast<int>(settings.min_height.value_or(0));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Window managers pick from a list of sizes (the large raster alone is not always taken over);
  // every size was drawn at build time. The pixels stay in the program's read-only data: no copy,
  // no destroy function.
  GList* sizes = nullptr;
  for (const WindowIcon& icon : icons) {
    if (icon.rgba == nullptr || icon.width <= 0 || icon.height <= 0) continue;
    // GDK on X11 drops a list whose largest raster does not fit one request (512 x 512 does not);
    // 256 is the largest size window managers show.
    if (icon.width > kLargestWindowIcon || icon.height > kLargestWindowIcon) continue;
    sizes = g_list_append(sizes, gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                          icon.height, icon.width * 4, nullptr, nullptr));
  }
  if (sizes != nullptr) {
    gtk_window_set_default_icon_list(sizes);
    gtk_window_set_icon_list(window_, sizes);
    g_list_free_full(sizes, g_object_unref);
  }

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  add_startup_script(content, startup_script);
  const std::string handler(bridge::kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(),
                   G_CALLBACK(on_message), this);

  g_autoptr(WebKitSettings) web_settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content, "settings", web_settings, "is-controlled-by-automation",
                                       automation ? TRUE : FALSE, nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

WebViewWindow::~WebViewWindow() {
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void WebViewWindow::set_startup_script(const std::string& startup_script) {
  if (view_ == nullptr) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  webkit_user_content_manager_remove_all_scripts(content);
  add_startup_script(content, startup_script);
}

void WebViewWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebViewWindow::show() {
  std::string url = settings_.url;
  if (!is_app_uri(url)) url = std::string(kAppOrigin) + "/" + (url.starts_with("/") ? url.substr(1) : url);
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

gboolean WebViewWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const InvokeOrigin origin = self->origin();
  if (!jsc_value_is_string(value)) {
    pending->answer(CommandResult::failure("bridge message refused: not a JSON text"));
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  self->bridge_.handle(text != nullptr ? text : "", origin,
                       [pending](CommandResult result) { pending->answer(result); });
  return TRUE;
}

InvokeOrigin WebViewWindow::origin() const {
  InvokeOrigin origin;
  origin.window_label = settings_.label;
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  origin.page_url = uri != nullptr ? uri : "";
  origin.local_page = is_app_uri(origin.page_url);
  return origin;
}

gboolean WebViewWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  if (std::string_view(webkit_user_message_get_name(message)) != bridge::kInvokeMessageName) return FALSE;
  auto pending = std::make_shared<PendingUserMessage>(message);
  auto reply = [pending](CommandResult result) { pending->answer(std::move(result)); };
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    self->bridge_.handle(g_variant_get_string(parameters, nullptr), self->origin(), reply);
    return TRUE;
  }
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssh)"))) {
    const char* text = nullptr;
    const char* member = nullptr;
    gint32 handle = -1;
    g_variant_get(parameters, "(&s&sh)", &text, &member, &handle);
    std::string error;
    auto bytes = bytes_of(message, handle, error);
    if (!bytes) {
      pending->answer(CommandResult::failure(error));
      return TRUE;
    }
    self->bridge_.handle(text, self->origin(), reply, ByteArgument{member, std::move(*bytes)});
    return TRUE;
  }
  pending->answer(CommandResult::failure("bridge message refused: not a JSON text"));
  return TRUE;
}

gboolean WebViewWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* self = static_cast<WebViewWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto verdict =
      decide_navigation(uri != nullptr ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                        webkit_navigation_action_is_user_gesture(action));
  switch (verdict) {
    case NavigationVerdict::allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::open_externally:
      // The system browser takes the link; a failure to start it leaves the window as it is.
      gtk_show_uri_on_window(self->window_, uri, GDK_CURRENT_TIME, nullptr);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

void WebViewWindow::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  if (self->window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(self->window_));
}

void WebViewWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Committed: the new document has taken the old one's place; the old page's script runs no more.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<WebViewWindow*>(data);
  if (self->page_replaced_) self->page_replaced_();
}

void WebViewWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<WebViewWindow*>(data);
  // Every way the window goes (its close button, the page's close, a stop signal) ends the page's
  // web process here, while the view still exists: a process busy in a long task of the page would
  // otherwise run on after the program has ended, until the engine's own watchdog aborts it.
  if (self->view_ != nullptr) webkit_web_view_terminate_web_process(self->view_);
  self->window_ = nullptr;
  self->view_ = nullptr;
  gtk_main_quit();
}

WindowState WebViewWindow::window_state() const {
  WindowState s;
  if (window_ == nullptr) return s;
  s.title = gtk_window_get_title(window_) != nullptr ? gtk_window_get_title(window_) : "";
  gtk_window_get_size(window_, &s.inner_width, &s.inner_height);
  gtk_window_get_position(window_, &s.outer_x, &s.outer_y);
  s.outer_width = s.inner_width;
  s.outer_height = s.inner_height;
  s.inner_x = s.outer_x;
  s.inner_y = s.outer_y;
  s.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  s.resizable = gtk_window_get_resizable(window_);
  s.decorated = gtk_window_get_decorated(window_);
  s.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  s.focused = gtk_window_is_active(window_);
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    s.outer_x = frame.x;
    s.outer_y = frame.y;
    s.outer_width = frame.width;
    s.outer_height = frame.height;
    gdk_window_get_origin(gdk, &s.inner_x, &s.inner_y);
    const GdkWindowState state = gdk_window_get_state(gdk);
    s.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    s.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    s.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    s.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  }
  return s;
}

}  // namespace tessaline::framework
