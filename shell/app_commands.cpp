/*
 * Handles the three refresh-token commands. invoke recognises load, store and clear by name and
 * returns nothing for any other command, which leaves it to another handler. It refuses the three
 * unless the call comes from the window labelled "main" on a local page. Each command reaches the
 * store through credential_store, which creates it from the factory once, on first use. A store
 * error becomes a failure whose message prefix depends on whether opening the store or the
 * operation itself failed.
 */
#include "app_commands.hpp"

#include <utility>

#include "framework/arguments.hpp"
#include "secret_service_store.hpp"
#include "tessaline/grants.hpp"

namespace tessaline {

namespace {

using framework::CommandResult;

constexpr std::string_view kLoad = "load_refresh_token";
constexpr std::string_view kStore = "store_refresh_token";
constexpr std::string_view kClear = "clear_refresh_token";

// Both bounds are inclusive and count bytes, not characters.
constexpr std::size_t kMinTokenBytes = 32;
constexpr std::size_t kMaxTokenBytes = 2048;

constexpr std::string_view kInvalidLength = "Das Sitzungstoken hat eine ungültige Länge.";
constexpr std::string_view kUnavailable = "Der sichere Schlüsselspeicher ist nicht verfügbar: ";
constexpr std::string_view kStoreFailed = "Das Sitzungstoken konnte nicht sicher gespeichert werden: ";
constexpr std::string_view kReadFailed =
    "Das Sitzungstoken konnte nicht aus dem Schlüsselspeicher gelesen werden: ";
constexpr std::string_view kRemoveFailed =
    "Das Sitzungstoken konnte nicht aus dem Schlüsselspeicher entfernt werden: ";

CommandResult failure(const StoreError& error, std::string_view operation_message) {
  // An error while opening the store always gets the store-unavailable prefix. Any other error
  // gets the prefix of the operation, and the store's own error text follows.
  const std::string_view prefix = error.stage == StoreError::Stage::entry ? kUnavailable : operation_message;
  return CommandResult::failure(std::string(prefix) + error.text);
}

// Only the application's own window on its own pages may reach the token.
bool trusted(const framework::InvokeOrigin& origin) {
  return origin.window_label == "main" && origin.local_page;
}

}  // namespace

RefreshTokenCommands::RefreshTokenCommands(StoreFactory make_store) : make_store_(std::move(make_store)) {}

CredentialStore& RefreshTokenCommands::credential_store() {
  // call_once makes concurrent first callers wait until the factory has run once. If the factory
  // throws, a later call tries again.
  std::call_once(created_, [this] { store_ = make_store_(); });
  return *store_;
}

std::optional<CommandResult> RefreshTokenCommands::invoke(const framework::InvokeOrigin& origin,
                                                          std::string_view command,
                                                          const nlohmann::json& args) {
  // Returning nothing lets the caller pass other commands on to its remaining handlers.
  if (command != kLoad && command != kStore && command != kClear) return std::nullopt;
  // The origin check comes before any argument is read, so refused calls never reach the store.
  if (!trusted(origin)) return CommandResult::failure(refused_command_message(command));
  if (command == kLoad) return load();
  if (command == kStore) return store(args);
  return clear();
}

CommandResult RefreshTokenCommands::store(const nlohmann::json& args) {
  std::string argument_error;
  const auto token = framework::text_argument(args, kStore, "token", argument_error);
  if (!token) return CommandResult::failure(std::move(argument_error));
  // A token outside 32 to 2048 bytes is refused before anything is written.
  if (token->size() < kMinTokenBytes || token->size() > kMaxTokenBytes) {
    return CommandResult::failure(std::string(kInvalidLength));
  }
  if (auto error = credential_store().write(*token)) return failure(*error, kStoreFailed);
  return CommandResult::success(nullptr);
}

CommandResult RefreshTokenCommands::load() {
  std::optional<std::string> token;
  if (auto error = credential_store().read(token)) return failure(*error, kReadFailed);
  // No stored token is a success carrying null, not a failure.
  if (!token) return CommandResult::success(nullptr);
  return CommandResult::success(std::move(*token));
}

CommandResult RefreshTokenCommands::clear() {
  if (auto error = credential_store().remove()) return failure(*error, kRemoveFailed);
  return CommandResult::success(nullptr);
}

std::optional<framework::CommandResult> invoke_handler(const framework::InvokeOrigin& origin,
                                                       std::string_view command, const nlohmann::json& args) {
  // The process's one set of commands; the Secret Service store inside is created on first use.
  static RefreshTokenCommands commands(make_secret_service_store);
  // The handler is built on the first call and keeps its lazily created store for the life of the
  // process.
  return commands.invoke(origin, command, args);
}

}  // namespace tessaline
