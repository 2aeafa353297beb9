// The refresh-token commands against the real Secret Service of the session (gnome-keyring in the
// test session). Each test starts from an empty item.

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app_commands.hpp"
#include "secret_service_store.hpp"
#include "tessaline/grants.hpp"
#include "until.hpp"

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

// The keyring of the test session (gnome-keyring): collections locked and unlocked over D-Bus as a
// screen locker or the keyring's own menu would, and unlocked again without a prompt through the
// daemon's master-password interface.
class Keyring {
 public:
  // session.sh unlocks the login keyring with a newline as its password, which no one can type
  // into the unlock prompt: while a test needs a typed answer, the password is this one instead.
  static constexpr const char* kSessionPassword = "\n";
  static constexpr const char* kTypedPassword = "tessaline-test";
  static constexpr const char* kForeignPassword = "foreign-test";

  Keyring() {
    GError* error = nullptr;
    service_ = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) ADD_FAILURE() << error->message;
    g_clear_error(&error);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) ADD_FAILURE() << error->message;
    g_clear_error(&error);
    // A plain (unencrypted) transfer session for the passwords handed to the daemon below; it lives
    // as long as this connection.
    GVariant* opened = call_service("org.freedesktop.Secret.Service", "OpenSession",
                                    g_variant_new("(sv)", "plain", g_variant_new_string("")));
    if (opened) {
      GVariant* output = nullptr;
      const gchar* path = nullptr;
      g_variant_get(opened, "(v&o)", &output, &path);
      session_ = path;
      g_variant_unref(output);
      g_variant_unref(opened);
    }
    default_path_ = collection_path_of_default();
  }
  ~Keyring() {
    if (bus_) g_object_unref(bus_);
    if (service_) g_object_unref(service_);
  }
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  const std::string& default_collection() const { return default_path_; }

  void lock(const std::string& collection) {
    const gchar* const one[] = {collection.c_str(), nullptr};
    GVariant* locked = call_service("org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", one));
    if (locked) g_variant_unref(locked);
    EXPECT_TRUE(is_locked(collection)) << collection;
  }

  bool is_locked(const std::string& collection) {
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.secrets", collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!value) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return false;
    }
    GVariant* inner = nullptr;
    g_variant_get(value, "(v)", &inner);
    const bool locked = g_variant_get_boolean(inner);
    g_variant_unref(inner);
    g_variant_unref(value);
    return locked;
  }

  // Unlocks `collection` with its password, no prompt.
  void unlock(const std::string& collection, const char* password) {
    GVariant* done =
        call_service("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                     g_variant_new("(o@(oayays))", collection.c_str(), secret(password)));
    if (done) g_variant_unref(done);
  }

  void change_password(const std::string& collection, const char* from, const char* to) {
    GVariant* done =
        call_service("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "ChangeWithMasterPassword",
                     g_variant_new("(o@(oayays)@(oayays))", collection.c_str(), secret(from), secret(to)));
    if (done) g_variant_unref(done);
  }

  // A second collection beside the default one, with its own password.
  std::string create_collection(const char* label, const char* password) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string(label));
    GVariant* created =
        call_service("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "CreateWithMasterPassword",
                     g_variant_new("(a{sv}@(oayays))", &properties, secret(password)));
    if (!created) return {};
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    std::string result = path;
    g_variant_unref(created);
    return result;
  }

  void delete_collection(const std::string& collection) {
    GError* error = nullptr;
    GVariant* done = g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", collection.c_str(),
                                                 "org.freedesktop.Secret.Collection", "Delete", nullptr,
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!done) ADD_FAILURE() << error->message;
    g_clear_error(&error);
    if (done) g_variant_unref(done);
  }

  // An item for the token's service and account as another program (or an earlier version of this
  // one) would write it: `schema` names its schema, `content_type` the secret's type.
  void store_item(const std::string& collection, const char* schema_name, const std::string& secret_text,
                  const char* content_type) {
    SecretSchema schema{};
    schema.name = schema_name;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(tessaline::kRefreshTokenService));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(tessaline::kRefreshTokenAccount));
    SecretValue* value =
        secret_value_new(secret_text.data(), static_cast<gssize>(secret_text.size()), content_type);
    GError* error = nullptr;
    const gboolean stored = secret_service_store_sync(service_, &schema, attributes, collection.c_str(),
                                                      "written elsewhere", value, nullptr, &error);
    EXPECT_TRUE(stored) << (error ? error->message : "");
    g_clear_error(&error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
  }

 private:
  GVariant* call_service(const char* interface, const char* method, GVariant* parameters) {
    GError* error = nullptr;
    GVariant* result =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                    method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!result) ADD_FAILURE() << method << ": " << error->message;
    g_clear_error(&error);
    return result;
  }

  GVariant* secret(const char* password) {
    return g_variant_new(
        "(o@ay@ays)", session_.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
  }

  std::string collection_path_of_default() {
    GVariant* found =
        call_service("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
    if (!found) return {};
    const gchar* path = nullptr;
    g_variant_get(found, "(&o)", &path);
    std::string result = path;
    g_variant_unref(found);
    return result;
  }

  SecretService* service_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::string session_;
  std::string default_path_;
};

// What the program hands to the Secret Service when it creates an item, as dbus-monitor shows the
// session bus's CreateItem calls. The secret itself goes through the encrypted transfer session and
// never shows in the clear; the secret's content type does.
class CreateItemMonitor {
 public:
  CreateItemMonitor() {
    gchar* dir = g_dir_make_tmp("tessaline-monitor-XXXXXX", nullptr);
    dir_ = dir;
    g_free(dir);
    file_ = dir_ + "/bus.txt";
    const std::string command =
        "exec dbus-monitor --session "
        "'type=method_call,interface=org.freedesktop.Secret.Collection,member=CreateItem' >'" +
        file_ + "' 2>&1";
    const gchar* argv[] = {"sh", "-c", command.c_str(), nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                       nullptr, &pid_, &error)) {
      ADD_FAILURE() << "cannot run dbus-monitor: " << error->message;
      g_error_free(error);
      return;
    }
    // Once it monitors, dbus-monitor prints the loss of its own unique name.
    wait_for("member=NameLost");
  }
  ~CreateItemMonitor() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      g_spawn_close_pid(pid_);
    }
    g_remove(file_.c_str());
    g_rmdir(dir_.c_str());
  }
  CreateItemMonitor(const CreateItemMonitor&) = delete;
  CreateItemMonitor& operator=(const CreateItemMonitor&) = delete;

  /// The content types of the secrets of the CreateItem calls seen so far, once `count` were seen.
  std::vector<std::string> content_types(std::size_t count) {
    std::vector<std::string> types;
    tessaline::testing::until([&] {
      types.clear();
      // A call's secret is the struct of session, parameters, value and content type, printed last
      // but for the final `replace` flag.
      gchar** lines = g_strsplit(text().c_str(), "\n", -1);
      std::string last_string;
      for (gchar** line = lines; *line; ++line) {
        const std::string_view l = g_strstrip(*line);
        if (l.starts_with("string \"") && l.ends_with("\"")) last_string = l.substr(8, l.size() - 9);
        if (l.starts_with("boolean ")) types.push_back(last_string);
      }
      g_strfreev(lines);
      return types.size() >= count;
    });
    return types;
  }

 private:
  std::string text() const {
    gchar* contents = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(file_.c_str(), &contents, &size, nullptr)) return {};
    std::string result(contents, size);
    g_free(contents);
    return result;
  }
  void wait_for(std::string_view what) {
    if (!tessaline::testing::until([&] { return text().find(what) != std::string::npos; }))
      ADD_FAILURE() << "dbus-monitor did not start: " << text();
  }

  std::string dir_;
  std::string file_;
  GPid pid_ = 0;
};

// Answers the keyring's unlock prompt (gcr-prompter's window on the test display) as a user at the
// keyboard would: cancels it with Escape, or types the password and presses Return. It keeps
// answering while a prompt is on screen, so a key that arrives before the prompt takes the keyboard
// is simply sent again.
class PromptAnswerer {
 public:
  enum class Answer { cancel, unlock };

  explicit PromptAnswerer(Answer answer) : thread_([this, answer] { answer_prompts(answer); }) {}
  ~PromptAnswerer() {
    stop_ = true;
    thread_.join();
  }
  PromptAnswerer(const PromptAnswerer&) = delete;
  PromptAnswerer& operator=(const PromptAnswerer&) = delete;

  /// Whether an unlock prompt was shown since this answerer started.
  bool prompted() const { return prompted_; }

 private:
  static bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<gchar*> raw;
    for (const auto& a : argv) raw.push_back(const_cast<gchar*>(a.c_str()));
    raw.push_back(nullptr);
    gint status = -1;
    const gboolean ran =
        g_spawn_sync(nullptr, raw.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    return ran && g_spawn_check_wait_status(status, nullptr);
  }

  static bool prompt_shown() { return xdotool({"search", "--onlyvisible", "--class", "gcr-prompter"}); }

  void answer_prompts(Answer answer) {
    using namespace std::chrono_literals;
    while (!stop_) {
      if (!tessaline::testing::until([this] { return stop_ || prompt_shown(); }, 1s)) continue;
      if (stop_) return;
      prompted_ = true;
      if (answer == Answer::cancel) {
        xdotool({"key", "Escape"});
      } else {
        xdotool({"key", "ctrl+a", "BackSpace"});
        xdotool({"type", "--delay", "20", Keyring::kTypedPassword});
        xdotool({"key", "Return"});
      }
      // A key that comes before the prompt has taken the keyboard is lost: while the prompt stays,
      // it is answered again.
      tessaline::testing::until([] { return !prompt_shown(); }, 1s);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> prompted_{false};
  std::thread thread_;
};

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

TEST_F(SecretServiceCommands, StoresTheTokenAsTextAndStillReadsATokenStoredAsBytes) {
  const std::string token = "refresh-äöü-" + std::string(40, 't');
  {
    CreateItemMonitor bus;
    ASSERT_TRUE(call("store_refresh_token", {{"token", token}}).ok());
    EXPECT_EQ(bus.content_types(1), std::vector<std::string>{"text/plain"});
  }
  // libsecret's password reader returns only secrets typed as text (this keyring types every secret
  // so; others keep the type they were given).
  SecretSchema any_schema{};
  any_schema.name = "org.example.AnyReader";
  any_schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  any_schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  any_schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  GError* error = nullptr;
  gchar* text =
      secret_password_lookup_sync(&any_schema, nullptr, &error, "service", tessaline::kRefreshTokenService,
                                  "account", tessaline::kRefreshTokenAccount, nullptr);
  EXPECT_EQ(error, nullptr) << error->message;
  g_clear_error(&error);
  ASSERT_NE(text, nullptr) << "the item is not stored as text";
  EXPECT_EQ(std::string(text), token);
  secret_password_free(text);

  // An item an earlier version stored as bytes is read all the same, and replaced by the next store.
  ASSERT_TRUE(call("clear_refresh_token").ok());
  Keyring keyring;
  const std::string older(44, 'b');
  keyring.store_item(keyring.default_collection(), "de.marvento.tessaline.control.RefreshToken", older,
                     "application/octet-stream");
  EXPECT_EQ(loaded(), older);
  ASSERT_TRUE(call("store_refresh_token", {{"token", token}}).ok());
  EXPECT_EQ(listed_items().size(), 1u);
  EXPECT_EQ(loaded(), token);
}

// The default collection can be locked here, and its unlock prompt is answered on the test display.
// The collection's password is a typable one while a test runs; every collection is unlocked again
// afterwards, so no later test meets a prompt that nobody answers.
class LockedKeyring : public SecretServiceCommands {
 protected:
  void SetUp() override {
    SecretServiceCommands::SetUp();
    ASSERT_FALSE(keyring_.default_collection().empty());
    keyring_.change_password(keyring_.default_collection(), Keyring::kSessionPassword,
                             Keyring::kTypedPassword);
  }
  void TearDown() override {
    if (!foreign_.empty()) {
      keyring_.unlock(foreign_, Keyring::kForeignPassword);
      keyring_.delete_collection(foreign_);
    }
    keyring_.unlock(keyring_.default_collection(), Keyring::kTypedPassword);
    keyring_.change_password(keyring_.default_collection(), Keyring::kTypedPassword,
                             Keyring::kSessionPassword);
    SecretServiceCommands::TearDown();
  }

  Keyring keyring_;
  std::string foreign_;  ///< a second collection a test created
};

TEST_F(LockedKeyring, ClearAndLoadFailWhenTheUnlockIsCancelled) {
  const std::string token(48, 'l');
  ASSERT_TRUE(call("store_refresh_token", {{"token", token}}).ok());
  keyring_.lock(keyring_.default_collection());

  const std::string removal = "Das Sitzungstoken konnte nicht aus dem Schlüsselspeicher entfernt werden: ";
  const std::string reading = "Das Sitzungstoken konnte nicht aus dem Schlüsselspeicher gelesen werden: ";
  {
    PromptAnswerer cancel(PromptAnswerer::Answer::cancel);
    const CommandResult cleared = call("clear_refresh_token");
    EXPECT_FALSE(cleared.ok());
    EXPECT_TRUE(cleared.error().starts_with(removal)) << cleared.error();
    EXPECT_GT(cleared.error().size(), removal.size()) << "the store's own text follows";
    EXPECT_TRUE(cancel.prompted()) << "the clear did not ask to unlock";
  }
  EXPECT_EQ(listed_items().size(), 1u);
  {
    PromptAnswerer cancel(PromptAnswerer::Answer::cancel);
    const CommandResult read = call("load_refresh_token");
    EXPECT_FALSE(read.ok()) << "a token the user would not unlock is not the same as none";
    EXPECT_TRUE(read.error().starts_with(reading)) << read.error();
    EXPECT_GT(read.error().size(), reading.size()) << "the store's own text follows";
    EXPECT_TRUE(cancel.prompted());
  }
  EXPECT_TRUE(keyring_.is_locked(keyring_.default_collection()));

  keyring_.unlock(keyring_.default_collection(), Keyring::kTypedPassword);
  EXPECT_EQ(loaded(), token);
}

TEST_F(LockedKeyring, ClearAndLoadWorkWhenTheUserUnlocks) {
  const std::string token(52, 'u');
  ASSERT_TRUE(call("store_refresh_token", {{"token", token}}).ok());
  keyring_.lock(keyring_.default_collection());
  PromptAnswerer unlock(PromptAnswerer::Answer::unlock);
  EXPECT_EQ(loaded(), token);
  EXPECT_TRUE(unlock.prompted());
  EXPECT_FALSE(keyring_.is_locked(keyring_.default_collection()));

  keyring_.lock(keyring_.default_collection());
  const CommandResult cleared = call("clear_refresh_token");
  EXPECT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_FALSE(keyring_.is_locked(keyring_.default_collection())) << "the clear did not ask to unlock";
  EXPECT_TRUE(listed_items().empty());
  EXPECT_EQ(loaded(), nullptr);
}

TEST_F(LockedKeyring, AStoreSucceedsBesideAnOlderItemThatStaysLocked) {
  // An item for the same service and account in another collection, which stays locked: the
  // user cancels its unlock prompt.
  foreign_ = keyring_.create_collection("Tessaline test: elsewhere", Keyring::kForeignPassword);
  ASSERT_FALSE(foreign_.empty());
  const std::string older(44, 'o');
  keyring_.store_item(foreign_, "org.example.Other", older, "text/plain");
  keyring_.lock(foreign_);

  const std::string newer(60, 'n');
  {
    PromptAnswerer cancel(PromptAnswerer::Answer::cancel);
    const CommandResult stored = call("store_refresh_token", {{"token", newer}});
    EXPECT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(stored.value(), nullptr);
    EXPECT_EQ(loaded(), newer);
    EXPECT_TRUE(cancel.prompted()) << "the older item was not asked for";
  }
  EXPECT_EQ(listed_items().size(), 2u) << "the locked item is left";

  // Once that collection is open again, the next store removes the older item.
  keyring_.unlock(foreign_, Keyring::kForeignPassword);
  ASSERT_TRUE(call("store_refresh_token", {{"token", newer}}).ok());
  EXPECT_EQ(listed_items().size(), 1u);
  EXPECT_EQ(loaded(), newer);
}

TEST(SecretServiceUnavailable, EveryCommandSaysTheSecureStoreIsUnavailable) {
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
