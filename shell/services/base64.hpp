#pragma once

// Bytes inside a bridge message's JSON text travel as standard, padded Base64 texts (RFC 4648
// section 4): an HTTP request's body, and a file's bytes where the byte channel is missing.

#include <optional>
#include <string>
#include <string_view>

namespace tessaline::services {

/// Encodes bytes as padded standard Base64 ("" for no bytes).
std::string base64_encode(std::string_view bytes);

/// Decodes padded standard Base64. Anything else (a wrong length, characters outside the alphabet,
/// padding in the middle, line breaks) gives no value: a payload is taken exactly or not at all.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tessaline::services
