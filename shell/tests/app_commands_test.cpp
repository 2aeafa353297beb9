// The refresh-token commands over an in-memory store: dispatch, callers, the store's creation and
// every failure text.

#include "app_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessaline/grants.hpp"

namespace {

using tessaline::StoreError;
using tessaline::framework::InvokeOrigin;

// The only origin the commands serve: the window labelled main, with its page served by the
// application from the local address. The refusal test changes one field, or all three, of this
// origin.
const InvokeOrigin kMain{"main", true, "tessaline://localhost/index.html"};
// Forty characters is a length the store command takes; the five-character "short" in a later test
// is refused for its length.
const std::string kToken(40, 't');

// Keeps at most one secret in `item`. While `fail_with` is set, every operation answers that error
// and leaves `item` as it was, so a failing call changes nothing.
class MemoryStore final : public tessaline::CredentialStore {
 public:
  std::optional<std::string> item;
  std::optional<StoreError> fail_with;

  std::optional<StoreError> write(std::string_view secret) override {
    if (fail_with) return fail_with;
    item = std::string(secret);
    return std::nullopt;
  }
  // An empty store reads as no value and no error: `out` simply gets the empty optional.
  std::optional<StoreError> read(std::optional<std::string>& out) override {
    if (fail_with) return fail_with;
    out = item;
    return std::nullopt;
  }
  std::optional<StoreError> remove() override {
    if (fail_with) return fail_with;
    item.reset();
    return std::nullopt;
  }
};

// The factory counts how often the commands ask for a store and keeps a raw pointer to the one it
// made. `store` stays null until the first call that reaches the store.
struct Fixture {
  std::atomic<int> created{0};
  MemoryStore* store = nullptr;
  tessaline::RefreshTokenCommands commands{[this] {
    ++created;
    auto s = std::make_unique<MemoryStore>();
    store = s.get();
    return s;
  }};
};

// A name is handled only when it matches byte for byte. A changed case, one changed letter, a
// trailing space or underscore, a prefix, the empty name or another service's command all answer
// no value.
TEST(RefreshTokenCommands, HandlesOnlyTheThreeExactNames) {
  Fixture f;
  for (const char* name : {"load_refresh_token", "store_refresh_token", "clear_refresh_token"}) {
    EXPECT_TRUE(f.commands.invoke(kMain, name, {{"token", kToken}}).has_value()) << name;
  }
  for (const char* name :
       {"Load_refresh_token", "LOAD_REFRESH_TOKEN", "Store_refresh_token", "clear_refresh_tokeN",
        "store_refresh_tokem", "clear_refresh_tokex", "abcdefghijklmnopqrs", "load_refresh_token ",
        "load_refresh_toke", "store_refresh_token_", "", "plugin:http|fetch"}) {
    EXPECT_FALSE(f.commands.invoke(kMain, name, nlohmann::json::object()).has_value()) << name;
  }
}

// After one good store, each refused call, even a store with a different 50-character token, must
// leave the stored token as it was.
TEST(RefreshTokenCommands, AnswerOnlyTheMainWindowOnALocalPage) {
  Fixture f;
  ASSERT_TRUE(f.commands.invoke(kMain, "store_refresh_token", {{"token", kToken}})->ok());
  const InvokeOrigin others[] = {{"other", true, "tessaline://localhost/index.html"},
                                 {"main", false, "https://example.com/"},
                                 {"", false, ""}};
  for (const InvokeOrigin& origin : others) {
    for (const char* name : {"load_refresh_token", "store_refresh_token", "clear_refresh_token"}) {
      const auto result = f.commands.invoke(origin, name, {{"token", std::string(50, 'x')}});
      ASSERT_TRUE(result.has_value()) << name;
      EXPECT_FALSE(result->ok());
      EXPECT_EQ(result->error(), tessaline::refused_command_message(name));
    }
  }
  EXPECT_EQ(f.store->item, kToken);
}

// Malformed and refused calls are turned away before the factory runs, so `created` stays 0. Eight
// loads started at once must then share a single creation.
TEST(RefreshTokenCommands, CreateTheStoreOnceAndNotForRefusedCalls) {
  Fixture f;
  EXPECT_EQ(f.commands.invoke(kMain, "store_refresh_token", {{"token", "short"}})->error(),
            "Das Sitzungstoken hat eine ungültige Länge.");
  EXPECT_FALSE(f.commands.invoke(kMain, "store_refresh_token", nlohmann::json::object())->ok());
  EXPECT_FALSE(f.commands.invoke({"other", true, ""}, "load_refresh_token", {})->ok());
  EXPECT_EQ(f.created, 0);

  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&f] { EXPECT_TRUE(f.commands.invoke(kMain, "load_refresh_token", {})->ok()); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(f.created, 1);
}

TEST(RefreshTokenCommands, StoreFailuresCarryTheStoresText) {
  struct Case {
    const char* command;
    StoreError::Stage stage;
    std::string message;
  };
  const std::string unavailable = "Der sichere Schlüsselspeicher ist nicht verfügbar: boom";
  const Case cases[] = {
      {"store_refresh_token", StoreError::Stage::entry, unavailable},
      {"load_refresh_token", StoreError::Stage::entry, unavailable},
      {"clear_refresh_token", StoreError::Stage::entry, unavailable},
      {"store_refresh_token", StoreError::Stage::operation,
       "Das Sitzungstoken konnte nicht sicher gespeichert werden: boom"},
      {"load_refresh_token", StoreError::Stage::operation,
       "Das Sitzungstoken konnte nicht aus dem Schlüsselspeicher gelesen werden: boom"},
      {"clear_refresh_token", StoreError::Stage::operation,
       "Das Sitzungstoken konnte nicht aus dem Schlüsselspeicher entfernt werden: boom"},
  };
  // Each case gets a fresh fixture, and the first load makes the store so its failure can be set.
  // The entry stage gives one text for all three commands, and the operation stage a text per
  // command, each ending with the store's own message.
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(f.commands.invoke(kMain, "load_refresh_token", {})->ok());
    f.store->fail_with = StoreError{c.stage, "boom"};
    const auto result = f.commands.invoke(kMain, c.command, {{"token", kToken}});
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(result->error(), c.message) << c.command;
  }
}

}  // namespace
