#pragma once

// The native side of the page bridge: checks every message (key, window, page, grants) and hands
// it to the service, the framework core or the application's command handler. Independent of the
// webview: webview_window.cpp feeds it the message text and the origin it established.

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command.hpp"
#include "framework/core_commands.hpp"
#include "framework/service.hpp"
#include "framework/worker_pool.hpp"

namespace tessaline::framework {

/// Decides whether the window's capability admits the plugin command `key` ("plugin:http|fetch")
/// for a call from `origin`: no value when it does, else the refusal text for the page.
using GrantCheck =
    std::function<std::optional<std::string>(std::string_view key, const InvokeOrigin& origin)>;

/// The application's own commands. Runs on the bridge's command queue; no value means "no such
/// command".
using AppCommandHandler = std::function<std::optional<CommandResult>(
    const InvokeOrigin& origin, std::string_view command, const nlohmann::json& args)>;

/// Bytes a message hands over beside its text (over the byte channel): they become the argument
/// `member` once the text has passed its checks.
struct ByteArgument {
  std::string member;
  std::vector<std::uint8_t> bytes;
};

/// Wraps `reply` so that it answers exactly once: later calls are ignored, and a reply dropped
/// without being called answers (on the main loop) with a failure instead of leaving the page's
/// promise pending.
Reply reply_once(Reply reply);

class Bridge {
 public:
  struct Settings {
    std::string invoke_key;
    std::string window_label;  ///< the one window whose pages may call
    AppIdentity app;
    GrantCheck grants;
    AppCommandHandler app_commands;                  ///< may be empty: no application commands
    std::vector<std::shared_ptr<Service>> services;  ///< in registration order, names distinct
    const WindowQueries* window = nullptr;           ///< for the core window queries
  };

  /// `commands` runs the application's own commands: one after another in the order the page sent
  /// them (a store followed by a clear is never overtaken by the clear), and apart from everything
  /// else, so that no service's work can hold them up.
  Bridge(Settings settings, SerialQueue& commands);

  /// Handles one message, with the bytes it hands over, if any. `reply` is called exactly once, on
  /// the main thread (for application commands after the handler ran on the command queue).
  void handle(std::string_view text, const InvokeOrigin& origin, Reply reply,
              std::optional<ByteArgument> bytes = std::nullopt) const;

  void set_window(const WindowQueries* window) { settings_.window = window; }

 private:
  Service* service(std::string_view name) const;

  Settings settings_;
  SerialQueue& commands_;
};

}  // namespace tessaline::framework
