#pragma once

// Validation of one page message (format in bridge_protocol.hpp), apart from any webview.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace tessaline::framework {

struct BridgeMessage {
  std::string cmd;
  nlohmann::json args;  ///< always an object
};

/// Parses and checks a message text: size limit, JSON object with exactly `key`, `cmd` and
/// optionally `args` (an object or null), and the invoke key. Failures are refusal texts.
Result<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view invoke_key);

/// Where a command goes.
struct CommandRoute {
  enum class Kind { application, plugin, malformed };
  Kind kind = Kind::malformed;
  std::string source;   ///< "http", "window", ... for plugin commands
  std::string command;  ///< the command without prefix
};

/// "plugin:<source>|<command>" is a plugin command (of a service or of the framework core); a name
/// without the prefix is an application command; a prefixed name without both parts is malformed.
CommandRoute route_command(std::string_view cmd);

}  // namespace tessaline::framework
