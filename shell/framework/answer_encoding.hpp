#pragma once

// How a command's value crosses to the page. Values are JSON; a value may also hold bytes (a
// nlohmann binary value, e.g. a piece of an HTTP body), which JSON text cannot carry as they are.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tessaline::framework {

/// The JSON text of `value` for the message channel: bytes anywhere in it become standard padded
/// Base64 texts (the form the page reads when the byte channel is missing).
std::string answer_json_text(const nlohmann::json& value);

/// A value for the byte channel: its bytes travel as they are, beside the JSON text of the rest.
struct ByteAnswer {
  std::string json;                 ///< the value, with the member below set to null
  std::string member;               ///< the member of the (object) value that held the bytes; empty if none
  std::vector<std::uint8_t> bytes;  ///< that member's bytes
};

/// Splits the first member of an object value that holds bytes off the rest; any further bytes are
/// written into the text as Base64.
ByteAnswer split_byte_answer(nlohmann::json value);

}  // namespace tessaline::framework
