#include "framework/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "framework/bridge_protocol.hpp"

namespace tessaline::framework {

// The start-up script as startup_script.js holds it, its markers not yet filled in; compiled in
// from that file at build time.
std::string_view startup_script_template();

namespace {

void replace(std::string& text, std::string_view marker, const std::string& value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string bridge_startup_script(std::string_view invoke_key,
                                  const std::vector<std::string>& service_scripts) {
  std::string script(startup_script_template());
  replace(script, R"("@HANDLER@")", nlohmann::json(std::string(bridge::kMessageHandlerName)).dump());
  replace(script, R"("@GLOBAL@")", nlohmann::json(std::string(bridge::kGlobalName)).dump());
  // The key's JSON text, as a script literal: the message text is put together around it.
  replace(script, R"("@KEY_TEXT@")", nlohmann::json(nlohmann::json(std::string(invoke_key)).dump()).dump());
  replace(script, R"("@BYTES@")", nlohmann::json(std::string(bridge::kByteChannelName)).dump());
  nlohmann::json byte_commands = nlohmann::json::array();
  for (std::string_view command : bridge::kByteCommands) byte_commands.push_back(std::string(command));
  replace(script, R"(["@BYTE_COMMANDS@"])", byte_commands.dump());
  nlohmann::json byte_arguments = nlohmann::json::array();
  for (const bridge::ByteArgument& entry : bridge::kByteArguments)
    byte_arguments.push_back({std::string(entry.command), std::string(entry.member)});
  replace(script, R"([["@BYTE_ARGUMENTS@", ""]])", byte_arguments.dump());
  for (const auto& extra : service_scripts) {
    if (extra.empty()) continue;
    script += "try {\n";
    script += extra;
    script += "\n} catch (e) {}\n";
  }
  return script;
}

}  // namespace tessaline::framework
