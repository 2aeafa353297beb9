#pragma once

// Pieces of the build step that turns the web build output into C++ source: brotli compression,
// content-security hash sources, inline-script extraction from HTML, the perfect-hash index and
// byte literals.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaline::tools {

/// One brotli stream of `data` at the highest quality.
std::optional<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data);

/// "'sha256-" + padded standard Base64 of the SHA-256 digest of `data` + "'".
std::string sha256_source(std::string_view data);

/// The text of every inline script of an HTML page (a `script` element without a `src` attribute),
/// in document order. Empty scripts are included: their hash is still what the policy needs.
std::vector<std::string> inline_scripts(std::string_view html);

struct BuiltIndex {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;
  std::vector<std::uint32_t> slots;  ///< slot -> position of the key in the input list
};

/// A minimal perfect hash over distinct `keys` (evaluated by `PerfectHashIndex`). Nothing when the
/// keys are not distinct.
std::optional<BuiltIndex> build_perfect_hash(const std::vector<std::string>& keys);

/// `data` as the body of a C++ narrow string literal (octal escapes, split over lines).
std::string cpp_string_literal(std::string_view data);

}  // namespace tessaline::tools
