/*
 * Tests the build-time asset tools: the policy form of SHA-256 digests, extraction of inline
 * scripts from HTML, and the perfect hash builder together with the run-time lookup in
 * PerfectHashIndex. It also round-trips Brotli compression through the decoder that asset records
 * use.
 */
#include "asset_builder.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tessaline/asset_table.hpp"

namespace {

using tessaline::tools::inline_scripts;

TEST(Sha256Source, HasThePolicyForm) {
  // Known digests: the empty text and "abc".
  EXPECT_EQ(tessaline::tools::sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(tessaline::tools::sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(InlineScripts, FindsScriptsWithoutSource) {
  struct Case {
    const char* html;
    std::vector<std::string> scripts;
  };
  // A src attribute excludes a script, but "src" inside another attribute's value does not. Tag
  // names match without regard to case, and scripts inside comments are ignored. A split "</scr" +
  // "ipt>" does not end a script, an unterminated script runs to the end of the text, and an empty
  // script yields one empty string.
  const Case cases[] = {
      {R"(<html><head><script type="module" src="/assets/index.js"></script></head></html>)", {}},
      {R"(<script>a()</script><p>x</p><SCRIPT type="module">b()</SCRIPT>)", {"a()", "b()"}},
      {R"(<script data-x="src=1">c()</script>)", {"c()"}},
      {R"(<script src=/x.js></script><script>d()</script>)", {"d()"}},
      {R"(<script></script>)", {""}},
      {R"(<!-- <script>hidden()</script> --><script>e()</script>)", {"e()"}},
      {R"(<scripts>no</scripts><noscript>no</noscript>)", {}},
      {R"(<script>"</scr" + "ipt>"</script>)", {"\"</scr\" + \"ipt>\""}},
      {R"(<script>unterminated)", {"unterminated"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.html;
}

TEST(PerfectHash, MapsEveryKeyToItsOwnSlot) {
  for (std::size_t n : {1u, 2u, 7u, 64u, 1000u}) {
    std::vector<std::string> keys;
    // Keys are spaced by 7919 so that each name is distinct, such as "/assets/file-0.js" and
    // "/assets/file-7919.js".
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i * 7919) + ".js");
    const auto built = tessaline::tools::build_perfect_hash(keys);
    ASSERT_TRUE(built.has_value()) << n;
    ASSERT_EQ(built->slots.size(), n);
    // The slot values form a permutation: n distinct record positions spread over n slots.
    EXPECT_EQ(std::set<std::uint32_t>(built->slots.begin(), built->slots.end()).size(), n);
    const tessaline::PerfectHashIndex index{built->seed, built->displacements, built->slots};
    for (std::size_t i = 0; i < n; ++i) {
      const auto candidate = index.candidate(keys[i]);
      ASSERT_TRUE(candidate.has_value());
      // Key i must lead to record i, so the builder keeps the input order of the keys.
      EXPECT_EQ(*candidate, i) << keys[i];
    }
  }
  // Duplicate keys cannot take distinct slots, so the build gives no value. An empty index finds
  // no candidate for any key.
  EXPECT_FALSE(tessaline::tools::build_perfect_hash({"/a", "/b", "/a"}).has_value());
  EXPECT_FALSE(tessaline::PerfectHashIndex{}.candidate("/a").has_value());
}

TEST(BrotliCompress, RoundTripsThroughTheRecordDecoder) {
  for (const std::string& text : {std::string(), std::string("x"), std::string(100000, 'a') + "tail"}) {
    const auto compressed = tessaline::tools::brotli_compress(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(compressed.has_value());
    // The record holds the expected decompressed length. decompress fails unless the stream
    // decodes to exactly that many bytes.
    const tessaline::AssetRecord record{"/x", *compressed, text.size()};
    const auto back = tessaline::decompress(record);
    ASSERT_TRUE(back.has_value()) << text.size();
    EXPECT_EQ(std::string(back->begin(), back->end()), text);
  }
}

}  // namespace
