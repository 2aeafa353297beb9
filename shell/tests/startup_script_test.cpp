// The bridge's start-up script in a JavaScript engine of its own (the web engine's, without a page)
// beside a stand-in for the message handler: what a caller of `invoke` receives for each answer the
// handler can give.

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <fstream>
#include <iterator>
#include <string>

#include "framework/page_scripts.hpp"

namespace tessaline::framework {
std::string_view startup_script_template();
}  // namespace tessaline::framework

namespace {

using tessaline::framework::bridge_startup_script;

/// One virtual machine for every context of the process, kept until it ends (as the program keeps
/// its engine): each case gets a context of its own in it.
JSCVirtualMachine* machine() {
  static JSCVirtualMachine* const kept = jsc_virtual_machine_new();
  return kept;
}

/// Runs `code` in `context`; a script that throws fails the test.
void evaluate(JSCContext* context, const std::string& code) {
  JSCValue* value = jsc_context_evaluate(context, code.c_str(), -1);
  if (JSCException* thrown = jsc_context_get_exception(context))
    ADD_FAILURE() << jsc_exception_get_message(thrown);
  g_object_unref(value);
}

/// Runs the script with a handler whose postMessage answers `answer` (a script expression), calls
/// invoke(`cmd`) and gives back how the call settled: "resolved <JSON>" or "rejected <type> <text>".
std::string settle(const std::string& answer, const std::string& cmd = "plugin:fs|write_file") {
  g_autoptr(JSCContext) context = jsc_context_new_with_virtual_machine(machine());
  const std::string handler =
      "var window = globalThis; window.webkit = { messageHandlers: { tessaline: { postMessage: "
      "function (text) { window.sent = text; return " +
      answer + "; } } } };";
  evaluate(context, handler);
  evaluate(context, bridge_startup_script("0123456789abcdefghij", {}));
  const std::string call = "var outcome = 'pending'; window.__TESSALINE_BRIDGE__.invoke(" +
                           std::string("\"") + cmd +
                           "\", { path: '/x' }).then("
                           "function (v) { outcome = 'resolved ' + JSON.stringify(v); },"
                           "function (e) { outcome = 'rejected ' + typeof e + ' ' + e; });";
  evaluate(context, call);
  // The promise jobs have run once the evaluation that queued them has ended.
  g_autoptr(JSCValue) outcome = jsc_context_evaluate(context, "outcome", -1);
  g_autofree char* text = jsc_value_to_string(outcome);
  return text;
}

TEST(StartupScript, AnAnswerThatIsNoJsonTextFailsWithTheGermanText) {
  const std::string invalid =
      "rejected string Die Desktop-Schnittstelle hat auf \u201eplugin:fs|write_file\u201c eine "
      "ung\u00fcltige "
      "Antwort gegeben.";
  struct Case {
    const char* answer;
    std::string outcome;
  };
  const Case cases[] = {
      {"Promise.resolve(\"null\")", "resolved null"},
      {"Promise.resolve('{\"written\":true}')", "resolved {\"written\":true}"},
      {"Promise.reject(new Error(\"forbidden path: /x\"))", "rejected string forbidden path: /x"},
      // What reaches the page when the engine has dropped an answer, or a handler never replied: a
      // command whose value is null must not read as done.
      {"Promise.resolve(undefined)", invalid},
      {"Promise.resolve(42)", invalid},
      {"Promise.resolve(\"{not json\")", invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(settle(c.answer), c.outcome) << c.answer;
}

/// Evaluates `code` in `context` and gives back its value as text.
std::string text_of(JSCContext* context, const std::string& code) {
  g_autoptr(JSCValue) value = jsc_context_evaluate(context, code.c_str(), -1);
  if (JSCException* thrown = jsc_context_get_exception(context))
    ADD_FAILURE() << jsc_exception_get_message(thrown);
  g_autofree char* text = jsc_value_to_string(value);
  return text;
}

// A stand-in for the page's message handler that records what it was sent and answers null.
constexpr const char* kHandler =
    "var window = globalThis; window.sent = []; window.webkit = { messageHandlers: { tessaline: { "
    "postMessage: function (text) { window.sent.push(text); return Promise.resolve('null'); } } } };";

// The page extension's byte channel (it records each call and answers null) and the event target
// whose listener the start-up script settles its answers in.
constexpr const char* kByteChannel =
    "window.handed = [];"
    "window.__TESSALINE_BYTES__ = function (text, callback, member, bytes) {"
    "  window.handed.push({ text: text, member: member, bytes: bytes }); callback(true, 'null', '', null); };"
    "function Event(type) { this.type = type; }"
    "function EventTarget() { this.listeners = {}; }"
    "EventTarget.prototype.addEventListener = function (type, listener) { this.listeners[type] = listener; };"
    "EventTarget.prototype.dispatchEvent = function (event) { this.listeners[event.type](event); return "
    "true; };";

TEST(StartupScript, HandsTheBytesOfAByteArgumentToTheByteChannelBesideATextWithoutThem) {
  g_autoptr(JSCContext) context = jsc_context_new_with_virtual_machine(machine());
  evaluate(context, std::string(kHandler) + kByteChannel);
  evaluate(context, bridge_startup_script("0123456789abcdefghij", {}));
  evaluate(context,
           "var outcome = [], bytes = new Uint8Array([37, 80, 68, 70]);"
           "var bridge = window.__TESSALINE_BRIDGE__;"
           "function note(v) { outcome.push('resolved ' + JSON.stringify(v)); }"
           "bridge.invoke('plugin:fs|write_file', { path: '/x', data: bytes }).then(note);"
           // Not bytes: the text carries the argument as it is, through the message handler.
           "bridge.invoke('plugin:fs|write_file', { path: '/y', data: 'JVBERg==' }).then(note);"
           // A command that takes no bytes sends a typed array as JSON, as before.
           "bridge.invoke('plugin:http|fetch', { body: new Uint8Array([1]) }).then(note);");
  EXPECT_EQ(text_of(context, "window.handed.length"), "1");
  EXPECT_EQ(text_of(context, "window.handed[0].text"),
            "{\"key\":\"0123456789abcdefghij\",\"cmd\":\"plugin:fs|write_file\",\"args\":{\"path\":\"/x\"}}");
  EXPECT_EQ(text_of(context, "window.handed[0].member"), "data");
  EXPECT_EQ(text_of(context, "window.handed[0].bytes === bytes"), "true") << "handed over, not copied";
  EXPECT_EQ(text_of(context, "JSON.stringify(window.sent.map(function (t) { return JSON.parse(t).args; }))"),
            "[{\"path\":\"/y\",\"data\":\"JVBERg==\"},{\"body\":{\"0\":1}}]");
  EXPECT_EQ(text_of(context, "outcome.join('; ')"), "resolved null; resolved null; resolved null");
}

TEST(StartupScript, WithoutTheByteChannelPutsTheBytesIntoTheTextAsBase64) {
  g_autoptr(JSCContext) context = jsc_context_new_with_virtual_machine(machine());
  // The page's btoa (the engine alone has none).
  evaluate(context,
           std::string(kHandler) +
               "window.btoa = function (binary) { var a = "
               "'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/', out = '';"
               "  for (var i = 0; i < binary.length; i += 3) {"
               "    var n = (binary.charCodeAt(i) << 16) | ((binary.charCodeAt(i + 1) || 0) << 8) |"
               "      (binary.charCodeAt(i + 2) || 0);"
               "    out += a[n >> 18] + a[(n >> 12) & 63] + (i + 1 < binary.length ? a[(n >> 6) & 63] : "
               "'=') + (i + 2 < binary.length ? a[n & 63] : '='); }"
               "  return out; };");
  evaluate(context, bridge_startup_script("0123456789abcdefghij", {}));
  // Only the bytes of the view, not the whole buffer under it.
  evaluate(context,
           "var buffer = new Uint8Array([9, 37, 80, 68, 70, 9]).buffer;"
           "window.__TESSALINE_BRIDGE__.invoke('plugin:fs|write_file',"
           "  { path: '/x', data: new Uint8Array(buffer, 1, 4) });");
  EXPECT_EQ(text_of(context, "JSON.stringify(JSON.parse(window.sent[0]).args)"),
            "{\"path\":\"/x\",\"data\":\"JVBERg==\"}");
}

TEST(StartupScript, IsCompiledInAsItsFileHoldsIt) {
  std::ifstream file(TESSALINE_STARTUP_SCRIPT_FILE, std::ios::binary);
  ASSERT_TRUE(file) << TESSALINE_STARTUP_SCRIPT_FILE;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(tessaline::framework::startup_script_template(), text);
}

}  // namespace
