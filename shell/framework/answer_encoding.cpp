#include "framework/answer_encoding.hpp"

#include <glib.h>

namespace tessaline::framework {

namespace {

bool holds_bytes(const nlohmann::json& value) {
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
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string answer_json_text(const nlohmann::json& value) {
  return holds_bytes(value) ? text_of(with_base64(value)) : text_of(value);
}

ByteAnswer split_byte_answer(nlohmann::json value) {
  ByteAnswer answer;
  if (value.is_object()) {
    for (auto& [key, item] : value.items()) {
      if (!item.is_binary()) continue;
      answer.member = key;
      answer.bytes = std::move(item.get_binary());
      item = nullptr;
      break;
    }
  }
  answer.json = answer_json_text(value);
  return answer;
}

}  // namespace tessaline::framework
