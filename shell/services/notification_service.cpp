/*
 * Answers the page's notification commands over D-Bus. Permission questions ask the bus whether
 * the notification server's name is owned or activatable. `notify` first reads the server's
 * capabilities, escapes the body for servers that read markup, then sends Notify. Every bus call
 * is asynchronous: `call` parks the answer on the heap and the finishing callback takes it back,
 * running it once on the main loop. The connection is opened when first needed and then kept, and
 * every call carries the cancellable that the destructor cancels. `start` may learn early that a
 * server is present, which `page_script` then writes into the script it returns.
 */
#include "services/notification_service.hpp"

#include <array>
#include <functional>
#include <string>

namespace tessaline::services {

using framework::CommandResult;
using framework::Reply;

namespace {

// The server's well-known name and object path; kServerName also serves as the interface name in
// the calls below.
constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";

/// The granted commands beyond permission and `notify`: channels, action types, listeners, pending
/// and active notifications, batches. The page's notification interface uses none of them and never
/// learns a notification's id, so each is answered as not supported.
constexpr std::array<std::string_view, 13> kUnsupportedCommands = {"batch",
                                                                   "cancel",
                                                                   "check_permissions",
                                                                   "create_channel",
                                                                   "delete_channel",
                                                                   "get_active",
                                                                   "get_pending",
                                                                   "list_channels",
                                                                   "permission_state",
                                                                   "register_action_types",
                                                                   "register_listener",
                                                                   "remove_active",
                                                                   "show"};

using BusAnswer = std::function<void(GVariant* result, GError* error)>;

/// One asynchronous method call; `done` runs on the main loop with the result or the error.
void call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
          const char* method, GVariant* parameters, const GVariantType* reply_type, GCancellable* cancellable,
          BusAnswer done) {
  // The C callback carries only a pointer, so the answer is moved to the heap. The finishing
  // lambda adopts it into a unique_ptr, which frees it once it has run.
  auto* heap = new BusAnswer(std::move(done));
  g_dbus_connection_call(
      bus, destination, path, interface, method, parameters, reply_type, G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<BusAnswer> answer(static_cast<BusAnswer*>(data));
        g_autoptr(GError) error = nullptr;
        // The reply and error are released by g_autoptr as soon as the answer returns, so answers
        // must not keep them. `value` is null whenever `error` is set.
        g_autoptr(GVariant) value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        (*answer)(value, error);
      },
      heap);
}

std::string message_of(const GError* error) {
  // Gives callers a message text even when no GError came with the failure.
  return error != nullptr ? error->message : "unknown D-Bus failure";
}

/// Whether a notification server is on the bus: running (the name has an owner) or startable by
/// the bus (the name is activatable). Answers false, or a failure when the bus cannot be asked.
void server_present(GDBusConnection* bus, GCancellable* cancellable,
                    std::function<void(bool, std::string)> done) {
  // The second bus call is made from inside the first answer, after this function has returned.
  // These references keep the connection and cancellable alive until then.
  auto held = framework::share_reference(bus);
  auto held_cancellable = framework::share_reference(cancellable);
  call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
       g_variant_new("(s)", kServerName), G_VARIANT_TYPE("(b)"), cancellable,
       [held, held_cancellable, done](GVariant* result, GError* error) {
         // A bus failure answers false along with the message; callers check the message before
         // the flag.
         if (error != nullptr) return done(false, message_of(error));
         gboolean owned = FALSE;
         g_variant_get(result, "(b)", &owned);
         // An owned name settles the question. Only an unowned name costs a second round trip to
         // list the activatable names.
         if (owned) return done(true, {});
         call(held.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
              "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), held_cancellable.get(),
              [done](GVariant* names, GError* list_error) {
                if (list_error != nullptr) return done(false, message_of(list_error));
                g_autofree const gchar** list = nullptr;
                // "^a&s" gives a newly allocated array whose strings point into `names`. Only the
                // array itself is freed here, and the strings are valid only while `names` lives.
                g_variant_get(names, "(^a&s)", &list);
                bool activatable = g_strv_contains(list, kServerName);
                done(activatable, {});
              });
       });
}

}  // namespace

// An empty address makes bus() use the session bus. The one cancellable made here is shared by
// every bus call this service makes.
NotificationService::NotificationService(std::string bus_address)
    : bus_address_(std::move(bus_address)), cancellable_(g_cancellable_new()) {}

// Cancelling makes pending calls finish with a cancellation error rather than a result. Their
// answers still run, but they see a failure.
NotificationService::~NotificationService() { g_cancellable_cancel(cancellable_.get()); }

GDBusConnection* NotificationService::bus(std::string& error) {
  // Only a successful connection is cached. After a failure, every later command tries to connect
  // again.
  if (bus_) return bus_.get();
  g_autoptr(GError) failure = nullptr;
  GDBusConnection* connection = nullptr;
  if (bus_address_.empty()) {
    // Blocks until the process's shared session bus connection is ready.
    connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  } else {
    // A private connection to the given address. The flags make it authenticate as a client and
    // register with the bus daemon before it sends any calls.
    connection = g_dbus_connection_new_for_address_sync(
        bus_address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &failure);
  }
  if (connection == nullptr) {
    error = "the session bus is not reachable: " + message_of(failure);
    return nullptr;
  }
  bus_.reset(connection);
  return connection;
}

void NotificationService::invoke(std::string_view command, const nlohmann::json& args,
                                 const framework::InvokeOrigin& /*origin*/, Reply reply) {
  // Both permission commands run the same presence check. They differ only in the shape of the
  // answer: a state text or a boolean.
  if (command == "is_permission_granted") return query_permission(std::move(reply), false);
  if (command == "request_permission") return query_permission(std::move(reply), true);
  if (command == "notify") return notify(args, std::move(reply));
  for (std::string_view unsupported : kUnsupportedCommands) {
    // Commands from the granted set that the page never uses get an unsupported answer; any other
    // command is reported as unknown.
    if (command == unsupported) return reply(framework::unsupported_command(name(), command));
  }
  reply(framework::unknown_command(name(), command));
}

void NotificationService::query_permission(Reply reply, bool as_state) {
  std::string error;
  GDBusConnection* connection = bus(error);
  if (connection == nullptr) return reply(CommandResult::failure(error));
  server_present(connection, cancellable_.get(),
                 [reply = std::move(reply), as_state](bool present, std::string failure) {
                   // A failure to ask the bus reaches the page as a failure, not as a missing
                   // server.
                   if (!failure.empty()) return reply(CommandResult::failure(failure));
                   // Without a server the question stays open ("default"), so that a server that appears
                   // later is used; there is nobody to ask the user, so nothing is ever "denied".
                   if (as_state) return reply(CommandResult::success(present ? "granted" : "default"));
                   // is_permission_granted answers a plain boolean, which is true only when a
                   // server is present.
                   reply(CommandResult::success(present));
                 });
}

void NotificationService::notify(const nlohmann::json& args, Reply reply) {
  // A const json lookup needs the key to exist, so each key is checked with contains before it is
  // read.
  const nlohmann::json* options = args.is_object() && args.contains("options") ? &args["options"] : nullptr;
  if (options == nullptr || !options->is_object() || !options->contains("title") ||
      !(*options)["title"].is_string()) {
    // For example, {"options": {"title": 5}} or args without "options" stop here, before the bus
    // is touched.
    return reply(CommandResult::failure("notify expects options with a title"));
  }
  std::string title = (*options)["title"].get<std::string>();
  std::string body;
  // A missing or null body becomes empty text, just as the page script sends '' for undefined or
  // null.
  if (options->contains("body") && !(*options)["body"].is_null()) {
    if (!(*options)["body"].is_string())
      return reply(CommandResult::failure("notify: the body must be a text"));
    body = (*options)["body"].get<std::string>();
  }
  // D-Bus strings must be valid UTF-8, so text that is not is refused here, before it is packed
  // into a message.
  if (!g_utf8_validate(title.data(), static_cast<gssize>(title.size()), nullptr) ||
      !g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) {
    return reply(CommandResult::failure("notify: title and body must be UTF-8 text"));
  }

  std::string error;
  GDBusConnection* connection = bus(error);
  if (connection == nullptr) return reply(CommandResult::failure(error));

  // Servers that announce "body-markup" read the body as markup; the body is plain text, so it
  // is escaped for them ("R&D <Labor>" must arrive as written, not vanish or break the markup).
  auto held = framework::share_reference(connection);
  auto cancellable = framework::share_reference(cancellable_.get());
  call(connection, kServerName, kServerPath, kServerName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
       cancellable.get(),
       [held, cancellable, title = std::move(title), body = std::move(body), reply = std::move(reply)](
           GVariant* capabilities, GError* failure) mutable {
         // If the capabilities cannot be read, nothing is sent: the page gets a failure and its
         // Notification fires "error".
         if (failure != nullptr) return reply(CommandResult::failure(message_of(failure)));
         g_autofree const gchar** list = nullptr;
         g_variant_get(capabilities, "(^a&s)", &list);
         if (g_strv_contains(list, "body-markup")) {
           // Entities replace the markup characters; for example, "a<b & c" becomes "a&lt;b &amp;
           // c".
           g_autofree gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
           body = escaped;
         }
         // Empty actions and hints mean no buttons and no special requests. g_variant_new takes
         // both builders by address and ends them.
         GVariantBuilder actions;
         g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
         GVariantBuilder hints;
         g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
         // The arguments follow Notify's order: application name, 0 for a new notification rather
         // than a replacement, no icon, summary, body, actions, hints, and -1 for the server's
         // default expiry.
         call(held.get(), kServerName, kServerPath, kServerName, "Notify",
              g_variant_new("(susssasa{sv}i)", kApplicationName, 0u, "", title.c_str(), body.c_str(),
                            &actions, &hints, -1),
              G_VARIANT_TYPE("(u)"), cancellable.get(),
              [reply = std::move(reply)](GVariant*, GError* notify_failure) {
                if (notify_failure != nullptr)
                  return reply(CommandResult::failure(message_of(notify_failure)));
                reply(CommandResult::success());
              });
       });
}

// The answer arrives later on the main loop. Until then page_script still writes null, and each
// page asks the service itself.
void NotificationService::start(std::function<void()> page_script_changed) {
  std::string error;
  GDBusConnection* connection = bus(error);
  if (connection == nullptr) return;  // pages ask when they load, as without this answer
  server_present(connection, cancellable_.get(),
                 [this, changed = std::move(page_script_changed)](bool present, std::string failure) {
                   // A cancelled call arrives with a failure text, so this returns before touching
                   // `this` after the service has gone.
                   if (!present || !failure.empty()) return;
                   // Only ever set in the shown code, so every page script built from now on
                   // carries 'granted'.
                   granted_at_start_ = true;
                   changed();
                 });
}

std::string NotificationService::page_script() const {
  // The page's Notification interface, forwarded to this service: the constructor sends the
  // notification; requestPermission asks the service ("prompt" and "prompt-with-rationale" read as
  // "default"); the permission state is given with the script when the service learnt it at
  // start-up, and otherwise read from the service when the page loads.
  std::string script = R"JS((() => {
  const bridge = window.__TESSALINE_BRIDGE__;
  if (!bridge) return;
  const toState = (value) => (value === 'granted' || value === 'denied' ? value : 'default');
  // Given with this script when the service knew it at start-up; otherwise asked below.
  const known = @KNOWN@;
  let permission = known === 'granted' ? 'granted' : 'default';

  class Notification extends EventTarget {
    #title;
    #body;
    constructor(title, options = {}) {
      super();
      if (arguments.length === 0) throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      this.#title = String(title);
      this.#body = options.body === undefined || options.body === null ? '' : String(options.body);
      this.onshow = null;
      this.onerror = null;
      this.onclick = null;
      this.onclose = null;
      bridge
        .invoke('plugin:notification|notify', { options: { title: this.#title, body: this.#body } })
        .then(() => this.#fire('show'), () => this.#fire('error'));
    }
    get title() { return this.#title; }
    get body() { return this.#body; }
    close() {}
    #fire(type) {
      const event = new Event(type);
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
    static get permission() { return permission; }
    static async requestPermission(callback) {
      permission = toState(await bridge.invoke('plugin:notification|request_permission', {}));
      if (typeof callback === 'function') callback(permission);
      return permission;
    }
  }

  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });
  if (known !== 'granted') {
    bridge.invoke('plugin:notification|is_permission_granted', {}).then(
      (granted) => { if (permission === 'default') permission = granted === true ? 'granted' : toState(granted); },
      () => {},
    );
  }
})();
)JS";
  // The marker occurs once in the script. It becomes the literal 'granted' or null, which are the
  // two values `known` is compared against.
  const std::string marker = "@KNOWN@";
  script.replace(script.find(marker), marker.size(), granted_at_start_ ? "'granted'" : "null");
  return script;
}

}  // namespace tessaline::services
