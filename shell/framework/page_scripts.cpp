#include "framework/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "framework/bridge_protocol.hpp"

namespace tessaline::framework {

namespace {

// Everything the global needs is captured before any page script runs, so a page that replaces
// JSON, Promise or the message handler later cannot reach the key or change what is sent.
// The handler answers with the JSON text of the result (parsed here) or rejects with an Error
// whose message is the failure text; callers receive that text itself, not an Error object.
// Commands that answer bytes take the page extension's byte channel where it exists: its callback
// runs outside the page's own tasks, so the answer is handed on through a message port, whose
// delivery is a task of the page and lets the waiting promise go on.
constexpr std::string_view kTemplate = R"JS((function () {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers[@HANDLER@];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify, parse = JSON.parse, freeze = Object.freeze, P = Promise;
  var key = @KEY@;
  var byteCommands = @BYTE_COMMANDS@;
  var bytes = typeof window[@BYTES@] === "function" ? window[@BYTES@] : null;
  try { delete window[@BYTES@]; } catch (e) {}
  var waiting = new Map(), next = 0, port = null;
  if (bytes && typeof MessageChannel === "function") {
    var channel = new MessageChannel();
    port = channel.port2;
    var send = port.postMessage.bind(port);
    channel.port1.onmessage = function (event) {
      var call = waiting.get(event.data);
      if (!call || !call.answer) return;
      waiting.delete(event.data);
      var a = call.answer;
      if (!a[0]) return call.reject(a[1]);
      var value;
      try { value = parse(a[1]); } catch (e) { return call.reject("the answer is not JSON"); }
      if (a[2] && value !== null && typeof value === "object") value[a[2]] = a[3];
      call.resolve(value);
    };
    port.postMessage = send;
  }
  function viaBytes(text) {
    return new P(function (resolve, reject) {
      var id = ++next, call = { resolve: resolve, reject: reject, answer: null };
      waiting.set(id, call);
      bytes(text, function (ok, answer, member, data) {
        call.answer = [ok, answer, member, data];
        port.postMessage(id);
      });
    });
  }
  function invoke(cmd, args) {
    var text, name = String(cmd);
    try {
      text = stringify({ key: key, cmd: name, args: args === undefined ? {} : args });
    } catch (e) {
      return P.reject("arguments of " + name + " cannot be sent");
    }
    if (port && byteCommands.indexOf(name) >= 0) return viaBytes(text);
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
