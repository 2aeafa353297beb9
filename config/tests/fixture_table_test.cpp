// The build step over a small fixed folder: what the real web build does not (yet) exercise.

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tessaline/asset_table.hpp"

namespace tessaline::tests {
// The table built from the folder named by TESSALINE_FIXTURE_SITE; the tests compare its records
// with files read from that folder.
const AssetTable& fixture_assets();
}

namespace {

using tessaline::tests::fixture_assets;

std::string read_fixture(const std::string& key) {
  // Keys begin with "/", so plain concatenation with the folder path gives the file path. The file
  // is read in binary mode, and a failed open gives an empty string.
  std::ifstream in(std::string(TESSALINE_FIXTURE_SITE) + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string source_of(const std::string& text) {
  // The length starts at 32, the digest buffer size. GLib overwrites it with the actual length.
  gsize length = 32;
  guint8 digest[32];
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  // Uses the same "'sha256-…'" form as the table's hash sources, so results compare as strings.
  std::string out = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return out;
}

// The texts between "<script>" and "</script>" of a page (the fixture's inline scripts have no
// attributes).
std::vector<std::string> bare_scripts(const std::string& html) {
  std::vector<std::string> out;
  // The search resumes one past the tag, and start skips the 8 characters of "<script>". If
  // "</script>" is missing, find gives npos, and the wrapped length makes substr take the rest of
  // the page.
  for (std::size_t at = html.find("<script>"); at != std::string::npos; at = html.find("<script>", at + 1)) {
    const std::size_t start = at + 8;
    out.push_back(html.substr(start, html.find("</script>", start) - start));
  }
  return out;
}

// Expects a dot-folder file and an empty file among the keys. Directory paths such as "/about" and
// "/about/" are not keys.
TEST(FixtureTable, KeysIncludeDotFoldersAndEmptyFiles) {
  std::set<std::string> keys;
  for (const auto& record : fixture_assets().records()) {
    keys.emplace(record.key);
    const auto content = tessaline::decompress(record);
    ASSERT_TRUE(content.has_value()) << record.key;
    EXPECT_EQ(std::string(content->begin(), content->end()), read_fixture(std::string(record.key)));
    // find must return the address of the record inside records(), not of a copy.
    EXPECT_EQ(fixture_assets().find(record.key), &record);
  }
  EXPECT_EQ(keys, (std::set<std::string>{"/.well-known/apple-app-site-association", "/about/index.html",
                                         "/app.js", "/empty.txt", "/index.html", "/worker.js"}));
  EXPECT_EQ(fixture_assets().find("/about"), nullptr);
  EXPECT_EQ(fixture_assets().find("/about/"), nullptr);
}

TEST(FixtureTable, PagesCarryTheirInlineScriptHashes) {
  const auto& csp = fixture_assets().csp_hashes();
  ASSERT_EQ(csp.scripts.size(), 2u);
  EXPECT_EQ(csp.scripts[0].source, source_of(read_fixture("/app.js")));
  EXPECT_EQ(csp.scripts[1].source, source_of(read_fixture("/worker.js")));

  const auto inline_scripts = bare_scripts(read_fixture("/index.html"));
  ASSERT_EQ(inline_scripts.size(), 2u);
  const auto start_page = fixture_assets().page_hashes("/index.html");
  // 4 = the 2 global script hashes (app.js, then worker.js) followed by the page's 2 inline
  // scripts in document order.
  ASSERT_EQ(start_page.size(), 4u);
  EXPECT_EQ(start_page[0].source, csp.scripts[0].source);
  EXPECT_EQ(start_page[1].source, csp.scripts[1].source);
  EXPECT_EQ(start_page[2].source, source_of(inline_scripts[0]));
  EXPECT_EQ(start_page[3].source, source_of(inline_scripts[1]));

  ASSERT_NE(fixture_assets().page_entry("/about/index.html"), nullptr);
  // The about page has an entry but no inline scripts, so its hash list is just the 2 global
  // script hashes.
  EXPECT_TRUE(fixture_assets().page_entry("/about/index.html")->sources.empty());
  EXPECT_EQ(fixture_assets().page_hashes("/about/index.html").size(), 2u);
  // A non-HTML asset gets no page entry.
  EXPECT_EQ(fixture_assets().page_entry("/app.js"), nullptr);
}

}  // namespace
