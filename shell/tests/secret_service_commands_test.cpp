// The refresh-token commands against the real Secret Service of the session (gnome-keyring in the
// test session). Each test starts from an empty item.

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_commands.hpp"
#include "secret_service_store.hpp"
#include "tessaline/grants.hpp"

namespace {

using tessaline::framework::CommandResult;
using tessaline::framework::InvokeOrigin;

const InvokeOrigin kMain{"main", true, "tessaline://localhost/index.html"};

CommandResult call(std::string_view command, const nlohmann::json& args = nlohmann::json::object(),
                   const InvokeOrigin& origin = kMain) {
  auto result = tessaline::invoke_handler(origin, command, args);
  EXPECT_TRUE(result.has_value()) << command;
  return result ? std::move(*result) : CommandResult::failure("unhandled");
}

nlohmann::json loaded() {
  const CommandResult result = call("load_refresh_token");
  EXPECT_TRUE(result.ok()) << result.error();
  return result.value();
}

struct ProcessRun {
  int status = -1;
  std::string out;
};

ProcessRun run(const std::vector<std::string>& argv,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<gchar*> args;
  for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  gchar** envp = g_get_environ();
  for (const auto& [name, value] : env) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
  gchar* out = nullptr;
  gchar* err = nullptr;
  ProcessRun r;
  GError* error = nullptr;
  g_spawn_sync(nullptr, args.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &r.status,
               &error);
  if (error) {
    ADD_FAILURE() << "cannot run " << argv[0] << ": " << error->message;
    g_error_free(error);
  }
  if (out) r.out = out;
  g_free(out);
  g_free(err);
  g_strfreev(envp);
  return r;
}

// The items the Secret Service holds for the token's attributes, as `secret-tool search` lists them.
std::vector<std::string> listed_items() {
  const ProcessRun r = run({"secret-tool", "search", "--all", "service", tessaline::kRefreshTokenService,
                            "account", tessaline::kRefreshTokenAccount});
  std::vector<std::string> labels;
  gchar** lines = g_strsplit(r.out.c_str(), "\n", -1);
  for (gchar** line = lines; *line; ++line) {
    if (g_str_has_prefix(*line, "label = ")) labels.emplace_back(*line + 8);
  }
  g_strfreev(lines);
  return labels;
}

class SecretServiceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const CommandResult cleared = call("clear_refresh_token");
    ASSERT_TRUE(cleared.ok()) << "no usable Secret Service in this session: " << cleared.error();
  }
  void TearDown() override { call("clear_refresh_token"); }
};

TEST_F(SecretServiceCommands, StoreLoadClearRoundTrip) {
  EXPECT_EQ(loaded(), nullptr);
  const std::string token = "eyJhbGciOiJIUzI1NiJ9.refresh-token-äöü-" + std::string(20, 'x');
  const CommandResult stored = call("store_refresh_token", {{"token", token}});
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ(stored.value(), nullptr);
  EXPECT_EQ(loaded(), token);
  // Arguments that load does not read change nothing.
  EXPECT_EQ(call("load_refresh_token", {{"token", "other"}, {"x", 1}}).value(), token);

  const CommandResult cleared = call("clear_refresh_token");
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_EQ(cleared.value(), nullptr);
  EXPECT_EQ(loaded(), nullptr);
  const CommandResult again = call("clear_refresh_token");
  EXPECT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), nullptr);
  EXPECT_EQ(loaded(), nullptr);
}

TEST_F(SecretServiceCommands, TokenLengthCountsUtf8Bytes) {
  const std::string previous(40, 'p');
  ASSERT_TRUE(call("store_refresh_token", {{"token", previous}}).ok());
  std::string umlauts;
  for (int i = 0; i < 16; ++i) umlauts += "ä";  // 16 letters, 32 bytes
  std::string too_short_umlauts;
  for (int i = 0; i < 15; ++i) too_short_umlauts += "ü";
  too_short_umlauts += "x";  // 16 letters, 31 bytes
  const std::pair<std::string, bool> cases[] = {
      {std::string(31, 'a'), false},
      {std::string(32, 'b'), true},
      {std::string(2048, 'c'), true},
      {std::string(2049, 'd'), false},
      {umlauts, true},
      {too_short_umlauts, false},
      {std::string(), false},
  };
  std::string expected = previous;
  for (const auto& [token, accepted] : cases) {
    const CommandResult result = call("store_refresh_token", {{"token", token}});
    if (accepted) {
      EXPECT_TRUE(result.ok()) << token.size() << ": " << result.error();
      expected = token;
    } else {
      EXPECT_FALSE(result.ok()) << token.size();
      EXPECT_EQ(result.error(), "Das Sitzungstoken hat eine ungültige Länge.") << token.size();
    }
    EXPECT_EQ(loaded(), expected) << token.size();
  }
}

TEST_F(SecretServiceCommands, StoringTwiceLeavesOneItemWithTheSecondToken) {
  const std::string first(48, '1');
  const std::string second(64, '2');
  ASSERT_TRUE(call("store_refresh_token", {{"token", first}}).ok());
  ASSERT_TRUE(call("store_refresh_token", {{"token", second}}).ok());
  const auto labels = listed_items();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].find(second), std::string::npos);
  EXPECT_EQ(labels[0].find(first), std::string::npos);
  EXPECT_EQ(loaded(), second);

  ASSERT_TRUE(call("clear_refresh_token").ok());
  EXPECT_TRUE(listed_items().empty());
}

TEST_F(SecretServiceCommands, MalformedArgumentsAndForeignCallersLeaveTheItemAlone) {
  const std::string token(40, 'k');
  ASSERT_TRUE(call("store_refresh_token", {{"token", token}}).ok());
  for (const nlohmann::json& args :
       {nlohmann::json::object(), nlohmann::json{{"token", 42}}, nlohmann::json{{"token", nullptr}},
        nlohmann::json{{"Token", token}}, nlohmann::json(nullptr), nlohmann::json::array()}) {
    const CommandResult result = call("store_refresh_token", args);
    EXPECT_FALSE(result.ok()) << args.dump();
    EXPECT_NE(result.error().find("`token`"), std::string::npos) << result.error();
    EXPECT_NE(result.error().find("store_refresh_token"), std::string::npos) << result.error();
  }
  for (const InvokeOrigin& origin : {InvokeOrigin{"other", true, "tessaline://localhost/index.html"},
                                     InvokeOrigin{"main", false, "https://x/"}}) {
    EXPECT_EQ(call("clear_refresh_token", {}, origin).error(),
              tessaline::refused_command_message("clear_refresh_token"));
    EXPECT_EQ(call("store_refresh_token", {{"token", std::string(40, 'z')}}, origin).error(),
              tessaline::refused_command_message("store_refresh_token"));
    EXPECT_FALSE(call("load_refresh_token", {}, origin).ok());
  }
  EXPECT_EQ(loaded(), token);
  EXPECT_EQ(listed_items().size(), 1u);
}

TEST_F(SecretServiceCommands, OtherNamesAreNotHandled) {
  for (const char* name : {"LOAD_REFRESH_TOKEN", "Store_refresh_token", "clear_Refresh_token",
                           "store_refresh_tokex", "xlear_refresh_token"}) {
    EXPECT_FALSE(tessaline::invoke_handler(kMain, name, {{"token", std::string(40, 'n')}}).has_value())
        << name;
  }
  EXPECT_TRUE(listed_items().empty());
}

TEST_F(SecretServiceCommands, StoringReplacesItemsThatOtherToolsWrote) {
  // Two items for the token's service and account written by another tool, with an older token:
  // secret-tool stores neither the schema name nor the program's label; the second item carries
  // one attribute more, and matches all the same.
  const std::string older(44, 'o');
  for (const char* extra : {"", " copy 2"}) {
    const ProcessRun written =
        run({"sh", "-c",
             std::string("printf %s '") + older + "' | secret-tool store --label='von secret-tool' service " +
                 tessaline::kRefreshTokenService + " account " + tessaline::kRefreshTokenAccount + extra});
    ASSERT_EQ(written.status, 0);
  }
  ASSERT_EQ(listed_items().size(), 2u);

  const std::string newer(56, 'n');
  const CommandResult stored = call("store_refresh_token", {{"token", newer}});
  ASSERT_TRUE(stored.ok()) << stored.error();
  const auto labels = listed_items();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0], "Tessaline Control: Sitzungstoken");
  EXPECT_EQ(loaded(), newer);

  ASSERT_TRUE(call("clear_refresh_token").ok());
  EXPECT_TRUE(listed_items().empty());
  EXPECT_EQ(loaded(), nullptr);
}

TEST(SecretServiceUnavailable, EveryCommandSaysTheKeychainIsUnavailable) {
  // A process whose session bus address leads nowhere: no Secret Service can answer.
  const std::vector<std::pair<std::string, std::string>> no_bus = {
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessaline-test-bus"}};
  const std::string prefix = "error Der sichere Schlüsselspeicher ist nicht verfügbar: ";
  const std::pair<std::string, std::string> calls[] = {
      {"load_refresh_token", "{}"},
      {"clear_refresh_token", "{}"},
      {"store_refresh_token", R"({"token":")" + std::string(40, 'u') + "\"}"},
  };
  for (const auto& [command, args] : calls) {
    const ProcessRun r = run({TESSALINE_TOKEN_PROBE, command, args}, no_bus);
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_TRUE(r.out.starts_with(prefix)) << command << ": " << r.out;
    EXPECT_GT(r.out.size(), prefix.size() + 1) << "the store's own text follows: " << r.out;
  }
  // The length check comes first and needs no store.
  const ProcessRun refused =
      run({TESSALINE_TOKEN_PROBE, "store_refresh_token", R"({"token":"short"})"}, no_bus);
  EXPECT_EQ(refused.out, "error Das Sitzungstoken hat eine ungültige Länge.\n");
}

}  // namespace
