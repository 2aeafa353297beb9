/*
 * Reads a response's header block line by line into name and value pairs that a page's Headers
 * object accepts, and supplies the text helpers that this reading uses. add_line resets its state
 * at each status line, so only the block after the last status line survives. Folded lines extend
 * the header before them only while last_kept_ says that header was kept. byte_string turns raw
 * value bytes into UTF-8 text at the page's boundary, and conflicting_content_lengths inspects the
 * kept headers once the block is read.
 */
#include "services/http_headers.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tessaline::services {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// NUL, CR and LF anywhere in a value make it unacceptable; a page's Headers object refuses exactly
// these.
bool acceptable_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
}

}  // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first so that std::equal never reads past the end of b; each char goes
  // through unsigned char because std::tolower is undefined for negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  // Only the end also drops CR and LF, so a line handed on with its line end trims the same as one
  // without.
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool is_http_token(std::string_view text) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  // Empty text is no token, so a line such as ": value" yields an empty name and is dropped by
  // add_line.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSpecials.find(c) != std::string_view::npos;
  });
}

std::string byte_string(std::string_view bytes) {
  std::string text;
  // Bytes from 0x80 up take two characters each; the quarter extra is only an initial reserve, and
  // more room is grown on demand.
  text.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      // Example: byte 0xFC gives 0xC0 | (0xFC >> 6) = 0xC3 and 0x80 | (0xFC & 0x3F) = 0xBC, so C3
      // BC, the UTF-8 of U+00FC.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

void ResponseHeaderReader::add_line(std::string_view line) {
  // Everything from an earlier block, such as the headers of a 100 Continue, is discarded here.
  if (line.starts_with("HTTP/")) {
    headers_.clear();
    status_text_.clear();
    last_kept_ = false;
    // "HTTP/1.1 200 OK": the reason phrase is what follows the second blank, and may be empty.
    std::string_view rest = trim(line);
    const auto first = rest.find(' ');
    // Example: "HTTP/1.1 404 Not Found" has its first blank at 8 and its second at 12, giving "Not
    // Found"; "HTTP/2 200" has no second blank and leaves the status text empty.
    const auto second = first == std::string_view::npos ? std::string_view::npos : rest.find(' ', first + 1);
    if (second != std::string_view::npos) status_text_ = std::string(trim(rest.substr(second + 1)));
    return;
  }
  if (!line.empty() && is_blank(line.front())) {
    // An obsolete folded line: its text joins the value before it with one blank.
    const std::string_view more = trim(line);
    // A continuation of a dropped header, or one with nothing before it, is ignored rather than
    // attached to an earlier header.
    if (!last_kept_ || more.empty()) return;
    std::string& value = headers_.back().second;
    // A bad continuation drops the whole header it extends, and later continuation lines are then
    // ignored too.
    if (!acceptable_value(more)) {
      headers_.pop_back();
      last_kept_ = false;
      return;
    }
    if (!value.empty()) value.push_back(' ');
    value.append(more);
    return;
  }
  // Any unfolded line ends the chance to continue the header before it.
  last_kept_ = false;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;  // the empty line ending the block, or no header at all
  // Blanks between the name and the colon are tolerated, as browsers do; blanks inside are not.
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  const std::string_view value = trim(line.substr(colon + 1));
  // A bad name or value drops only this header; the rest of the block is still read.
  if (!is_http_token(name) || !acceptable_value(value)) return;
  headers_.emplace_back(std::string(name), std::string(value));
  last_kept_ = true;
}

bool ResponseHeaderReader::conflicting_content_lengths() const {
  std::optional<std::string_view> first;
  for (const auto& [name, value] : headers_) {
    if (!equals_ignoring_case(name, "Content-Length")) continue;
    std::string_view rest = value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // substr(0, npos) takes the remainder, so the last item needs no special case. Example: "11,
      // 5" gives "11" then "5", which differs, so true; "5, 5" gives false; "5," gives "5" and an
      // empty item, which also counts as a conflict.
      const std::string_view item = trim(rest.substr(0, comma));
      if (!first) {
        first = item;
      } else if (item != *first) {
        return true;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

}  // namespace tessaline::services
