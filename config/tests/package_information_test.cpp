/*
 * Checks that parse_version accepts exactly three dot-separated decimal fields and rejects
 * anything else.
 */
#include "tessaline/package_information.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ParseVersion, ReadsThreeFields) {
  auto v = tessaline::parse_version("1.0.1");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, (tessaline::Version{1, 0, 1}));
  EXPECT_EQ(tessaline::parse_version("12.34.5678"), (tessaline::Version{12, 34, 5678}));
}

TEST(ParseVersion, RefusesMalformedText) {
  // The last case has a 20-digit field, beyond the largest 64-bit unsigned value, so it must be
  // refused.
  for (const char* bad : {"", "1", "1.0", "1.0.", "1..1", "1.0.1.2", "v1.0.1", "1.0.1 ", "1.-0.1", "1.0.x",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(tessaline::parse_version(bad).has_value()) << bad;
  }
}

}  // namespace
