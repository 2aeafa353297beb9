#include "framework/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "framework/bridge_protocol.hpp"

namespace tessaline::framework {

namespace {

// Everything the global needs is captured before any page script runs, so a page that replaces
// JSON, Promise or the message handler later cannot reach the key or change what is sent.
// The handler answers with the JSON text of the result (parsed here) or rejects with an Error
// whose message is the failure text; callers receive that text itself, not an Error object.
constexpr std::string_view kTemplate = R"JS((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify, parse = JSON.parse, freeze = Object.freeze, P = Promise;
  var key = @KEY@;
  function invoke(cmd, args) {
    var text;
    try {
      text = stringify({ key: key, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return P.reject("arguments of " + String(cmd) + " cannot be sent");
    }
    return post(text).then(
      function (answer) { return typeof answer === "string" ? parse(answer) : null; },
      function (error) { return P.reject(error && typeof error.message === "string" ? error.message : String(error)); });
  }
  Object.defineProperty(window, @GLOBAL@, {
    value: freeze({ invoke: invoke }),
    writable: false, enumerable: false, configurable: false
  });
})();
)JS";

void replace(std::string& text, std::string_view marker, const std::string& value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string bridge_startup_script(std::string_view invoke_key,
                                  const std::vector<std::string>& service_scripts) {
  std::string script(kTemplate);
  replace(script, "@HANDLER@", nlohmann::json(std::string(bridge::kMessageHandlerName)).dump());
  replace(script, "@GLOBAL@", nlohmann::json(std::string(bridge::kGlobalName)).dump());
  replace(script, "@KEY@", nlohmann::json(std::string(invoke_key)).dump());
  for (const auto& extra : service_scripts) {
    if (extra.empty()) continue;
    script += "try {\n";
    script += extra;
    script += "\n} catch (e) {}\n";
  }
  return script;
}

}  // namespace tessaline::framework
