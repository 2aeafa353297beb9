// The refresh-token commands as the page reaches them, through the bridge, against the session's
// real Secret Service: in the order they were sent, and never held up by HTTP transfers.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app_commands.hpp"
#include "framework/bridge.hpp"
#include "secret_service_store.hpp"
#include "services/http_service.hpp"
#include "services/loopback_http_server.hpp"
#include "services/service_call.hpp"
#include "slow_credential_store.hpp"

namespace {

using nlohmann::json;
using tessaline::RefreshTokenCommands;
using tessaline::framework::Bridge;
using tessaline::framework::CommandResult;
using tessaline::framework::InvokeOrigin;
using tessaline::framework::SerialQueue;
using tessaline::testing::run_until;

// The same key goes into the bridge's settings and into every message that send() builds, so the
// two always match.
constexpr std::string_view kKey = "0123456789abcdefghij";
// The origin that every message in this file is sent from; its label matches the window_label the
// bridge is given.
const InvokeOrigin kMain{"main", true, "tessaline://localhost/index.html"};

// Filled in by the answer callback. `result` starts as a failure, so a test that reads it before
// an answer sees no success. `order` stays 0 until answered and then holds the answer's position,
// counting from 1.
struct Pending {
  bool answered = false;
  CommandResult result = CommandResult::failure("no answer yet");
  int order = 0;
};

/// The bridge of the window with the application's commands and, optionally, the HTTP service.
class PageBridge {
 public:
  // `commands` is captured by reference in app_commands, so it must outlive this object. The
  // grants callback returns nullopt for every request. The HTTP service is registered only when
  // one is passed.
  PageBridge(RefreshTokenCommands& commands, std::shared_ptr<tessaline::framework::Service> http = nullptr) {
    Bridge::Settings s;
    s.invoke_key = std::string(kKey);
    s.window_label = "main";
    s.grants = [](std::string_view, const InvokeOrigin&) -> std::optional<std::string> {
      return std::nullopt;
    };
    s.app_commands = [&commands](const InvokeOrigin& origin, std::string_view cmd, const json& args) {
      return commands.invoke(origin, cmd, args);
    };
    if (http) s.services = {http};
    bridge_ = std::make_unique<Bridge>(std::move(s), queue_);
  }
  // The queue is stopped in the body, before any member is destroyed; bridge_ is then destroyed
  // ahead of queue_, the reverse of declaration order.
  ~PageBridge() { queue_.stop(); }

  /// Sends one message as the page would; `pending` is filled in when it is answered.
  void send(std::string_view cmd, json args, Pending& pending) {
    // Every message has the shape {"key", "cmd", "args"}, as the page sends it.
    const std::string text = json{{"key", kKey}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
    // The callback keeps `pending` by reference, so it must live until answered. With three sends
    // answered in turn, their `order` values become 1, 2 and 3.
    bridge_->handle(text, kMain, [this, &pending](CommandResult result) {
      pending.result = std::move(result);
      pending.answered = true;
      pending.order = ++answers_;
    });
  }

 private:
  // Declared before bridge_ so that it exists when the constructor hands it to the Bridge by
  // reference.
  SerialQueue queue_;
  std::unique_ptr<Bridge> bridge_;
  int answers_ = 0;
};

// Asks secret-tool for every item with the token's service and account, unlocking if needed, and
// returns the value after each "secret = ". A null output stands in as empty text, which yields an
// empty list.
std::vector<std::string> stored_secrets() {
  gchar* out = nullptr;
  gchar* err = nullptr;
  const gchar* argv[] = {"secret-tool", "search",
                         "--all",       "--unlock",
                         "service",     tessaline::kRefreshTokenService,
                         "account",     tessaline::kRefreshTokenAccount,
                         nullptr};
  g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
               nullptr, nullptr);
  std::vector<std::string> secrets;
  // Both streams are searched; the newline keeps the last stdout line apart from stderr.
  const std::string text = std::string(out ? out : "") + "\n" + (err ? err : "");
  g_free(out);
  g_free(err);
  std::size_t at = 0;
  while ((at = text.find("secret = ", at)) != std::string::npos) {
    const std::size_t end = text.find('\n', at);
    // 9 is the length of "secret = "; for "secret = abc\n" the substring is "abc". If no newline
    // follows, end is npos and the next find from npos ends the loop.
    secrets.push_back(text.substr(at + 9, end - at - 9));
    at = end;
  }
  return secrets;
}

class CommandOrder : public ::testing::Test {
 protected:
  // Each test starts with no item; if even this clear fails, the test stops here.
  void SetUp() override {
    RefreshTokenCommands plain(tessaline::make_secret_service_store);
    auto cleared = plain.invoke(kMain, "clear_refresh_token", json::object());
    ASSERT_TRUE(cleared && cleared->ok()) << "no usable Secret Service in this session";
  }
  // Clears again whatever the test left, even when it failed.
  void TearDown() override {
    RefreshTokenCommands plain(tessaline::make_secret_service_store);
    plain.invoke(kMain, "clear_refresh_token", json::object());
  }
};

TEST_F(CommandOrder, AClearSentRightAfterASlowStoreLeavesNoItem) {
  // The store takes half a second to reach the keyring; the clear comes right behind it, as at a
  // sign-out just after a renewal. Run side by side, the clear would finish first and the store
  // would then leave the token behind.
  RefreshTokenCommands commands([] {
    return std::make_unique<tessaline::testing::SlowCredentialStore>(tessaline::make_secret_service_store(),
                                                                     std::chrono::milliseconds(500));
  });
  // The three messages go out back to back, before any answer can arrive.
  PageBridge page(commands);
  Pending stored, cleared, loaded;
  page.send("store_refresh_token", {{"token", std::string(48, 's')}}, stored);
  page.send("clear_refresh_token", json::object(), cleared);
  page.send("load_refresh_token", json::object(), loaded);
  ASSERT_TRUE(run_until([&] { return stored.answered && cleared.answered && loaded.answered; }));
  ASSERT_TRUE(stored.result.ok()) << stored.result.error();
  ASSERT_TRUE(cleared.result.ok()) << cleared.result.error();
  // Answers arriving in send order shows that the slow store finished before the clear began.
  EXPECT_LT(stored.order, cleared.order);
  EXPECT_LT(cleared.order, loaded.order);
  EXPECT_EQ(loaded.result.value(), nullptr);
  // Checks the keyring itself, not only the load command's answer.
  EXPECT_TRUE(stored_secrets().empty());
}

TEST_F(CommandOrder, ATokenCommandIsAnsweredWhileTwentySlowTransfersAreInFlight) {
  // Each response waits 20 seconds, which keeps the transfers open for the whole test.
  tessaline::testing::LoopbackHttpServer server([](const tessaline::testing::ReceivedRequest&) {
    return tessaline::testing::CannedResponse{200,    "OK",  {},
                                              "late", false, std::chrono::milliseconds(20'000)};
  });
  const auto data_dir =
      std::filesystem::temp_directory_path() / ("tessaline-order-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data_dir);
  // The HTTP service's callback accepts every string given to it.
  auto http =
      std::make_shared<tessaline::services::HttpService>(data_dir, [](std::string_view) { return true; });
  RefreshTokenCommands commands(tessaline::make_secret_service_store);
  PageBridge page(commands, http);

  std::vector<Pending> starts(20), sends(20);
  // Each fetch answer carries the request id that fetch_send needs next.
  for (auto& start : starts) page.send("plugin:http|fetch", {{"url", server.url("/slow")}}, start);
  ASSERT_TRUE(run_until(
      [&] { return std::all_of(starts.begin(), starts.end(), [](auto& s) { return s.answered; }); }));
  for (std::size_t i = 0; i < sends.size(); ++i) {
    ASSERT_TRUE(starts[i].result.ok()) << starts[i].result.error();
    page.send("plugin:http|fetch_send", {{"rid", starts[i].result.value()}}, sends[i]);
  }
  // At least six transfers must have reached the server before the token commands are sent.
  ASSERT_TRUE(run_until([&] { return server.in_flight() >= 6; }));

  Pending stored, loaded;
  page.send("store_refresh_token", {{"token", std::string(40, 't')}}, stored);
  page.send("load_refresh_token", json::object(), loaded);
  ASSERT_TRUE(run_until([&] { return loaded.answered; }));
  EXPECT_TRUE(stored.result.ok()) << stored.result.error();
  EXPECT_EQ(loaded.result.value(), std::string(40, 't'));
  EXPECT_TRUE(std::none_of(sends.begin(), sends.end(), [](auto& s) { return s.answered; }))
      << "all twenty transfers are still in flight";
  // The peak number of concurrent transfers confirms that no more than six ran at once.
  EXPECT_EQ(server.most_in_flight(), 6) << "six at a time to one origin, the rest waiting their turn";

  // The service is stopped before its data directory is removed.
  http->stop();
  std::filesystem::remove_all(data_dir);
}

}  // namespace
