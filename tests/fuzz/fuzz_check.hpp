#pragma once

// What the fuzz targets share: the input as text, and a check that stops the run on a broken rule
// (libFuzzer then saves the input that broke it).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tessaline::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// `text` cut at each newline (which is dropped), the last part running to the end.
inline std::vector<std::string_view> lines_of(std::string_view text, std::size_t at_most) {
  std::vector<std::string_view> lines;
  while (lines.size() + 1 < at_most) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  lines.push_back(text);
  return lines;
}

}  // namespace tessaline::fuzz

/// Ends the run with a report when a rule the code promises does not hold.
#define FUZZ_CHECK(condition)                                                                   \
  do {                                                                                          \
    if (!(condition)) {                                                                         \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                             \
    }                                                                                           \
  } while (false)
