#pragma once

// How a command's outcome crosses to the page. Values are JSON; a value may also hold bytes (a
// nlohmann binary value, e.g. a piece of an HTTP body), which JSON text cannot carry as they are.
// Every text that reaches the page is valid UTF-8: the engine drops a text that is not, and a
// failure would then arrive without its text (or, over the message handler, as a success).

#include <glib.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/command.hpp"
#include "framework/glib_ptr.hpp"

namespace tessaline::framework {

/// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD, as answers are read.
std::string valid_utf8(std::string_view text);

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

/// The reply to a message of the message handler: the value's JSON text, or the failure text.
struct MessageReply {
  bool ok = false;
  std::string text;
};
MessageReply message_reply(const CommandResult& result);

/// The reply to a message of the byte channel: the parameters (b ok, s text, s member, h bytes) and,
/// when the value held bytes, those bytes, which go in the descriptor that entry 0 of the reply's
/// descriptor list names (the handle is -1 without them).
struct ByteReply {
  GVariantPtr parameters;
  std::optional<std::vector<std::uint8_t>> bytes;
};
ByteReply byte_reply(CommandResult result);

}  // namespace tessaline::framework
