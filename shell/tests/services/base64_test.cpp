/*
 * Checks the Base64 codec by round-tripping prefixes of all 256 byte values and by a table of
 * texts: decoding gives bytes only for padded, standard-alphabet input, and nullopt otherwise.
 */
#include "services/base64.hpp"

#include <gtest/gtest.h>

namespace {

using tessaline::services::base64_decode;
using tessaline::services::base64_encode;

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  // Lengths 1 to 4 cover both padding forms and a full group; 255 and 256 reach every byte value.
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
    std::string part = bytes.substr(0, length);
    std::string text = base64_encode(part);
    EXPECT_EQ(text.size() % 4, 0u);
    EXPECT_EQ(base64_decode(text), part) << length;
  }
}

TEST(Base64, TakesOnlyPaddedStandardBase64) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {"+/+/", std::string("\xfb\xff\xbf\xfb\xff\xbf", 3)},
      {"QQ", std::nullopt},
      {"QUJ", std::nullopt},
      {"QU=D", std::nullopt},
      {"Q===", std::nullopt},
      {"QU JD", std::nullopt},
      {"QUJD\n", std::nullopt},
      {"-_-_", std::nullopt},
      {"QUJD====", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << '"' << c.text << '"';
}

}  // namespace
