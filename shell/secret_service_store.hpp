#pragma once

#include <memory>

#include "credential_store.hpp"

namespace tessaline {

/// The item's attributes in the Secret Service.
inline constexpr const char* kRefreshTokenService = "de.marvento.tessaline.control";
inline constexpr const char* kRefreshTokenAccount = "refresh-token";

/// The refresh-token item in the user's default Secret Service collection (libsecret). Every call
/// blocks on D-Bus, and while a collection is locked until the user has answered the keyring's unlock
/// prompt: call it off the GTK main thread.
std::unique_ptr<CredentialStore> make_secret_service_store();

}  // namespace tessaline
