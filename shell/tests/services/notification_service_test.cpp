/*
 * Tests the notification service against a private D-Bus that each test starts afresh, with a fake
 * server that owns org.freedesktop.Notifications and records every Notify call. A monitor on the
 * real session bus covers the desktop case. The fixture brings the bus up in SetUp and down in
 * TearDown. Tests that need a server construct it before the service, so its object is registered
 * and its name owned before the service first asks. Commands go through call and run_until, which
 * turn the default main loop so that D-Bus replies and incoming calls are dispatched on the test
 * thread.
 */
#include "services/notification_service.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "services/service_call.hpp"
#include "tessaline/grants.hpp"

namespace {

using nlohmann::json;
using tessaline::services::NotificationService;
using tessaline::testing::call;
using tessaline::testing::run_until;

struct ShownNotification {
  std::string app_name;
  std::string summary;
  std::string body;
};

/// A notification server for a private test bus: owns org.freedesktop.Notifications and records
/// each Notify call.
class FakeNotificationServer {
 public:
  // Connects as an ordinary bus client, registers the object and only then requests the name, so
  // no call can reach the path before it has a handler. Each step aborts the test through
  // g_assert_no_error on failure.
  FakeNotificationServer(const std::string& address, std::vector<std::string> capabilities)
      : capabilities_(std::move(capabilities)) {
    g_autoptr(GError) error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_assert_no_error(error);
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kInterface, &error);
    g_assert_no_error(error);
    // The server's own address is passed as user data, so on_call can reach this object's
    // capabilities_ and shown.
    static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                                      node->interfaces[0], &vtable, this, nullptr, &error);
    g_assert_no_error(error);
    // The synchronous call means the bus has handled the name request before the constructor
    // returns, so a service built next finds the name owned.
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_assert_no_error(error);
  }
  // Unregistering first stops dispatch into this object. Closing the connection makes the bus drop
  // the name, so a later server in the same test can claim it again.
  ~FakeNotificationServer() {
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Filled by on_call, which GDBus runs in the test thread's main context while the loop turns, so
  // tests read it without a lock.
  std::vector<ShownNotification> shown;

 private:
  // Only these two methods are introspected, so GDBus itself rejects any other method before
  // on_call runs.
  static constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  </interface></node>)";

  // Anything other than GetCapabilities can only be Notify here, because the interface info admits
  // no third method.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    if (g_str_equal(method, "GetCapabilities")) {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const auto& capability : self->capabilities_)
        g_variant_builder_add(&list, "s", capability.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
      return;
    }
    // The &s pointers borrow from parameters and are copied into std::string by push_back before
    // the invocation returns. The icon list, the hints and the replaces id are skipped or left
    // unused.
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr,
                  nullptr, &timeout);
    self->shown.push_back({app, summary, body});
    // The returned id is the count after the push, so the first notification gets 1 and the second
    // 2.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u)", static_cast<guint32>(self->shown.size())));
  }

  std::vector<std::string> capabilities_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
};

/// A private bus with no services of its own.
class NotificationServiceTest : public ::testing::Test {
 protected:
  // g_test_dbus_up points DBUS_SESSION_BUS_ADDRESS at the private bus, so the earlier value has to
  // be saved before it.
  void SetUp() override {
    // The private bus replaces the session bus address while it runs; the desktop session's is
    // put back afterwards for the tests that use it.
    if (const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS")) session_address_ = session;
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
  }
  // When there was no session address, the variable stays unset after g_test_dbus_down.
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    if (!session_address_.empty()) g_setenv("DBUS_SESSION_BUS_ADDRESS", session_address_.c_str(), TRUE);
  }
  GTestDBus* bus_ = nullptr;
  std::string session_address_;
  std::string address_;
};

// Non-ASCII text in title and body checks that UTF-8 reaches the server unchanged.
const json kAlert = {
    {"options",
     {{"title", "Tessaline · Kritisch: CPU-Auslastung"}, {"body", "Rendernode 02: 96,4 · Schwelle 90"}}}};

// With no owner of the name, permission reads false, the request stays "default", and notify fails
// with an error naming the missing service.
TEST_F(NotificationServiceTest, WithoutAServerNothingIsPermittedAndTheQuestionStaysOpen) {
  NotificationService notification(address_);
  auto granted = call(notification, "is_permission_granted");
  ASSERT_TRUE(granted.ok()) << granted.error();
  EXPECT_EQ(granted.value(), false);
  auto requested = call(notification, "request_permission");
  ASSERT_TRUE(requested.ok()) << requested.error();
  EXPECT_EQ(requested.value(), "default");
  auto shown = call(notification, "notify", kAlert);
  ASSERT_FALSE(shown.ok());
  EXPECT_NE(shown.error().find("org.freedesktop.Notifications"), std::string::npos) << shown.error();
}

// The server advertises "body" but not "body-markup", so the body must arrive exactly as given.
TEST_F(NotificationServiceTest, WithAServerNotificationsCarryTitleAndBody) {
  FakeNotificationServer server(address_, {"body"});
  NotificationService notification(address_);
  EXPECT_EQ(call(notification, "is_permission_granted").value(), true);
  EXPECT_EQ(call(notification, "request_permission").value(), "granted");
  auto shown = call(notification, "notify", kAlert);
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_TRUE(shown.value().is_null());
  ASSERT_EQ(server.shown.size(), 1u);
  EXPECT_EQ(server.shown[0].app_name, "Tessaline Control");
  EXPECT_EQ(server.shown[0].summary, "Tessaline · Kritisch: CPU-Auslastung");
  EXPECT_EQ(server.shown[0].body, "Rendernode 02: 96,4 · Schwelle 90");

  // A notification without a body.
  ASSERT_TRUE(call(notification, "notify", {{"options", {{"title", "Nur Titel"}}}}).ok());
  // A notification without a body is sent with an empty body string, not refused.
  EXPECT_EQ(server.shown.at(1).body, "");
}

// The first block has no server and checks that start never reports a change. The second shows
// that the answer is learned only after start, not at construction.
TEST_F(NotificationServiceTest, GivesThePermissionWithThePageScriptOnceItKnowsAServerIsThere) {
  {
    // Without a server the pages keep asking when they load.
    NotificationService notification(address_);
    int changed = 0;
    notification.start([&] { ++changed; });
    // run_until is used as a plain 300 ms wait, since its condition only checks the clock.
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    tessaline::testing::run_until([&] { return std::chrono::steady_clock::now() > later; });
    EXPECT_EQ(changed, 0);
    EXPECT_NE(notification.page_script().find("const known = null;"), std::string::npos);
    EXPECT_NE(notification.page_script().find("is_permission_granted"), std::string::npos);
  }
  FakeNotificationServer server(address_, {"body"});
  NotificationService notification(address_);
  // Even with a server present, the script is unknown until start has run.
  EXPECT_NE(notification.page_script().find("const known = null;"), std::string::npos) << "not known yet";
  int changed = 0;
  notification.start([&] { ++changed; });
  ASSERT_TRUE(tessaline::testing::run_until([&] { return changed == 1; }));
  EXPECT_NE(notification.page_script().find("const known = 'granted';"), std::string::npos);
}

// Markup escaping depends on the capability. With "body-markup", "R&D <Labor>" becomes "R&amp;D
// &lt;Labor&gt;", and without it the text is left as it is. The summary is never escaped.
TEST_F(NotificationServiceTest, TheBodyStaysPlainTextOnServersThatReadMarkup) {
  const std::string body = "R&D <Labor>: 96,4 · Schwelle 90";
  struct Case {
    std::vector<std::string> capabilities;
    std::string expected;
  };
  const Case cases[] = {{{"body", "body-markup"}, "R&amp;D &lt;Labor&gt;: 96,4 · Schwelle 90"},
                        {{"body"}, body}};
  // Each case makes a new server and service. The previous server's destructor released the name,
  // so this one can take it.
  for (const Case& c : cases) {
    FakeNotificationServer server(address_, c.capabilities);
    NotificationService notification(address_);
    ASSERT_TRUE(call(notification, "notify", {{"options", {{"title", "A & B"}, {"body", body}}}}).ok());
    ASSERT_EQ(server.shown.size(), 1u);
    EXPECT_EQ(server.shown[0].body, c.expected);
    EXPECT_EQ(server.shown[0].summary, "A & B");
  }
}

// The cases are a missing options field, options that are not an object, a missing title, a
// non-string title, a non-string body, and a title made of bytes that are not UTF-8. None may
// reach the server.
TEST_F(NotificationServiceTest, RefusesMalformedNotifications) {
  FakeNotificationServer server(address_, {"body"});
  NotificationService notification(address_);
  for (const json& args :
       {json::object(), json{{"options", "Titel"}}, json{{"options", {{"body", "x"}}}},
        json{{"options", {{"title", 5}}}}, json{{"options", {{"title", "T"}, {"body", 5}}}},
        json{{"options", {{"title", "\xff\xfe"}}}}}) {
    EXPECT_FALSE(call(notification, "notify", args).ok()) << args.dump();
  }
  EXPECT_TRUE(server.shown.empty());
}

/// The commands of one service that the window's grants admit, without the "plugin:<service>|" prefix.
std::vector<std::string> granted_commands(const std::string& service) {
  // Collects the commands of one service from the window's resolved grants. For example,
  // "plugin:notification|notify" yields "notify".
  const auto grants =
      tessaline::resolve_grants(tessaline::application_capability(), tessaline::permission_manifests());
  const std::string prefix = "plugin:" + service + "|";
  std::vector<std::string> commands;
  for (const auto& [key, entries] : grants.allowed_commands) {
    // rfind with a start position of 0 matches only at the beginning, so this is a starts-with
    // test.
    if (key.rfind(prefix, 0) == 0) commands.push_back(key.substr(prefix.size()));
  }
  return commands;
}

// Every granted command is called with the same title-only options. Only the three answered ones
// succeed, and the rest fail with the exact "not supported" text.
TEST_F(NotificationServiceTest, EveryOtherGrantedCommandIsNotSupportedNeverNotFound) {
  FakeNotificationServer server(address_, {"body"});
  NotificationService notification(address_);
  const std::vector<std::string> answered = {"is_permission_granted", "notify", "request_permission"};
  std::vector<std::string> unsupported;
  for (const std::string& command : granted_commands("notification")) {
    // Of the answered commands, only notify sends anything to the server, which is why exactly one
    // notification is expected at the end.
    auto result = call(notification, command, {{"options", {{"title", "T"}}}});
    if (std::find(answered.begin(), answered.end(), command) != answered.end()) {
      EXPECT_TRUE(result.ok()) << command << ": " << result.error();
      continue;
    }
    unsupported.push_back(command);
    ASSERT_FALSE(result.ok()) << command;
    EXPECT_EQ(result.error(), "plugin:notification|" + command + ": not supported on this platform");
  }
  EXPECT_EQ(unsupported, (std::vector<std::string>{
                             "batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                             "get_active", "get_pending", "list_channels", "permission_state",
                             "register_action_types", "register_listener", "remove_active", "show"}));
  // Only the one notify call reached the server.
  EXPECT_EQ(server.shown.size(), 1u);
  // A command that no grant names is still unknown to the service.
  EXPECT_EQ(call(notification, "dismiss").error(), "Befehl nicht gefunden: plugin:notification|dismiss");
}

/// Watches the session bus for Notify calls (as dbus-monitor does).
class NotifyMonitor {
 public:
  // Opens its own connection to the given bus and turns it into a monitor for Notify method calls.
  explicit NotifyMonitor(const char* address) {
    g_autoptr(GError) error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_assert_no_error(error);
    // The filter is installed before BecomeMonitor, so no monitored message can arrive without a
    // handler.
    filter_ = g_dbus_connection_add_filter(connection_, &NotifyMonitor::on_message, this, nullptr);
    const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
                            nullptr};
    // Passing no reply type leaves the shape of the reply unchecked. Only an error fails the
    // constructor.
    g_autoptr(GVariant) done = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &error);
    g_assert_no_error(error);
  }
  ~NotifyMonitor() {
    g_dbus_connection_remove_filter(connection_, filter_);
    g_object_unref(connection_);
  }
  // GDBus runs filters on its worker thread, so seen_ is copied out under the lock and never
  // handed out by reference.
  std::vector<ShownNotification> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  // Monitored calls are taken out of the stream (a monitor must not answer them); everything else,
  // the bus's own replies included, goes on as usual.
  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* self = static_cast<NotifyMonitor*>(data);
    // Outgoing messages, non-calls and other members pass through unchanged.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_member(message), "Notify") != 0) {
      return message;
    }
    GVariant* body = g_dbus_message_get_body(message);
    const gchar *app = nullptr, *summary = nullptr, *text = nullptr;
    // The borrowed strings are copied into the vector before the message is released below.
    g_variant_get(body, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &summary, &text, nullptr, nullptr,
                  nullptr);
    {
      std::lock_guard lock(self->mutex_);
      self->seen_.push_back({app, summary, text});
    }
    // A filter that drops a message owns it, so it must release the reference before returning
    // nullptr.
    g_object_unref(message);
    return nullptr;
  }
  GDBusConnection* connection_ = nullptr;
  guint filter_ = 0;
  std::mutex mutex_;
  std::vector<ShownNotification> seen_;
};

// Runs only inside the prepared desktop session with its notification server. It uses the default
// constructor and so talks to the real session bus.
TEST(NotificationServiceSessionTest, ReachesTheDesktopNotificationServer) {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || g_getenv("TESSALINE_IN_SESSION") == nullptr ||
      g_getenv("TESSALINE_NO_NOTIFICATION_SERVER") != nullptr) {
    GTEST_SKIP() << "needs the desktop session of tests/support/session.sh with its notification server";
  }
  NotifyMonitor monitor(address);
  NotificationService notification;
  EXPECT_EQ(call(notification, "is_permission_granted").value(), true);
  auto shown = call(notification, "notify", kAlert);
  ASSERT_TRUE(shown.ok()) << shown.error();
  // The monitor fills seen_ on another thread. run_until's periodic tick wakes the loop, so this
  // condition gets rechecked.
  ASSERT_TRUE(run_until([&] { return !monitor.seen().empty(); }));
  EXPECT_EQ(monitor.seen()[0].summary, "Tessaline · Kritisch: CPU-Auslastung");
  EXPECT_EQ(monitor.seen()[0].body, "Rendernode 02: 96,4 · Schwelle 90");
}

}  // namespace
