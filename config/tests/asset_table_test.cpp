/*
 * Checks the embedded asset table against the web build folder named by TESSALINE_WEB_DIST. Every
 * regular file there must appear under its slash-prefixed relative path and decompress to exactly
 * its bytes on disk, and lookups must match keys exactly. The script hash sources must be the
 * SHA-256 digests of the table's .js records, in table order. The helpers read files raw and hash
 * through GLib, so the expected values are computed apart from the table. Damaged records are made
 * by copying a real record and altering its content or its size.
 */
#include "tessaline/asset_table.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using tessaline::embedded_assets;

// Reads the file whole in binary mode, so line endings stay untouched for the byte-for-byte
// comparison. A file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns the byte vector into a string so it compares directly with read_file's result.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Returns the padded standard Base64 of the 32-byte digest, which is always 44 characters. Inside
// "'sha256-" and "'" that makes the 53-character source checked below.
std::string sha256_base64(const std::string& data) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  // The length must start at the buffer size; GLib writes the actual digest length back into it.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string out = base64;
  g_free(base64);
  return out;
}

TEST(AssetTable, HoldsEveryFileOfTheWebBuildAndDecompressesItExactly) {
  const fs::path root = TESSALINE_WEB_DIST;
  std::set<std::string> keys_on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Example: root/assets/app.js gives "/assets/app.js". generic_string uses '/' as the separator
    // on every platform.
    const std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    keys_on_disk.insert(key);
    const tessaline::AssetRecord* record = embedded_assets().find(key);
    // ASSERT stops at the first missing file, because the lines that follow dereference the
    // record.
    ASSERT_NE(record, nullptr) << key;
    EXPECT_EQ(record->key, key);
    const auto content = tessaline::decompress(*record);
    ASSERT_TRUE(content.has_value()) << key;
    EXPECT_EQ(as_text(*content), read_file(entry.path())) << key;
  }
  std::set<std::string> keys_in_table;
  for (const auto& record : embedded_assets().records()) keys_in_table.emplace(record.key);
  // Checks the other direction: the table must hold no key without a file on disk.
  EXPECT_EQ(keys_in_table, keys_on_disk);
  EXPECT_TRUE(keys_in_table.contains("/index.html"));
}

TEST(AssetTable, LookupIsExactAndCaseSensitive) {
  ASSERT_NE(embedded_assets().find("/index.html"), nullptr);
  // None of these is normalised toward "/index.html": case, a trailing or doubled slash, a missing
  // leading slash, and the empty key all miss.
  for (const char* miss : {"/index.htm", "/INDEX.HTML", "/Index.html", "/index.html/", "index.html", "/", "",
                           "//index.html", "/assets/", "/missing.js"}) {
    EXPECT_EQ(embedded_assets().find(miss), nullptr) << miss;
  }
  // A key with an embedded NUL byte after a real key is a different key.
  EXPECT_EQ(embedded_assets().find(std::string_view("/index.html\0", 12)), nullptr);
}

TEST(AssetTable, ScriptHashesAreTheDigestsOfTheScriptsInTableOrder) {
  std::vector<std::string> expected;
  // Builds the expected list by walking records() in order, so the comparison below pins the order
  // as well as the values.
  for (const auto& record : embedded_assets().records()) {
    if (!record.key.ends_with(".js")) continue;
    const auto content = tessaline::decompress(record);
    ASSERT_TRUE(content.has_value()) << record.key;
    expected.push_back("'sha256-" + sha256_base64(as_text(*content)) + "'");
  }
  ASSERT_FALSE(expected.empty()) << "the web build has no script";
  const auto scripts = embedded_assets().csp_hashes().scripts;
  ASSERT_EQ(scripts.size(), expected.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].source, expected[i]);
    // 53 = 8 for "'sha256-" + 44 Base64 characters + 1 closing quote.
    EXPECT_EQ(scripts[i].source.size(), 53u);
    EXPECT_EQ(scripts[i].kind, tessaline::CspSourceKind::script);
  }
}

TEST(AssetTable, TheServiceWorkersHashComesBeforeTheBundles) {
  // The page's one module script is the bundle below assets/; the service worker lies at the top.
  const fs::path root = TESSALINE_WEB_DIST;
  std::vector<fs::path> bundles;
  // directory_iterator does not recurse, so only bundles directly under assets/ are counted.
  for (const auto& entry : fs::directory_iterator(root / "assets")) {
    if (entry.path().extension() == ".js") bundles.push_back(entry.path());
  }
  ASSERT_EQ(bundles.size(), 1u);
  // The expected order puts the service worker first and the bundle second.
  const std::vector<std::string> expected = {
      "'sha256-" + sha256_base64(read_file(root / "service-worker.js")) + "'",
      "'sha256-" + sha256_base64(read_file(bundles[0])) + "'"};

  std::vector<std::string> scripts;
  for (const auto& hash : embedded_assets().csp_hashes().scripts) scripts.emplace_back(hash.source);
  EXPECT_EQ(scripts, expected);
  // The start page's policy lists them in the same order.
  std::vector<std::string> page;
  // The start page has no inline scripts, so its list must equal the global script list.
  for (const auto& hash : embedded_assets().page_hashes("/index.html")) page.emplace_back(hash.source);
  EXPECT_EQ(page, expected);
}

TEST(AssetTable, PageHashMapHoldsTheStartPageWithoutInlineScripts) {
  const auto& csp = embedded_assets().csp_hashes();
  ASSERT_EQ(csp.pages.size(), 1u);
  EXPECT_EQ(csp.pages[0].page, "/index.html");
  // An empty sources list means the start page has no inline scripts of its own.
  EXPECT_TRUE(csp.pages[0].sources.empty());
  ASSERT_NE(embedded_assets().page_entry("/index.html"), nullptr);
  EXPECT_EQ(embedded_assets().page_entry("/index.htm"), nullptr);

  // The start page's hashes are the script hashes alone; a page without an entry gets the same.
  for (const char* page : {"/index.html", "/other.html"}) {
    // Both a page with an entry and "/other.html", which has none, must yield exactly the global
    // script hashes.
    const auto hashes = embedded_assets().page_hashes(page);
    ASSERT_EQ(hashes.size(), csp.scripts.size()) << page;
    for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(hashes[i].source, csp.scripts[i].source);
  }
}

TEST(AssetTable, DamagedOrMislabelledStreamsDoNotDecompress) {
  const tessaline::AssetRecord* page = embedded_assets().find("/index.html");
  ASSERT_NE(page, nullptr);
  tessaline::AssetRecord truncated = *page;
  // Keeps only the first half of the compressed stream, so decompression must fail.
  truncated.content = page->content.first(page->content.size() / 2);
  EXPECT_FALSE(tessaline::decompress(truncated).has_value());

  // Sizes one below and one above the recorded size are both rejected, so the output length must
  // match exactly.
  for (std::size_t size : {page->decompressed_size - 1, page->decompressed_size + 1}) {
    tessaline::AssetRecord wrong_size = *page;
    wrong_size.decompressed_size = size;
    EXPECT_FALSE(tessaline::decompress(wrong_size).has_value()) << size;
  }

  std::vector<std::uint8_t> short_buffer(page->decompressed_size - 1);
  // A destination one byte short of the decompressed size makes decompress_into return false.
  EXPECT_FALSE(tessaline::decompress_into(*page, short_buffer));
}

}  // namespace
