#pragma once

// Reading a command's arguments the way every command of the shell does, with one error text.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline::framework {

/// The page's error text for an argument that is missing or of the wrong type.
inline std::string invalid_argument_message(std::string_view command, std::string_view key,
                                            std::string_view problem) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(problem);
}

/// The text member `key` of `args`, or the argument error text in `error`.
inline std::optional<std::string> text_argument(const nlohmann::json& args, std::string_view command,
                                                std::string_view key, std::string& error) {
  if (!args.is_object()) {
    error = invalid_argument_message(command, key, "command arguments must be an object");
    return std::nullopt;
  }
  const auto it = args.find(key);
  if (it == args.end()) {
    error = invalid_argument_message(command, key, "missing required key " + std::string(key));
    return std::nullopt;
  }
  if (!it->is_string()) {
    error =
        invalid_argument_message(command, key, std::string("expected a string, found ") + it->type_name());
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace tessaline::framework
