// A response's header block as the server sends it, line by line, and what the page gets of it.

#include "fuzz_check.hpp"
#include "services/http_headers.hpp"

namespace {

/// Decodes the byte string `text` (UTF-8 of characters up to U+00FF) back into bytes; false when
/// it is anything else.
bool bytes_of(std::string_view text, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      bytes.push_back(
          static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

void check_byte_string(std::string_view raw) {
  std::string back;
  FUZZ_CHECK(bytes_of(tessaline::services::byte_string(raw), back));
  FUZZ_CHECK(back == raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessaline::services;
  std::string_view text = tessaline::fuzz::as_text(data, size);
  ResponseHeaderReader reader;
  // The lines as the HTTP client hands them over: each with its line end.
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    reader.add_line(text.substr(0, length));
    text.remove_prefix(length);
  }
  for (const auto& [name, value] : reader.headers()) {
    FUZZ_CHECK(is_http_token(name));
    FUZZ_CHECK(value.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos);
    FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.front() != '\t' && value.back() != ' ' &&
                                 value.back() != '\t'));
    check_byte_string(value);
  }
  check_byte_string(reader.status_text());
  check_byte_string(tessaline::fuzz::as_text(data, size));
  return 0;
}
