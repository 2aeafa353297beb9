#pragma once

// The per-process invoke key: every bridge message must carry it. 16 bytes from the system's
// entropy source, written as 20 printable characters (four bytes to five characters, Z85 alphabet).

#include <array>
#include <cstdint>
#include <string>

#include "framework/result.hpp"

namespace tessaline::framework {

/// Writes 16 bytes as 20 characters of the Z85 alphabet (no quotes, no backslash, no space).
std::string encode_invoke_key(const std::array<std::uint8_t, 16>& bytes);

/// A fresh key from getrandom(2), or the system's description of why the entropy source failed.
Result<std::string> make_invoke_key();

}  // namespace tessaline::framework
