#pragma once

// The application's own commands: `store_refresh_token`, `load_refresh_token`, `clear_refresh_token`.

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "credential_store.hpp"
#include "framework/command.hpp"

namespace tessaline {

/// The three refresh-token commands over a credential store that is created on first use, once:
/// concurrent first callers wait for the one that creates it. A call refused before it needs the
/// store (a token of the wrong length, a malformed argument) creates nothing.
class RefreshTokenCommands {
 public:
  using StoreFactory = std::function<std::unique_ptr<CredentialStore>()>;

  explicit RefreshTokenCommands(StoreFactory make_store);

  /// Runs `command` if it is one of the three (by length, then bytes); nothing otherwise. Blocks
  /// until the store has answered. Only the window "main" on a local page is answered; any other
  /// caller is refused like a command its grants do not admit.
  std::optional<framework::CommandResult> invoke(const framework::InvokeOrigin& origin,
                                                 std::string_view command, const nlohmann::json& args);

 private:
  framework::CommandResult store(const nlohmann::json& args);
  framework::CommandResult load();
  framework::CommandResult clear();
  CredentialStore& credential_store();

  StoreFactory make_store_;
  std::once_flag created_;
  std::unique_ptr<CredentialStore> store_;
};

/// The application's command dispatcher, installed by the shell for page calls that are not
/// addressed to a service: the answer for one of the application's commands, or nothing when
/// `command` is none of them (the framework then answers that the command does not exist).
///
/// Unlike a dispatcher that answers before it returns on the thread that delivers page calls, this
/// one blocks on the Secret Service (which can take seconds): the framework calls it on a queue of
/// its own, one command after another in the order the page sent them, and hands the answer to the
/// page from the main thread.
std::optional<framework::CommandResult> invoke_handler(const framework::InvokeOrigin& origin,
                                                       std::string_view command, const nlohmann::json& args);

}  // namespace tessaline
