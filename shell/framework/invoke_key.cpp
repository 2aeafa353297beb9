/*
 * Builds the invoke key. make_invoke_key fills 16 bytes from getrandom, and encode_invoke_key
 * turns each big-endian four-byte group into five base-85 digits.
 */
#include "framework/invoke_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace tessaline::framework {

namespace {
constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
// sizeof counts the terminating nul, so this holds exactly 85 digits.
static_assert(sizeof(kAlphabet) == 86);
}  // namespace

std::string encode_invoke_key(const std::array<std::uint8_t, 16>& bytes) {
  std::string out;
  out.reserve(20);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Digits are filled in from the last one, so the most significant comes first; four zero bytes
    // give "00000".
    for (int j = 4; j >= 0; --j) {
      group[j] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      // A call interrupted by a signal is retried, and a short read keeps filling from where it
      // stopped.
      if (errno == EINTR) continue;
      return Error{std::string("getrandom: ") + std::strerror(errno)};
    }
    filled += static_cast<std::size_t>(n);
  }
  return encode_invoke_key(bytes);
}

}  // namespace tessaline::framework
