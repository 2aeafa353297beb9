/*
 * Turns a command's outcome into replies for two channels. The message channel gets the JSON text
 * of the value, with every byte value rewritten as Base64. The byte channel instead lifts the
 * first byte member of a top-level object out of the value and sends it as raw bytes, beside the
 * JSON text of the rest. Failure texts are made valid UTF-8 on both paths.
 */
#include "framework/answer_encoding.hpp"

namespace tessaline::framework {

namespace {

bool holds_bytes(const nlohmann::json& value) {
  // A depth-first search that stops at the first byte value it finds. A scalar holds no bytes.
  if (value.is_binary()) return true;
  if (value.is_object() || value.is_array()) {
    for (const auto& item : value) {
      if (holds_bytes(item)) return true;
    }
  }
  return false;
}

/// `value` with every byte value replaced by its Base64 text.
nlohmann::json with_base64(const nlohmann::json& value) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    // GLib allocates the Base64 text, and `g_autofree` frees it once it has been copied into the
    // returned string.
    g_autofree gchar* text = g_base64_encode(bytes.data(), bytes.size());
    return std::string(text);
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, item] : value.items()) out[key] = with_base64(item);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(with_base64(item));
    return out;
  }
  return value;
}

std::string text_of(const nlohmann::json& value) {
  // The text is compact (indent -1) and non-ASCII is left as is. Invalid UTF-8 inside strings is
  // replaced with U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

GVariantPtr parameters(bool ok, const std::string& text, const std::string& member, gint32 handle) {
  // `g_variant_ref_sink` takes the floating reference, so the returned pointer owns the variant.
  // The handle is -1 for no descriptor and 0 for the first entry.
  return GVariantPtr(
      g_variant_ref_sink(g_variant_new("(bssh)", ok ? TRUE : FALSE, text.c_str(), member.c_str(), handle)));
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  // Valid input is returned as a plain copy. Only invalid input goes through GLib's repair.
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
  g_autofree gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return valid;
}

std::string answer_json_text(const nlohmann::json& value) {
  return holds_bytes(value) ? text_of(with_base64(value)) : text_of(value);
}

ByteAnswer split_byte_answer(nlohmann::json value) {
  ByteAnswer answer;
  // Only members of a top-level object are looked at. Byte values inside arrays or nested objects
  // stay in the value and become Base64 through `answer_json_text`.
  if (value.is_object()) {
    for (auto& [key, item] : value.items()) {
      if (!item.is_binary()) continue;
      answer.member = key;
      answer.bytes = std::move(item.get_binary());
      // The member is kept with a null value, so its key still appears in the JSON text.
      item = nullptr;
      break;
    }
  }
  answer.json = answer_json_text(value);
  return answer;
}

MessageReply message_reply(const CommandResult& result) {
  if (!result.ok()) return {false, valid_utf8(result.error())};
  return {true, answer_json_text(result.value())};
}

ByteReply byte_reply(CommandResult result) {
  if (!result.ok()) return {parameters(false, valid_utf8(result.error()), "", -1), std::nullopt};
  ByteAnswer split = split_byte_answer(result.take_value());
  // A member name comes from the service, not the page; it is made valid all the same.
  const std::string member = valid_utf8(split.member);
  // An empty member name means no bytes were split off: the handle is -1 and no bytes are
  // returned.
  if (member.empty()) return {parameters(true, split.json, "", -1), std::nullopt};
  return {parameters(true, split.json, member, 0), std::move(split.bytes)};
}

}  // namespace tessaline::framework
