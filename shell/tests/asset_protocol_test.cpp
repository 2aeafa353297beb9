/*
 * Checks how the window's asset requests are answered from a table of brotli-packed files. A
 * request URI is decoded to a path, and the path is turned into a record key through fallbacks.
 * The record is then decompressed, and the answer gets a status, a body and headers: a content
 * type by extension, and for HTML pages the policy with that page's script hashes. FakeTable keeps
 * packed texts in a map and hands them out through the two callbacks of an AssetSource, so each
 * step is tested alone and then all together.
 */
#include "framework/asset_protocol.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace tessaline::framework;

// Sizes the buffer to the encoder's worst-case bound, then shrinks it to what was written. A
// failed encode fails the current test rather than throwing.
std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// script-src is the last directive here, so appended hashes end up at the very end of the text, as
// the answer tests expect.
constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' asset: http://asset.localhost "
    "data:; font-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";

/// One file of a fake table: its brotli stream and the length it decodes to.
struct FakeFile {
  std::string compressed;
  // The length the stream decodes to; /broken.js gives 12 for bytes that are no brotli stream.
  std::size_t size = 0;
};

// The record's span points into `compressed` without copying, so that string must outlive the
// record; FakeTable keeps both in its maps.
tessaline::AssetRecord record_of(std::string_view key, const std::string& compressed, std::size_t size) {
  return {key, std::span(reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size()), size};
}

struct FakeTable {
  std::map<std::string, FakeFile, std::less<>> files;
  // Mutable so the const lookup can build a record on each call. insert_or_assign replaces the
  // record for a key, and the pointer handed out points at a map node, which stays in place while
  // the map lives.
  mutable std::map<std::string, tessaline::AssetRecord, std::less<>> records;
  void add(const std::string& key, const std::string& text) { files[key] = {compress(text), text.size()}; }
  // Both callbacks capture `this`, so the table must outlive the source it returns. Every key gets
  // the same two hashes and /help/index.html a third, which shows that hashes are asked for per
  // served key.
  AssetSource source() const {
    return AssetSource{[this](std::string_view key) -> const tessaline::AssetRecord* {
                         auto it = files.find(key);
                         if (it == files.end()) return nullptr;
                         auto [entry, _] = records.insert_or_assign(
                             it->first, record_of(it->first, it->second.compressed, it->second.size));
                         return &entry->second;
                       },
                       [](std::string_view key) {
                         std::vector<std::string> hashes{"'sha256-AAA='", "'sha256-BBB='"};
                         if (key == "/help/index.html") hashes.emplace_back("'sha256-PAGE='");
                         return hashes;
                       }};
  }
};

// Each body is "content of " followed by its key, so a test can tell from the body which record
// was served.
FakeTable sample_table() {
  FakeTable t;
  for (const char* key : {"/index.html", "/assets/index-X.js", "/assets/index-Y.css", "/tessaline-icon.svg",
                          "/manifest.webmanifest", "/help/index.html", "/about.html"}) {
    t.add(key, std::string("content of ") + key);
  }
  t.files["/broken.js"] = {"not brotli at all", 12};
  return t;
}

// asset_request has three outcomes. It gives no value when the URI is not the application's
// address, a request with no path when it is but the path does not decode, and the decoded path
// otherwise. The scheme's case does not matter and the host must be exactly localhost. %2F decodes
// to a plain "/", while %00, a cut-off escape or a bad hex pair leave no path.
TEST(AssetRequestPath, DecodesPathsOfTheApplicationsOwnAddressesOnly) {
  struct Case {
    std::string_view uri;
    std::optional<AssetRequest> request;
  };
  const AssetRequest undecodable{std::nullopt};
  // The 24-character view ends in a raw NUL right after /a. Unlike an encoded %00, this makes the
  // URI not the application's address at all. The host cases put ? or # before @, so the host
  // stays the other one.
  const Case cases[] = {
      {"tessaline://localhost/index.html", AssetRequest{"/index.html"}},
      {"tessaline://localhost/assets/index-1.js?v=2#x", AssetRequest{"/assets/index-1.js"}},
      {"tessaline://localhost/Bericht%20M%C3%A4rz.pdf", AssetRequest{"/Bericht März.pdf"}},
      {"tessaline://localhost", AssetRequest{""}},
      {"TESSALINE://localhost/a", AssetRequest{"/a"}},
      {"tessaline://localhost/a%2F..%2Fb", AssetRequest{"/a/../b"}},
      // The query and the fragment are not read: what they hold does not matter.
      {"tessaline://localhost/?x=%zz", AssetRequest{"/"}},
      {"tessaline://localhost/about?x=%zz&y=%00#%zz", AssetRequest{"/about"}},
      {"tessaline://localhost?x=%zz", AssetRequest{""}},
      {"tessaline://localhost/a#%zz?b", AssetRequest{"/a"}},
      // A path that does not decode is the application's address all the same, with no path.
      {"tessaline://localhost/%zz", undecodable},
      {"tessaline://localhost/a%00b", undecodable},
      {"tessaline://localhost/a%2", undecodable},
      {"tessaline://localhost/%zz?x=1", undecodable},
      {std::string_view("tessaline://localhost/a\0b", 24), std::nullopt},
      {"tessaline://evil.example/index.html", std::nullopt},
      {"tessaline://localhost.evil/index.html", std::nullopt},
      {"tessaline://evil.example?@localhost/index.html", std::nullopt},
      {"tessaline://evil.example#@localhost/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
      {"tessaline:/index.html", std::nullopt},
      {"not a uri", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_request(c.uri), c.request) << c.uri;
}

// Tries the path as a key, then with one trailing "/" removed, then with ".html" added, then with
// "/index.html" added, and last the start page. So "/about/" becomes "/about" and then
// "/about.html", and any unknown path ends at /index.html. Only a table without a start page gives
// no key.
TEST(AssetKey, FallbacksLeadToTheStartPageOrAnExactRecord) {
  const FakeTable table = sample_table();
  const auto exists = [&](std::string_view k) { return table.files.contains(k); };
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/assets/index-X.js", "/assets/index-X.js"},
      {"/about", "/about.html"},      // + ".html"
      {"/about/", "/about.html"},     // one trailing "/" removed first
      {"/help", "/help/index.html"},  // + "/index.html"
      {"/help/", "/help/index.html"},
      {"/reset-password", "/index.html"},  // a client route: the start page
      {"/index.htm", "/index.html"},       // keys are exact; only the last fallback matches
      {"/INDEX.HTML", "/index.html"},
      {"/assets/missing.js", "/index.html"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(resolve_asset_key(path, exists), std::optional<std::string>(expected)) << path;
  }
  EXPECT_EQ(resolve_asset_key("/anything", [](std::string_view) { return false; }), std::nullopt);
}

// The trimmed path is tried first, and both suffixes are added to it, not to "/a/".
TEST(AssetKey, TriesTheFallbacksInOrder) {
  std::vector<std::string> asked;
  resolve_asset_key("/a/", [&](std::string_view k) {
    asked.emplace_back(k);
    return false;
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"/a", "/a.html", "/a/index.html", "/index.html"}));

  // A path that did not decode has no key of its own: only the start page is tried.
  asked.clear();
  resolve_asset_key(std::nullopt, [&](std::string_view k) {
    asked.emplace_back(k);
    return false;
  });
  EXPECT_EQ(asked, std::vector<std::string>{"/index.html"});
}

// Only the last path segment's extension counts, so "/dir.js/file" has none. With no extension the
// type is application/octet-stream.
TEST(AssetContentType, FollowsTheExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DE4GOxd8.js", "text/javascript"},
      {"/assets/index-C2ybx3bn.css", "text/css"},
      {"/tessaline-icon.svg", "image/svg+xml"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/.well-known/apple-app-site-association", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

// The hashes go at the end of script-src's value, each after one space and before the ";" that
// ends it. An empty list leaves the policy unchanged, and a directive is matched by its whole
// name.
TEST(PagePolicy, AppendsHashesToScriptSrcOnly) {
  EXPECT_EQ(policy_with_script_hashes(kPolicy, {"'sha256-A='", "'sha256-B='"}),
            std::string(kPolicy) + " 'sha256-A=' 'sha256-B='");
  EXPECT_EQ(policy_with_script_hashes(kPolicy, {}), kPolicy);
  EXPECT_EQ(policy_with_script_hashes("script-src 'self'; img-src 'self'", {"'h'"}),
            "script-src 'self' 'h'; img-src 'self'");
  // script-src-elem is a different directive; a policy without script-src stays as it is.
  EXPECT_EQ(policy_with_script_hashes("script-src-elem 'self'; default-src 'self'", {"'h'"}),
            "script-src-elem 'self'; default-src 'self'");
}

// 200000 bytes decode to more than any small buffer, and an empty stream decodes with size 0. Half
// a stream, bytes after the stream's end, or bytes that are no brotli stream give no value.
TEST(Brotli, DecompressesWholeStreamsAndRefusesDamagedOnes) {
  const std::string text(200000, 'x');
  const std::string packed = compress(text);
  const auto decoded = [](const std::string& compressed, std::size_t size) -> std::optional<std::string> {
    auto bytes = tessaline::decompress(record_of("/f", compressed, size));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  };
  EXPECT_EQ(decoded(packed, text.size()), text);
  EXPECT_EQ(decoded(compress(""), 0), std::string());
  EXPECT_EQ(decoded(packed.substr(0, packed.size() / 2), text.size()), std::nullopt);  // truncated
  EXPECT_EQ(decoded(packed + "trailing", text.size()), std::nullopt);
  EXPECT_EQ(decoded("garbage", 7), std::nullopt);
}

// Finds the first header with exactly this name, compared case-sensitively, and gives no value
// when there is none.
std::optional<std::string> header(const AssetAnswer& a, std::string_view name) {
  for (const auto& [n, v] : a.headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

// "/" is served as /index.html, and its policy header is kPolicy with the hashes the source lists
// for that key: two for the start page, three for /help/index.html.
TEST(AssetAnswer, HtmlCarriesTypeAndPolicyWithThePagesHashes) {
  const FakeTable table = sample_table();
  const AssetAnswer page = answer_asset_request("/", table.source(), kPolicy);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "content of /index.html");
  EXPECT_EQ(header(page, "Content-Type"), "text/html");
  EXPECT_EQ(header(page, "Content-Security-Policy"), std::string(kPolicy) + " 'sha256-AAA=' 'sha256-BBB='");

  const AssetAnswer help = answer_asset_request("/help", table.source(), kPolicy);
  EXPECT_EQ(header(help, "Content-Security-Policy"),
            std::string(kPolicy) + " 'sha256-AAA=' 'sha256-BBB=' 'sha256-PAGE='");
}

TEST(AssetAnswer, ScriptsAndStylesHaveTheirTypeAndNoPolicy) {
  const FakeTable table = sample_table();
  const AssetAnswer script = answer_asset_request("/assets/index-X.js", table.source(), kPolicy);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.body, "content of /assets/index-X.js");
  EXPECT_EQ(header(script, "Content-Type"), "text/javascript");
  EXPECT_EQ(header(script, "Content-Security-Policy"), std::nullopt);
  EXPECT_EQ(header(answer_asset_request("/assets/index-Y.css", table.source(), kPolicy), "Content-Type"),
            "text/css");
}

// answer_asset_uri joins the steps. An address whose path does not decode falls back to the start
// page, even under /assets/, and the query and fragment never change the record chosen. Other
// hosts and schemes answer 404 with an empty body.
TEST(AssetAnswer, AddressesTheStartPageAnswersWhenNothingElseDoes) {
  // What the window gets for an address: the record served, or a miss (404).
  const FakeTable table = sample_table();
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"tessaline://localhost/%zz", "/index.html"},
      {"tessaline://localhost/a%00b", "/index.html"},
      {"tessaline://localhost/assets/%zz.js", "/index.html"},
      {"tessaline://localhost/?x=%zz", "/index.html"},
      {"tessaline://localhost/reset-password?token=%zz", "/index.html"},
      {"tessaline://localhost/about?x=%zz", "/about.html"},
      {"tessaline://localhost/help/?x=%E2%82", "/help/index.html"},
      {"tessaline://localhost/assets/index-X.js?v=%00", "/assets/index-X.js"},
      {"tessaline://localhost/tessaline-icon.svg#%zz", "/tessaline-icon.svg"},
      {"tessaline://evil.example/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
  };
  for (const auto& [uri, served] : cases) {
    const AssetAnswer answer = answer_asset_uri(uri, table.source(), kPolicy);
    if (!served) {
      EXPECT_EQ(answer.status, 404) << uri;
      EXPECT_TRUE(answer.body.empty()) << uri;
      continue;
    }
    EXPECT_EQ(answer.status, 200) << uri;
    EXPECT_EQ(answer.body, "content of " + std::string(*served)) << uri;
    EXPECT_EQ(header(answer, "Content-Type"), content_type_for(*served)) << uri;
  }
  // Without a start page, an address that does not decode is a miss like any other.
  FakeTable empty;
  // With no /index.html, the undecodable path has nowhere to go, so it answers 404.
  EXPECT_EQ(answer_asset_uri("tessaline://localhost/%zz", empty.source(), kPolicy).status, 404);
}

// A missing record answers 404, and a record that is found but does not decode answers 500.
// Neither answer carries a body.
TEST(AssetAnswer, MissesAndDamagedRecordsAreErrorsWithoutContent) {
  FakeTable empty;
  const AssetAnswer miss = answer_asset_request("/index.html", empty.source(), kPolicy);
  EXPECT_EQ(miss.status, 404);
  EXPECT_TRUE(miss.body.empty());
  const FakeTable table = sample_table();
  const AssetAnswer broken = answer_asset_request("/broken.js", table.source(), kPolicy);
  EXPECT_EQ(broken.status, 500);
  EXPECT_TRUE(broken.body.empty());
}

}  // namespace
