// The page extension: a module that WebKit loads into the web process, where it offers the
// application's pages the bridge's byte channel (see bridge_protocol.hpp). The page calls
// `__TESSALINE_BYTES__(text, callback, member, bytes)` with a bridge message text and, for a
// command that takes bytes, the argument that holds them and a typed array; the extension sends
// them to the shell as a user message (the bytes copied into a sealed memory file before the call
// returns) and, when the shell replies, calls `callback(ok, text, member, bytes)` with the answer's
// bytes as a Uint8Array. It decides nothing: the shell checks every message as it checks those of
// the message handler.

#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "framework/bridge_protocol.hpp"
#include "framework/glib_ptr.hpp"
#include "framework/sealed_memory_file.hpp"

namespace {

using namespace tessaline;

/// One message on its way; holds the page's callback until the reply.
struct PendingCall {
  framework::GObjectPtr<JSCValue> callback;
  explicit PendingCall(JSCValue* c) : callback(JSC_VALUE(g_object_ref(c))) {}
};

void answer(JSCValue* callback, bool ok, const char* text, const char* member, JSCValue* bytes) {
  JSCContext* context = jsc_value_get_context(callback);
  g_autoptr(JSCValue) none = jsc_value_new_null(context);
  JSCValue* result =
      jsc_value_function_call(callback, G_TYPE_BOOLEAN, ok ? TRUE : FALSE, G_TYPE_STRING, text, G_TYPE_STRING,
                              member, JSC_TYPE_VALUE, bytes != nullptr ? bytes : none, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);  // the callback's return value is not used
  jsc_context_clear_exception(context);
}

/// The bytes of the memory file `handle` of `descriptors` as a Uint8Array of `context`, read
/// straight into memory the page's engine owns; null when they cannot be read.
JSCValue* bytes_of(GUnixFDList* descriptors, gint32 handle, JSCContext* context) {
  if (descriptors == nullptr || handle < 0 || handle >= g_unix_fd_list_get_length(descriptors))
    return nullptr;
  const int fd = g_unix_fd_list_get(descriptors, handle, nullptr);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 0) {
    ::close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  auto* target = static_cast<char*>(jsc_value_typed_array_get_data(array, &length));
  std::size_t done = 0;
  while (target != nullptr && length == size && done < size) {
    const ssize_t n = ::pread(fd, target + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != size) {
    ::close(fd);
    g_object_unref(array);
    return nullptr;
  }
  ::close(fd);
  return array;
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply != nullptr ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bssh)"))) {
    const std::string text = std::string("bridge message refused: ") +
                             (error != nullptr ? error->message : "no answer from the shell");
    return answer(call->callback.get(), false, text.c_str(), "", nullptr);
  }
  gboolean ok = FALSE;
  const char* text = nullptr;
  const char* member = nullptr;
  gint32 handle = -1;
  g_variant_get(parameters, "(b&s&sh)", &ok, &text, &member, &handle);
  JSCValue* array = nullptr;
  if (ok && *member != '\0') {
    array =
        bytes_of(webkit_user_message_get_fd_list(reply), handle, jsc_value_get_context(call->callback.get()));
    if (array == nullptr)
      return answer(call->callback.get(), false, "the shell's bytes could not be read", "", nullptr);
  }
  answer(call->callback.get(), ok, text, member, array);
  if (array != nullptr) g_object_unref(array);
}

/// The user message for `message` with the bytes of the typed array `bytes` as its argument
/// `member`; null with `error` when there are none to hand over.
WebKitUserMessage* message_with_bytes(const char* message, const char* member, JSCValue* bytes,
                                      std::string& error) {
  if (!jsc_value_is_typed_array(bytes)) {
    error = std::string("bridge message refused: the argument `") + member + "` is no typed array";
    return nullptr;
  }
  const gsize size = jsc_value_typed_array_get_size(bytes);
  if (size > bridge::kMaxByteArgumentBytes) {
    error = "bridge message refused: more than " + std::to_string(bridge::kMaxByteArgumentBytes) + " bytes";
    return nullptr;
  }
  const void* data = jsc_value_typed_array_get_data(bytes, nullptr);
  const int fd = framework::sealed_memory_file(data, data != nullptr ? size : 0, error);
  if (fd < 0) return nullptr;
  g_autoptr(GUnixFDList) descriptors = g_unix_fd_list_new_from_array(&fd, 1);  // takes `fd`
  return webkit_user_message_new_with_fd_list(std::string(bridge::kInvokeMessageName).c_str(),
                                              g_variant_new("(ssh)", message, member, 0), descriptors);
}

void send_message(JSCValue* text, JSCValue* callback, JSCValue* member, JSCValue* bytes, gpointer page) {
  if (!jsc_value_is_string(text) || !jsc_value_is_function(callback)) return;
  g_autofree char* message = jsc_value_to_string(text);
  WebKitUserMessage* user_message = nullptr;
  if (jsc_value_is_string(member)) {
    g_autofree char* name = jsc_value_to_string(member);
    std::string error;
    user_message = message_with_bytes(message, name, bytes, error);
    if (user_message == nullptr) return answer(callback, false, error.c_str(), "", nullptr);
  } else {
    user_message = webkit_user_message_new(std::string(bridge::kInvokeMessageName).c_str(),
                                           g_variant_new_string(message));
  }
  webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), user_message, nullptr, on_reply,
                                       new PendingCall(callback));
}

bool is_application_page(WebKitFrame* frame) {
  const char* uri = webkit_frame_get_uri(frame);
  const std::string origin = std::string(bridge::kPageOrigin) + "/";
  return uri != nullptr && std::strncmp(uri, origin.c_str(), origin.size()) == 0;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || !is_application_page(frame)) return;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  g_autoptr(JSCValue) function =
      jsc_value_new_function(context, nullptr, G_CALLBACK(send_message), page, nullptr, G_TYPE_NONE, 4,
                             JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  g_autoptr(JSCValue) global = jsc_context_get_global_object(context);
  jsc_value_object_set_property(global, std::string(bridge::kByteChannelName).c_str(), function);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
