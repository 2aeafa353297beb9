// Quitting while work is in flight, as the program quits when its window closes: twenty HTTP
// transfers waiting on a slow server, refresh-token commands queued behind a slow store and file
// jobs on the worker pool, then the program's own stop sequence. Afterwards everything is destroyed
// and the process returns normally, so that AddressSanitizer (the test command builds this probe
// with it) sees any thread that still touches what was destroyed. Prints "quit cleanly" and ends
// with 0 when every expectation held.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app_commands.hpp"
#include "framework/bridge.hpp"
#include "framework/shutdown.hpp"
#include "services/http_service.hpp"
#include "services/loopback_http_server.hpp"
#include "services/service_call.hpp"
#include "slow_credential_store.hpp"

namespace {

using nlohmann::json;
using tessaline::framework::CommandResult;
using tessaline::framework::InvokeOrigin;

class MemoryStore final : public tessaline::CredentialStore {
 public:
  std::optional<tessaline::StoreError> write(std::string_view secret) override {
    item = std::string(secret);
    return std::nullopt;
  }
  std::optional<tessaline::StoreError> read(std::optional<std::string>& out) override {
    out = item;
    return std::nullopt;
  }
  std::optional<tessaline::StoreError> remove() override {
    item.reset();
    return std::nullopt;
  }
  std::optional<std::string> item;
};

int failures = 0;
void expect(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "quit probe: expected %s\n", what);
  ++failures;
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);  // as main.cpp does
  constexpr std::string_view kKey = "0123456789abcdefghij";
  const InvokeOrigin origin{"main", true, "tessaline://localhost/index.html"};

  tessaline::testing::LoopbackHttpServer server([](const tessaline::testing::ReceivedRequest&) {
    return tessaline::testing::CannedResponse{200,    "OK",  {},
                                              "late", false, std::chrono::milliseconds(30'000)};
  });
  const auto data_dir =
      std::filesystem::temp_directory_path() / ("tessaline-quit-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data_dir);

  MemoryStore* store = nullptr;
  auto commands = std::make_unique<tessaline::RefreshTokenCommands>([&store] {
    auto memory = std::make_unique<MemoryStore>();
    store = memory.get();
    return std::make_unique<tessaline::testing::SlowCredentialStore>(std::move(memory),
                                                                     std::chrono::milliseconds(200));
  });
  auto http =
      std::make_shared<tessaline::services::HttpService>(data_dir, [](std::string_view) { return true; });
  auto queue = std::make_unique<tessaline::framework::SerialQueue>();
  auto pool = std::make_unique<tessaline::framework::WorkerPool>(2);

  tessaline::framework::Bridge::Settings settings;
  settings.invoke_key = std::string(kKey);
  settings.window_label = "main";
  settings.grants = [](std::string_view, const InvokeOrigin&) -> std::optional<std::string> {
    return std::nullopt;
  };
  settings.app_commands = [&commands](const InvokeOrigin& from, std::string_view cmd, const json& args) {
    return commands->invoke(from, cmd, args);
  };
  settings.services = {http};
  auto bridge = std::make_unique<tessaline::framework::Bridge>(std::move(settings), *queue);

  int answered = 0;
  auto send = [&](std::string_view cmd, json args, std::function<void(const CommandResult&)> then = {}) {
    const std::string text = json{{"key", kKey}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
    bridge->handle(text, origin, [&answered, then](CommandResult result) {
      ++answered;
      if (then) then(result);
    });
  };

  int sends_failed = 0;
  for (int i = 0; i < 20; ++i) {
    send("plugin:http|fetch", {{"url", server.url("/slow")}}, [&](const CommandResult& started) {
      if (!started.ok()) return;
      send("plugin:http|fetch_send", {{"rid", started.value()}}, [&](const CommandResult& sent) {
        if (!sent.ok() && sent.error() == "the HTTP service has stopped") ++sends_failed;
      });
    });
  }
  send("store_refresh_token", {{"token", std::string(40, 'a')}});
  send("store_refresh_token", {{"token", std::string(40, 'b')}});
  send("clear_refresh_token", json::object());
  std::atomic<int> jobs_done{0};
  for (int i = 0; i < 4; ++i) {
    pool->submit([&jobs_done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++jobs_done;
    });
  }
  expect(tessaline::testing::run_until([&] { return server.in_flight() == 6; }),
         "six transfers at the server");

  // What Application::run does once the window is gone (before it ends the process).
  tessaline::framework::stop_background_work({http}, *queue, *pool);
  expect(sends_failed == 20, "every waiting fetch_send answered with the stop");
  expect(jobs_done == 4, "the worker pool's jobs finished");
  expect(store != nullptr && !store->item.has_value(), "the queued clear ran after both stores");
  store = nullptr;

  // The program ends the process right here; the probe instead destroys everything at once, as
  // early as anything could be destroyed, and then lets the answers that the stopped work posted to
  // the main loop arrive: none of them may touch what is gone.
  commands.reset();  // what a queued token command would still be using, were the queue not joined
  http.reset();
  bridge.reset();
  pool.reset();
  queue.reset();
  tessaline::testing::run_until([&] { return answered >= 20 + 20 + 3; });
  expect(answered == 43, "every call answered once");

  std::filesystem::remove_all(data_dir);
  if (failures == 0) std::puts("quit cleanly");
  return failures == 0 ? 0 : 1;
}
