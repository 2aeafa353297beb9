/*
 * Checks the Bridge, which takes a page's message text with an invoke key, a command name and
 * arguments, and checks it. It then answers a core query, runs an application command or hands the
 * command to a named service, and replies exactly once. Also checked are the pieces it uses:
 * reply_once, the invoke key, the startup script and the two answer encodings. The fixture builds
 * one Bridge with a grant rule, application commands, an "http" and an "fs" RecordingService and a
 * FixedWindow. send() runs the default GLib main context until the reply comes, then drains it so
 * a second reply would show in the count.
 */
#include "framework/bridge.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/answer_encoding.hpp"
#include "framework/bridge_message.hpp"
#include "framework/bridge_protocol.hpp"
#include "framework/invoke_key.hpp"
#include "framework/page_scripts.hpp"
#include "framework/start_marks.hpp"

namespace {

using namespace tessaline::framework;
using nlohmann::json;

// Twenty characters; the refusal cases send a different key of the same length and this key cut to
// 19.
constexpr std::string_view kKey = "0123456789abcdefghij";

// Every command is recorded before anything else, so `calls` shows which messages got past the
// bridge's checks. Commands other than the three failing ones answer with their own name and
// arguments, so a test sees exactly what was passed.
class RecordingService final : public Service {
 public:
  explicit RecordingService(std::string name = "http") : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void invoke(std::string_view command, const json& args, const InvokeOrigin&, Reply reply) override {
    calls.emplace_back(command);
    if (command == "throws") throw std::runtime_error("service broke");
    if (command == "throws_value") throw 42;  // no std::exception: no text of its own
    // Returns without calling reply; the test on failing services shows that one failed answer
    // still comes.
    if (command == "drops") return;           // never answers
    reply(CommandResult::success({{"command", command}, {"args", args}}));
  }
  std::vector<std::string> calls;

 private:
  std::string name_;
};

// Sizes here are in window units at scale 2. The bridge's inner_size answer multiplies them to
// 2880 by 1800.
class FixedWindow final : public WindowQueries {
 public:
  WindowState window_state() const override {
    WindowState s;
    s.title = "Tessaline Control";
    s.inner_width = 1440;
    s.inner_height = 900;
    s.scale_factor = 2;
    s.maximized = true;
    return s;
  }
};

// `calls` counts replies so that a second one shows up; `thread` is where the last reply ran.
struct Answer {
  std::optional<CommandResult> result;
  int calls = 0;
  std::thread::id thread;
};

/// Runs the default main context until `answer` arrived (the reply may come from the main loop).
void wait_for(const Answer& answer) {
  while (answer.calls == 0) g_main_context_iteration(nullptr, TRUE);
}

class BridgeTest : public ::testing::Test {
 protected:
  // The grant rule answers no value to admit a key and a refusal text otherwise. It admits every
  // http command, only write_file of fs, the app and window queries, menu|new and tray|new. The
  // application commands cover each outcome: load echoes args.echo, clear throws an exception,
  // throws_value throws an int, store answers a failure, and any other name gives no value.
  BridgeTest() {
    service_ = std::make_shared<RecordingService>();
    Bridge::Settings s;
    s.invoke_key = std::string(kKey);
    s.window_label = "main";
    s.app = {"Tessaline Control", "1.0.1", "de.marvento.tessaline.control"};
    s.grants = [](std::string_view key, const InvokeOrigin&) -> std::optional<std::string> {
      if (key.starts_with("plugin:http|") || key == "plugin:fs|write_file" ||
          key.starts_with("plugin:app|") || key.starts_with("plugin:window|") || key == "plugin:menu|new" ||
          key == "plugin:tray|new") {
        return std::nullopt;
      }
      return "Befehl nicht erlaubt: " + std::string(key);
    };
    s.app_commands = [](const InvokeOrigin&, std::string_view cmd,
                        const json& args) -> std::optional<CommandResult> {
      if (cmd == "load_refresh_token") return CommandResult::success(args.value("echo", json(nullptr)));
      if (cmd == "clear_refresh_token") throw std::runtime_error("Secret Service locked");
      if (cmd == "throws_value") throw 42;
      if (cmd == "store_refresh_token")
        return CommandResult::failure("Das Sitzungstoken hat eine ungültige Länge.");
      return std::nullopt;
    };
    // Services are chosen by the name between "plugin:" and "|": here "http" and "fs".
    s.services = {service_, files_};
    s.window = &window_;
    bridge_ = std::make_unique<Bridge>(std::move(s), pool_);
  }

  // The reply writes into the local `answer`, and send does not return before the reply has come.
  // The default origin is the main window on the application's own page.
  Answer send(std::string_view text, InvokeOrigin origin = {"main", true, "tessaline://localhost/index.html"},
              std::optional<ByteArgument> bytes = std::nullopt) {
    Answer answer;
    bridge_->handle(
        text, origin,
        [&answer](CommandResult r) {
          answer.result = std::move(r);
          answer.thread = std::this_thread::get_id();
          ++answer.calls;
        },
        std::move(bytes));
    wait_for(answer);
    // Anything posted later would be a second answer.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return answer;
  }

  // Builds just the three members the bridge accepts; any further member is refused.
  static std::string message(std::string_view cmd, json args = json::object(), std::string_view key = kKey) {
    return json{{"key", key}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
  }

  // Declared before bridge_, so they are built before it and destroyed after it; the bridge is
  // given &window_ and pool_.
  FixedWindow window_;
  SerialQueue pool_;
  std::shared_ptr<RecordingService> service_;
  std::shared_ptr<RecordingService> files_ = std::make_shared<RecordingService>("fs");
  std::unique_ptr<Bridge> bridge_;
};

// Every malformed or unauthenticated message gets one failed answer whose text holds the given
// fragment, and none reaches a service. The oversized text fails on its size even though its key
// is right: its one argument alone is kMaxMessageBytes long.
TEST_F(BridgeTest, RefusesMalformedAndUnauthenticatedMessagesBeforeAnythingRuns) {
  const std::string oversized = "{\"key\":\"" + std::string(kKey) +
                                "\",\"cmd\":\"plugin:http|fetch\",\"args\":{\"b\":\"" +
                                std::string(tessaline::bridge::kMaxMessageBytes, 'a') + "\"}}";
  // A key that is no string counts as missing, and an empty or non-string command counts as no
  // command. args must be an object, and a member other than key, cmd and args is refused.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "not a JSON object"},
      {"not json", "not a JSON object"},
      {"[1,2]", "not a JSON object"},
      {"\"text\"", "not a JSON object"},
      {"{\"key\":", "not a JSON object"},
      {json{{"cmd", "plugin:http|fetch"}, {"args", json::object()}}.dump(), "invoke key missing or wrong"},
      {message("plugin:http|fetch", json::object(), "wrong-key-0123456789"), "invoke key missing or wrong"},
      {message("plugin:http|fetch", json::object(), kKey.substr(0, 19)), "invoke key missing or wrong"},
      {json{{"key", 42}, {"cmd", "plugin:http|fetch"}}.dump(), "invoke key missing or wrong"},
      {json{{"key", kKey}}.dump(), "no command"},
      {json{{"key", kKey}, {"cmd", ""}}.dump(), "no command"},
      {json{{"key", kKey}, {"cmd", 7}}.dump(), "no command"},
      {json{{"key", kKey}, {"cmd", "plugin:http|fetch"}, {"args", json::array()}}.dump(),
       "are not an object"},
      {json{{"key", kKey}, {"cmd", "plugin:http|fetch"}, {"extra", 1}}.dump(), "unexpected member"},
      {oversized, "larger than"},
  };
  for (const auto& [text, expected] : cases) {
    const Answer a = send(text);
    ASSERT_EQ(a.calls, 1) << text.substr(0, 80);
    ASSERT_FALSE(a.result->ok()) << text.substr(0, 80);
    EXPECT_NE(a.result->error().find(expected), std::string::npos) << a.result->error();
  }
  EXPECT_TRUE(service_->calls.empty());
}

// With TESSALINE_CALL_MARKS set, every call is marked once answered: a service's answer, a refusal and
// an application command answered from the worker pool. In a child process of its own, since the
// marks' file is chosen once per process.
TEST_F(BridgeTest, MarksEveryAnsweredCallWithItsCommandAndOutcome) {
  // This style starts the test binary again in a child and runs only this test there, so the
  // fixture, the environment variable and the marks' file belong to the child. Its exit code
  // carries the result: 0 only when every check held.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto mark_and_check = [&] {
    // The child's own file (a death test of this style runs the test again in a new process).
    const std::string path = testing::TempDir() + "bridge-call-marks-" + std::to_string(::getpid());
    // Removed first so that the file holds only this run's lines.
    std::remove(path.c_str());
    setenv("TESSALINE_CALL_MARKS", path.c_str(), 1);
    // Both times of every mark must lie between these two readings, and the second must not come
    // before the first.
    const long long before = mark_clock_ns();
    const bool answered = send(message("plugin:http|fetch", {{"url", "https://a.example"}})).calls == 1 &&
                          send(message("plugin:nope|x")).calls == 1 &&
                          send(message("load_refresh_token")).calls == 1;
    const long long after = mark_clock_ns();
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // Each line is the command, then ok or failed, then two times of exactly 19 digits.
    const std::regex form("(\\S+) (ok|failed) ([0-9]{19}) ([0-9]{19})");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"plugin:http|fetch", "ok"}, {"plugin:nope|x", "failed"}, {"load_refresh_token", "ok"}};
    // Three lines in call order: the service's answer ok, the refusal of an unknown plugin failed,
    // and the application command ok from the worker pool.
    bool ok = answered && lines.size() == expected.size();
    for (std::size_t i = 0; ok && i < lines.size(); ++i) {
      std::smatch m;
      ok = std::regex_match(lines[i], m, form) && m[1] == expected[i].first && m[2] == expected[i].second &&
           std::stoll(m[3]) >= before && std::stoll(m[3]) <= std::stoll(m[4]) && std::stoll(m[4]) <= after;
    }
    std::remove(path.c_str());
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(mark_and_check(), testing::ExitedWithCode(0), "");
}

// A window other than main and a page not served by the application are refused, for service and
// application commands alike, before any service sees the call.
TEST_F(BridgeTest, RefusesOtherWindowsAndPagesNotServedByTheApplication) {
  for (const InvokeOrigin& origin : {InvokeOrigin{"settings", true, "tessaline://localhost/index.html"},
                                     InvokeOrigin{"main", false, "https://evil.example/"}}) {
    for (std::string_view cmd : {"plugin:http|fetch", "load_refresh_token"}) {
      const Answer a = send(message(cmd), origin);
      ASSERT_EQ(a.calls, 1);
      EXPECT_FALSE(a.result->ok()) << cmd;
    }
  }
  EXPECT_TRUE(service_->calls.empty());
}

// The service gets the name after "plugin:http|" and the arguments as sent.
TEST_F(BridgeTest, DispatchesGrantedServiceCommandsWithTheirArguments) {
  const Answer a = send(message("plugin:http|fetch", {{"url", "https://x.example/"}}));
  ASSERT_TRUE(a.result->ok()) << a.result->error();
  EXPECT_EQ(a.result->value(), (json{{"command", "fetch"}, {"args", {{"url", "https://x.example/"}}}}));
  // Missing or null arguments reach the service as an empty object.
  const Answer b = send(json{{"key", kKey}, {"cmd", "plugin:http|fetch_send"}, {"args", nullptr}}.dump());
  EXPECT_EQ(b.result->value()["args"], json::object());
  EXPECT_EQ(service_->calls, (std::vector<std::string>{"fetch", "fetch_send"}));
}

// A name the grants refuse is answered with the grants' own text. A name with no "|", an empty
// plugin name, or no application command behind it is not found. Neither kind reaches the service.
TEST_F(BridgeTest, RefusesCommandsTheGrantsDoNotAdmitAndUnknownOnes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plugin:dialog|message", "Befehl nicht erlaubt: plugin:dialog|message"},
      {"plugin:fs|read", "Befehl nicht erlaubt: plugin:fs|read"},
      {"plugin:", "Befehl nicht gefunden: plugin:"},
      {"plugin:http", "Befehl nicht gefunden: plugin:http"},
      {"plugin:|fetch", "Befehl nicht gefunden: plugin:|fetch"},
      {"no_such_command", "Befehl nicht gefunden: no_such_command"},
  };
  for (const auto& [cmd, expected] : cases) {
    const Answer a = send(message(cmd));
    ASSERT_EQ(a.calls, 1);
    ASSERT_FALSE(a.result->ok());
    EXPECT_EQ(a.result->error(), expected);
  }
  EXPECT_TRUE(service_->calls.empty());
}

// The application command runs on the pool, but its reply is called on the test's own thread,
// where the main context runs. An exception's text becomes the error as it stands.
TEST_F(BridgeTest, RunsApplicationCommandsOnTheWorkerPoolAndAnswersOnTheMainThread) {
  const Answer loaded = send(message("load_refresh_token", {{"echo", "tok"}}));
  ASSERT_TRUE(loaded.result->ok());
  EXPECT_EQ(loaded.result->value(), "tok");
  EXPECT_EQ(loaded.thread, std::this_thread::get_id());

  const Answer refused = send(message("store_refresh_token"));
  EXPECT_EQ(refused.result->error(), "Das Sitzungstoken hat eine ungültige Länge.");
  const Answer thrown = send(message("clear_refresh_token"));
  EXPECT_EQ(thrown.result->error(), "Secret Service locked");
}

// Handed-over bytes go into the named member as a binary value beside the other arguments, and
// only after key and origin have passed. A command refuses bytes in a member it does not take them
// in, and also when the arguments already hold that member. After all six refusals, fs still has
// its one call.
TEST_F(BridgeTest, PutsHandedOverBytesIntoTheArgumentThatTakesThemOnceTheMessageHasPassedItsChecks) {
  const std::vector<std::uint8_t> bytes = {0x25, 0x50, 0x44, 0x46, 0x00, 0xff};
  const InvokeOrigin app{"main", true, "tessaline://localhost/index.html"};
  const Answer written =
      send(message("plugin:fs|write_file", {{"path", "/tmp/a.pdf"}}), app, ByteArgument{"data", bytes});
  ASSERT_TRUE(written.result->ok()) << written.result->error();
  EXPECT_EQ(written.result->value()["args"], (json{{"path", "/tmp/a.pdf"}, {"data", json::binary(bytes)}}));
  EXPECT_EQ(files_->calls, (std::vector<std::string>{"write_file"}));

  // Bytes change none of the checks, and reach no command that does not take them where they are.
  const struct {
    std::string text;
    InvokeOrigin origin;
    std::string member;
    std::string_view refusal;
  } cases[] = {
      {message("plugin:fs|write_file", {{"path", "/tmp/a.pdf"}}, "wrong-key-0123456789"), app, "data",
       "invoke key missing or wrong"},
      {message("plugin:fs|write_file", {{"path", "/tmp/a.pdf"}}),
       {"main", false, "https://evil.example/"},
       "data",
       "is not served by the application"},
      {message("plugin:fs|write_file", {{"path", "/tmp/a.pdf"}}), app, "path", "takes no bytes in `path`"},
      {message("plugin:http|fetch", {{"url", "https://x.example/"}}), app, "data",
       "takes no bytes in `data`"},
      {message("store_refresh_token"), app, "data", "takes no bytes in `data`"},
      {message("plugin:fs|write_file", {{"path", "/tmp/a.pdf"}, {"data", "JVBERg=="}}), app, "data",
       "is given twice"},
  };
  for (const auto& c : cases) {
    const Answer a = send(c.text, c.origin, ByteArgument{c.member, bytes});
    ASSERT_EQ(a.calls, 1) << c.text;
    ASSERT_FALSE(a.result->ok()) << c.text;
    EXPECT_NE(a.result->error().find(c.refusal), std::string::npos) << a.result->error();
  }
  EXPECT_EQ(files_->calls.size(), 1u);
  EXPECT_TRUE(service_->calls.empty());
}

// An exception's text becomes the failure, and a service that drops its reply still leads to
// exactly one failed answer.
TEST_F(BridgeTest, AnswersEveryMessageOnceEvenWhenTheServiceFails) {
  const Answer thrown = send(message("plugin:http|throws"));
  EXPECT_EQ(thrown.calls, 1);
  EXPECT_EQ(thrown.result->error(), "service broke");
  const Answer dropped = send(message("plugin:http|drops"));
  EXPECT_EQ(dropped.calls, 1);
  EXPECT_FALSE(dropped.result->ok());
}

// A thrown value with no text gives "command <name> failed", with the name as sent, prefix
// included.
TEST_F(BridgeTest, AnswersAThrownValueThatIsNoExceptionAsTheCommandsFailure) {
  // A service's command and an application command, each of which throws something without a text.
  for (const std::string cmd : {"plugin:http|throws_value", "throws_value"}) {
    const Answer thrown = send(message(cmd));
    EXPECT_EQ(thrown.calls, 1) << cmd;
    ASSERT_TRUE(thrown.result.has_value()) << cmd;
    EXPECT_EQ(thrown.result->error(), "command " + cmd + " failed");
  }
}

// Name, version and identifier come from Settings.app, and the title and sizes from window_state.
// inner_size is multiplied by the scale factor: 1440 × 2 = 2880 and 900 × 2 = 1800. menu|new and
// tray|new pass the grants yet are answered as unsupported, as is window|current_monitor.
TEST_F(BridgeTest, AnswersTheSimpleCoreQueriesAndRefusesTheRest) {
  EXPECT_EQ(send(message("plugin:app|name")).result->value(), "Tessaline Control");
  EXPECT_EQ(send(message("plugin:app|version")).result->value(), "1.0.1");
  EXPECT_EQ(send(message("plugin:app|identifier")).result->value(), "de.marvento.tessaline.control");
  EXPECT_EQ(send(message("plugin:window|title")).result->value(), "Tessaline Control");
  EXPECT_EQ(send(message("plugin:window|inner_size")).result->value(),
            (json{{"width", 2880}, {"height", 1800}}));
  EXPECT_EQ(send(message("plugin:window|is_maximized")).result->value(), true);
  EXPECT_EQ(send(message("plugin:window|scale_factor")).result->value(), 2.0);
  for (std::string_view cmd : {"plugin:menu|new", "plugin:tray|new", "plugin:window|current_monitor"}) {
    const Answer a = send(message(cmd));
    ASSERT_FALSE(a.result->ok());
    EXPECT_EQ(a.result->error(), std::string(cmd) + ": not supported on this platform");
  }
}

// The first answer is passed on; the second call is dropped without reaching the wrapped function.
TEST(ReplyOnce, IgnoresSecondAnswers) {
  int calls = 0;
  Reply reply = reply_once([&](CommandResult) { ++calls; });
  reply(CommandResult::success());
  reply(CommandResult::failure("again"));
  EXPECT_EQ(calls, 1);
}

// Every character must be printable ASCII other than space, the double quote, the single quote and
// backslash.
TEST(InvokeKey, IsTwentyPrintableCharactersAndFreshEachTime) {
  const auto first = make_invoke_key();
  const auto second = make_invoke_key();
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.value().size(), tessaline::bridge::kInvokeKeyLength);
  EXPECT_NE(first.value(), second.value());
  for (char c : first.value()) {
    EXPECT_TRUE(c > ' ' && c < 127 && c != '"' && c != '\\' && c != '\'') << c;
  }
  // Two fixed 16-byte inputs pin the encoding to exact 20-character texts.
  std::array<std::uint8_t, 16> zeros{};
  EXPECT_EQ(encode_invoke_key(zeros), "00000000000000000000");
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xff);
  EXPECT_EQ(encode_invoke_key(ones), "%nSc0%nSc0%nSc0%nSc0");
}

// The key appears as its JSON text inside a string literal. Each service script sits in a try
// block of its own, so one that throws does not stop the next, and no eval is used.
TEST(StartupScript, EmbedsTheKeyAsALiteralAndKeepsServiceScriptsApart) {
  const std::string script = bridge_startup_script(kKey, {"window.a = 1;", "", "window.b = 2;"});
  // The key's JSON text as a literal, which the message text is put together around.
  EXPECT_NE(script.find("\"\\\"" + std::string(kKey) + "\\\"\""), std::string::npos);
  EXPECT_NE(script.find("__TESSALINE_BRIDGE__"), std::string::npos);
  EXPECT_NE(script.find("try {\nwindow.a = 1;\n} catch"), std::string::npos);
  EXPECT_NE(script.find("try {\nwindow.b = 2;\n} catch"), std::string::npos);
  EXPECT_EQ(script.find("eval("), std::string::npos);
  // The byte channel is taken and removed before page scripts run, and only byte commands use it.
  EXPECT_NE(script.find("delete window[\"__TESSALINE_BYTES__\"]"), std::string::npos);
  EXPECT_NE(script.find("[\"plugin:http|fetch_read_body\"]"), std::string::npos);
}

// answer_json_text puts any binary value in as base64, even inside an array. split_byte_answer
// takes the binary out of an object's member, empty binary included, names that member and leaves
// null in its place. A value with no such member is left whole, with no member named.
TEST(AnswerEncoding, BytesBecomeBase64OnTheMessageChannelAndTravelApartOnTheByteChannel) {
  const json bytes = json::binary({0, 255, 'P', 'D', 'F'});
  struct Case {
    json value;
    std::string text;    // over the message handler
    std::string member;  // over the byte channel
    std::string rest;
  };
  const Case cases[] = {
      {{{"data", bytes}, {"done", true}},
       R"({"data":"AP9QREY=","done":true})",
       "data",
       R"({"data":null,"done":true})"},
      {{{"data", json::binary({})}, {"done", false}},
       R"({"data":"","done":false})",
       "data",
       R"({"data":null,"done":false})"},
      {{{"status", 200}, {"text", "Büro"}},
       R"({"status":200,"text":"Büro"})",
       "",
       R"({"status":200,"text":"Büro"})"},
      {json::array({bytes, 1}), R"(["AP9QREY=",1])", "", R"(["AP9QREY=",1])"},
      {nullptr, "null", "", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer_json_text(c.value), c.text) << c.text;
    const ByteAnswer split = split_byte_answer(c.value);
    EXPECT_EQ(split.member, c.member) << c.text;
    EXPECT_EQ(split.json, c.rest) << c.text;
    if (!c.member.empty()) {
      const std::vector<std::uint8_t>& expected = c.value[c.member].get_binary();
      EXPECT_EQ(split.bytes, expected) << c.text;
    }
  }
}

// Each byte that is not part of valid UTF-8 becomes one U+FFFD, the NUL byte included, and an
// already valid text passes unchanged. On the byte channel, a failure is the tuple of false, the
// text, an empty member and handle -1, with no bytes.
TEST(AnswerEncoding, FailureTextsReachThePageAsValidUtf8OverBothChannels) {
  // A refused redirect names the Location as the server sent it; a failure text may hold any bytes.
  struct Case {
    std::string failure;
    std::string page;  // what the page receives
  };
  const Case cases[] = {
      {"redirect to an unusable url: http://127.0.0.1:8787/M\xfcller",
       "redirect to an unusable url: http://127.0.0.1:8787/M\uFFFDller"},
      {"cut off: Gr\xc3", "cut off: Gr\uFFFD"},
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {std::string("a\0b", 3), "a\uFFFDb"},
      {"already valid: Grüße", "already valid: Grüße"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const MessageReply message = message_reply(CommandResult::failure(c.failure));
    EXPECT_FALSE(message.ok);
    EXPECT_EQ(message.text, c.page);

    const ByteReply bytes = byte_reply(CommandResult::failure(c.failure));
    ASSERT_NE(bytes.parameters, nullptr);
    ASSERT_TRUE(g_variant_is_of_type(bytes.parameters.get(), G_VARIANT_TYPE("(bssh)")));
    gboolean ok = TRUE;
    const char* text = nullptr;
    const char* member = nullptr;
    gint32 handle = 0;
    g_variant_get(bytes.parameters.get(), "(b&s&sh)", &ok, &text, &member, &handle);
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(text), c.page);
    EXPECT_EQ(std::string(member), "");
    EXPECT_EQ(handle, -1);
    EXPECT_FALSE(bytes.bytes.has_value());
  }
}

// A success with binary names its member, leaves null in the text and gives handle 0, an index
// into the descriptors that GVariant's handle type refers to. A value with no bytes gives handle
// -1, and its text is made valid UTF-8 on both channels.
TEST(AnswerEncoding, TheByteChannelNamesTheMemberWhoseBytesTravelInTheDescriptor) {
  const ByteReply piece =
      byte_reply(CommandResult::success({{"data", json::binary({0, 0xfc})}, {"done", true}}));
  gboolean ok = FALSE;
  const char* text = nullptr;
  const char* member = nullptr;
  gint32 handle = -1;
  g_variant_get(piece.parameters.get(), "(b&s&sh)", &ok, &text, &member, &handle);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(text), R"({"data":null,"done":true})");
  EXPECT_EQ(std::string(member), "data");
  EXPECT_EQ(handle, 0);
  ASSERT_TRUE(piece.bytes.has_value());
  EXPECT_EQ(*piece.bytes, (std::vector<std::uint8_t>{0, 0xfc}));

  // A value without bytes (and its text made valid, as every answer is).
  const ByteReply plain = byte_reply(CommandResult::success({{"name", "M\xfcller"}}));
  g_variant_get(plain.parameters.get(), "(b&s&sh)", &ok, &text, &member, &handle);
  EXPECT_TRUE(ok);
  EXPECT_EQ(std::string(text), "{\"name\":\"M\uFFFDller\"}");
  EXPECT_EQ(handle, -1);
  EXPECT_FALSE(plain.bytes.has_value());
  EXPECT_EQ(message_reply(CommandResult::success({{"name", "M\xfcller"}})).text,
            "{\"name\":\"M\uFFFDller\"}");
}

}  // namespace
