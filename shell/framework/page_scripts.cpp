#include "framework/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "framework/bridge_protocol.hpp"

namespace tessaline::framework {

// The start-up script, startup_script.js, as that file holds it (its markers not yet filled in),
// compiled in at build time.
//
// The start-up script runs before any page script. Everything it uses later is taken now, so
// that nothing the page defines afterwards is ever called with the invoke key in reach: no
// serialisation of an object that holds the key (the page could define toJSON, or a getter, on
// Object.prototype), no method looked up at call time (the page could replace Promise.prototype.
// then, Map.prototype.get, Function.prototype.call, JSON.stringify ...). The message text is put
// together from the key's JSON text, the command's JSON text (a string: no toJSON is consulted)
// and the arguments' JSON text (the page's own object: whatever it defines sees only that). The
// tables it keeps have no prototype, and the descriptors it hands to defineProperty neither.
// The handler answers with the JSON text of the result (parsed here) or rejects with an Error
// whose message is the failure text; callers receive that text itself, not an Error object. An
// answer that is not a JSON text is a failure with the page side's German text for it, never a
// value: a command whose value is null must not read as done when its answer went missing.
// Commands that answer bytes take the page extension's byte channel where it exists (its global
// is taken and removed here): its callback runs outside the page's own tasks, so the answer is
// handed on through a message port, whose delivery is a task of the page and lets the waiting
// promise go on.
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
  replace(script, "@HANDLER@", nlohmann::json(std::string(bridge::kMessageHandlerName)).dump());
  replace(script, "@GLOBAL@", nlohmann::json(std::string(bridge::kGlobalName)).dump());
  // The key's JSON text, as a script literal: the message text is put together around it.
  replace(script, "@KEY_TEXT@", nlohmann::json(nlohmann::json(std::string(invoke_key)).dump()).dump());
  replace(script, "@BYTES@", nlohmann::json(std::string(bridge::kByteChannelName)).dump());
  nlohmann::json byte_commands = nlohmann::json::array();
  for (std::string_view command : bridge::kByteCommands) byte_commands.push_back(std::string(command));
  replace(script, "@BYTE_COMMANDS@", byte_commands.dump());
  for (const auto& extra : service_scripts) {
    if (extra.empty()) continue;
    script += "try {\n";
    script += extra;
    script += "\n} catch (e) {}\n";
  }
  return script;
}

}  // namespace tessaline::framework
