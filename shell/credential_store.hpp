#pragma once

// Where the session's refresh token is kept: one secret item per user, found by fixed attributes.
// The only production store is the Secret Service (secret_service_store.hpp); there is no plaintext
// or file fallback.

#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

struct StoreError {
  enum class Stage {
    entry,      ///< the store could not be reached or the item could not be addressed at all
    operation,  ///< the store was reached and refused or failed the operation
  };
  Stage stage = Stage::operation;
  std::string text;  ///< the store's own error text
};

class CredentialStore {
 public:
  CredentialStore() = default;
  virtual ~CredentialStore() = default;
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  /// Stores `secret`, replacing the secret of an existing item.
  virtual std::optional<StoreError> write(std::string_view secret) = 0;

  /// Reads the secret into `out`; `out` is empty when no item exists (which is no error).
  virtual std::optional<StoreError> read(std::optional<std::string>& out) = 0;

  /// Removes the item; a missing item is no error.
  virtual std::optional<StoreError> remove() = 0;
};

}  // namespace tessaline
