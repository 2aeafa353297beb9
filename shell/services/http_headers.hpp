#pragma once

// Response headers as the page can hold them. A page's Headers object accepts a name only if it
// is an HTTP token and a value only as a byte string without NUL, CR or LF; browsers hand a page
// nothing else, and one odd header must not fail the whole answer. So the header block of a
// response is read line by line here: names that are no token are dropped, folded lines are
// joined, and at the page's boundary every value becomes a byte string (each byte one character).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaline::services {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// Whether `text` is an HTTP token: one or more of the letters, digits and !#$%&'*+-.^_`|~.
bool is_http_token(std::string_view text);

/// Whether `a` and `b` are the same text but for the case of ASCII letters (as header names are
/// compared).
bool equals_ignoring_case(std::string_view a, std::string_view b);

/// `text` without the blanks and tabs before it and the blanks, tabs and line ends after it: a
/// header line, or a part of one, as the HTTP client hands it on.
std::string_view trim(std::string_view text);

/// `bytes` as the web platform's byte string, UTF-8 encoded: each byte becomes the character of
/// the same number (U+0000 to U+00FF), so "Gr\xFC\xDF" + "e" sent as Latin-1 reads "Grüße", and
/// UTF-8 sent by a server reads byte by byte, as in a browser.
std::string byte_string(std::string_view bytes);

/// The header block of one response, fed the lines as the HTTP client receives them (status line,
/// header lines, the empty line; each with or without its line end).
class ResponseHeaderReader {
 public:
  /// Takes one line. A status line ("HTTP/...") starts a new block (an informational answer such
  /// as 100 Continue comes before the final one). A line that starts with a blank or a tab
  /// continues the value of the header before it. A header whose name is empty or no token, or
  /// whose value holds a NUL, is left out.
  void add_line(std::string_view line);

  /// The headers kept: names as sent, values with the blanks around them removed, raw bytes.
  const HeaderList& headers() const { return headers_; }
  HeaderList take_headers() { return std::move(headers_); }
  /// The reason phrase of the last status line, raw bytes ("OK", "Not Found", possibly empty).
  const std::string& status_text() const { return status_text_; }
  std::string take_status_text() { return std::move(status_text_); }
  /// Whether the block gives Content-Length values that differ, in one header ("11, 5") or in
  /// several. The same value repeated ("5, 5") is no conflict.
  bool conflicting_content_lengths() const;

 private:
  HeaderList headers_;
  std::string status_text_;
  bool last_kept_ = false;  ///< whether the header a continuation line would extend was kept
};

}  // namespace tessaline::services
