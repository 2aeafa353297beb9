#pragma once

// What every command handler of the shell speaks: where a call came from, and its outcome.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace tessaline::framework {

/// Who sent a bridge message, as the bridge established it (never as the page claims it).
struct InvokeOrigin {
  std::string window_label;  ///< label of the window whose webview posted the message ("main")
  bool local_page = false;   ///< the page was served by the application's own asset protocol
  std::string page_url;      ///< the page's address, for messages
};

/// The outcome of one command: a JSON value for the page, or a plain message text.
class CommandResult {
 public:
  static CommandResult success(nlohmann::json value = nullptr) {
    return CommandResult(true, std::move(value), {});
  }
  static CommandResult failure(std::string message) {
    return CommandResult(false, nullptr, std::move(message));
  }

  bool ok() const { return ok_; }
  const nlohmann::json& value() const { return value_; }
  /// Moves the value out (for handing large values on without a copy).
  nlohmann::json take_value() { return std::move(value_); }
  const std::string& error() const { return error_; }

 private:
  CommandResult(bool ok, nlohmann::json value, std::string error)
      : ok_(ok), value_(std::move(value)), error_(std::move(error)) {}
  bool ok_;
  nlohmann::json value_;
  std::string error_;
};

/// The full name of a command of a service or of the framework core, as the page calls it.
inline std::string plugin_command(std::string_view source, std::string_view command) {
  return "plugin:" + std::string(source) + "|" + std::string(command);
}

/// The bridge's refusals of a command, by its full name.
namespace refusal {
inline std::string not_found(std::string_view cmd) { return "Befehl nicht gefunden: " + std::string(cmd); }
inline std::string not_allowed(std::string_view cmd) { return "Befehl nicht erlaubt: " + std::string(cmd); }
}  // namespace refusal

/// The answer of a service or of the framework core to a command it does not have: the bridge's own
/// refusal of an unknown command.
inline CommandResult unknown_command(std::string_view source, std::string_view command) {
  return CommandResult::failure(refusal::not_found(plugin_command(source, command)));
}

/// The answer to a granted command of a service or of the framework core that has no meaning on
/// this platform: always this text, never "not found", so that a caller can tell the two apart.
inline CommandResult unsupported_command(std::string_view source, std::string_view command) {
  return CommandResult::failure(plugin_command(source, command) + ": not supported on this platform");
}

/// Called exactly once per command, always on the main (GTK) thread.
using Reply = std::function<void(CommandResult)>;

}  // namespace tessaline::framework
