/*
 * Parses a version made of three dot-separated decimal numbers. Each helper consumes its part from
 * the front of the remaining text, and parse_version chains them and requires nothing to be left
 * over.
 */
#include "tessaline/package_information.hpp"

#include <charconv>

namespace tessaline {

namespace {

// Requires a leading digit, so a sign or an empty field fails. A number too large for 64 bits
// fails with the range error from std::from_chars.
bool take_number(std::string_view& rest, std::uint64_t& out) {
  const char* begin = rest.data();
  const char* end = rest.data() + rest.size();
  if (begin == end || *begin < '0' || *begin > '9') return false;
  auto [ptr, ec] = std::from_chars(begin, end, out);
  if (ec != std::errc{}) return false;
  rest.remove_prefix(static_cast<std::size_t>(ptr - begin));
  return true;
}

bool take_dot(std::string_view& rest) {
  if (rest.empty() || rest.front() != '.') return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view rest = text;
  // "1.0.1" passes, while "1.0", "1.0.1.", " 1.0.1" and "1..1" all fail.
  if (!take_number(rest, v.major) || !take_dot(rest) || !take_number(rest, v.minor) || !take_dot(rest) ||
      !take_number(rest, v.patch) || !rest.empty()) {
    return std::nullopt;
  }
  return v;
}

}  // namespace tessaline
