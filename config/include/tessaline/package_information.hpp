#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaline {

/// A product version split into its three numeric fields ("1.0.1" -> 1, 0, 1).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

/// Parses "MAJOR.MINOR.PATCH" made of decimal digits only; anything else gives no value.
std::optional<Version> parse_version(std::string_view text);

}  // namespace tessaline
