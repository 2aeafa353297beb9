/*
 * Turns one message text into a BridgeMessage, refusing anything outside the protocol, and splits
 * command names into routes. The checks run in a fixed order (size, JSON object, allowed members,
 * key, command, arguments), and the first one that fails gives the refusal text.
 */
#include "framework/bridge_message.hpp"

#include "framework/bridge_protocol.hpp"

namespace tessaline::framework {

namespace {

// Compares without stopping at the first difference, so the time taken says nothing about the key.
bool same_key(std::string_view given, std::string_view expected) {
  // A length mismatch returns early; this tells only the length, which is fixed by the protocol.
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text, std::string_view invoke_key) {
  if (text.size() > bridge::kMaxMessageBytes) {
    return Error{"bridge message refused: larger than " + std::to_string(bridge::kMaxMessageBytes) +
                 " bytes"};
  }
  // Does not throw: malformed JSON comes back as a discarded value.
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) {
    return Error{"bridge message refused: not a JSON object"};
  }
  for (const auto& item : value.items()) {
    // Unknown members are refused before the key is checked, and the refusal names the member.
    if (item.key() != "key" && item.key() != "cmd" && item.key() != "args") {
      return Error{"bridge message refused: unexpected member \"" + item.key() + "\""};
    }
  }
  const auto key = value.find("key");
  // An empty expected key refuses every message, so an empty given key can never match.
  if (key == value.end() || !key->is_string() || invoke_key.empty() ||
      !same_key(key->get_ref<const std::string&>(), invoke_key)) {
    return Error{"bridge message refused: invoke key missing or wrong"};
  }
  const auto cmd = value.find("cmd");
  if (cmd == value.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return Error{"bridge message refused: no command"};
  }
  BridgeMessage message;
  message.cmd = cmd->get<std::string>();
  const auto args = value.find("args");
  // A missing or null args becomes an empty object, so args is always an object afterwards.
  if (args == value.end() || args->is_null()) {
    message.args = nlohmann::json::object();
  } else if (args->is_object()) {
    message.args = std::move(*args);
  } else {
    return Error{"bridge message refused: arguments of " + message.cmd + " are not an object"};
  }
  return message;
}

CommandRoute route_command(std::string_view cmd) {
  constexpr std::string_view kPrefix = "plugin:";
  if (cmd.substr(0, kPrefix.size()) != kPrefix) {
    return CommandRoute{CommandRoute::Kind::application, {}, std::string(cmd)};
  }
  const auto rest = cmd.substr(kPrefix.size());
  const auto bar = rest.find('|');
  // "plugin:http|fetch" gives source "http" and command "fetch". "plugin:http", "plugin:|x" and
  // "plugin:http|" are malformed. The first bar splits the name, so "plugin:a|b|c" gives command
  // "b|c".
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return CommandRoute{};
  return CommandRoute{CommandRoute::Kind::plugin, std::string(rest.substr(0, bar)),
                      std::string(rest.substr(bar + 1))};
}

}  // namespace tessaline::framework
