/*
 * Converts between bytes and padded standard Base64 through GLib. Decoding first rejects any text
 * GLib would otherwise quietly accept, such as a wrong length or characters outside the alphabet.
 */
#include "services/base64.hpp"

#include <glib.h>

namespace tessaline::services {

namespace {

bool in_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  g_autofree gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return std::string(text);
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Only the last two characters may be '='. For "QQ==" the padding is 2 and only "QQ" is checked;
  // "Q===" also gets 2 and fails on its second character.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    if (!in_alphabet(text[i])) return std::nullopt;
  }
  if (text.empty()) return std::string();
  // GLib skips characters it does not know; the check above makes sure there are none.
  std::string copy(text);
  gsize length = 0;
  g_autofree guchar* bytes = g_base64_decode(copy.c_str(), &length);
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace tessaline::services
