#pragma once

// The notification service: desktop notifications through the freedesktop notification server
// (org.freedesktop.Notifications on the session bus). Notifications count as permitted while a
// notification server is on the bus (running, or startable by the bus). Its page script replaces
// the page's `Notification` interface with one that forwards to this service.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "framework/glib_ptr.hpp"
#include "framework/service.hpp"

namespace tessaline::services {

class NotificationService final : public framework::Service {
 public:
  /// The name the notifications are sent under.
  static constexpr const char* kApplicationName = "Tessaline Control";

  /// `bus_address` empty: the session bus; else the address of the bus to use (tests).
  explicit NotificationService(std::string bus_address = {});
  ~NotificationService() override;

  std::string_view name() const override { return "notification"; }
  void invoke(std::string_view command, const nlohmann::json& args, const framework::InvokeOrigin& origin,
              framework::Reply reply) override;
  std::string page_script() const override;
  /// Asks the bus once whether a notification server is there; when it is, the page script says
  /// "granted" from then on, and pages no longer ask the service when they load.
  void start(std::function<void()> page_script_changed) override;

 private:
  /// The bus connection, made on first use; null with `error` set when the bus cannot be reached.
  GDBusConnection* bus(std::string& error);
  void query_permission(framework::Reply reply, bool as_state);
  void notify(const nlohmann::json& args, framework::Reply reply);

  std::string bus_address_;
  bool granted_at_start_ = false;  ///< a server was on the bus when the service started
  framework::GObjectPtr<GDBusConnection> bus_;
  /// Cancelled when the service goes away, so that no bus answer arrives at a destroyed object.
  framework::GObjectPtr<GCancellable> cancellable_;
};

}  // namespace tessaline::services
