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

TEST(StartupScript, IsCompiledInAsItsFileHoldsIt) {
  std::ifstream file(TESSALINE_STARTUP_SCRIPT_FILE, std::ios::binary);
  ASSERT_TRUE(file) << TESSALINE_STARTUP_SCRIPT_FILE;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(tessaline::framework::startup_script_template(), text);
}

}  // namespace
