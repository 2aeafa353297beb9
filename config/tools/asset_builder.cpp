/*
 * Provides the build-time helpers that turn web build files into generated C++ source. They
 * compress each file with brotli, form CSP hash sources as "'sha256-…'", and pull inline script
 * bodies out of HTML so pages can carry their own hashes. They also build a minimal perfect hash
 * over the asset keys and escape bytes into string literals. The perfect hash uses
 * perfect_hash_key and perfect_hash_displace, so lookups must use the same two functions and seed
 * to land on the slots chosen here. The HTML scan is a small tokenizer that skips comments and
 * quoted attribute values and matches tag names in any case.
 */
#include "asset_builder.hpp"

#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

#include "tessaline/perfect_hash.hpp"

namespace tessaline::tools {

std::optional<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> data) {
  // The buffer is sized to brotli's worst-case bound plus 16 spare bytes. The size is passed in as
  // the capacity and comes back as the stream length, which the resize then keeps.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, data.size(),
                             data.data(), &size, out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::string sha256_source(std::string_view data) {
  // g_autoptr and g_autofree release the checksum and the Base64 text when the function returns.
  g_autoptr(GChecksum) checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_autofree gchar* base64 = g_base64_encode(digest, length);
  return std::string("'sha256-") + base64 + "'";
}

namespace {

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view prefix) {
  // Only the text side is lowered, so the prefix must be given in lowercase. The at > size test
  // comes first, so size - at cannot wrap.
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view needle) {
  // The loop stops once fewer than needle.size() characters remain. Not finding the needle gives
  // npos.
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (starts_with_ci(text, i, needle)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads the attributes of a start tag from `pos` (just after the tag name) to its closing ">".
// Returns the position after ">" and whether a `src` attribute is present.
std::pair<std::size_t, bool> read_start_tag(std::string_view html, std::size_t pos) {
  bool has_src = false;
  while (pos < html.size()) {
    while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) break;
    // A '>' outside any quoted value ends the tag.
    if (html[pos] == '>') return {pos + 1, has_src};
    const std::size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' &&
           html[pos] != '/') {
      ++pos;
    }
    // The name is lowercased so that "SRC" or "Src" also counts as a source attribute.
    std::string name(html.substr(name_start, pos - name_start));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "src") has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      // Quoted values are skipped up to the matching quote, so a '>' inside them does not end the
      // tag. An unclosed quote runs to the end of the text.
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos];
        const std::size_t close = html.find(quote, pos + 1);
        pos = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  // With no closing '>', the body starts at the end of the text, so the caller finds an empty body
  // and stops.
  return {html.size(), has_src};
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) break;
    // Skipping comments keeps a commented-out script from being hashed.
    if (html.substr(lt, 4) == "<!--") {
      const std::size_t end = html.find("-->", lt + 4);
      pos = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    // The character after "<script" must be whitespace, '>', '/' or the end of the text, so tags
    // such as "<scripts>" are not taken for scripts.
    if (starts_with_ci(html, lt, "<script") &&
        (lt + 7 == html.size() || is_space(html[lt + 7]) || html[lt + 7] == '>' || html[lt + 7] == '/')) {
      const auto [body_start, has_src] = read_start_tag(html, lt + 7);
      // The closing tag is found in any case. The body is kept verbatim, and whitespace inside it
      // changes the hash.
      const std::size_t body_end = find_ci(html, body_start, "</script");
      const std::size_t end = body_end == std::string_view::npos ? html.size() : body_end;
      if (!has_src) scripts.emplace_back(html.substr(body_start, end - body_start));
      // Scanning resumes at the closing tag even when the script had a source attribute, so
      // nothing inside its body is read as markup.
      pos = end;
      continue;
    }
    pos = lt + 1;
  }
  return scripts;
}

std::optional<BuiltIndex> build_perfect_hash(const std::vector<std::string>& keys) {
  // Duplicate keys could never get distinct slots, so they give nothing at once.
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) return std::nullopt;
  const std::size_t n = keys.size();
  // An empty key list gives seed 0 and empty tables.
  if (n == 0) return BuiltIndex{};
  // One bucket per key. A key's bucket comes from the high 32 bits of its hash, and its slot from
  // the displaced hash modulo n.
  const std::size_t bucket_count = n;
  constexpr std::uint32_t kMaxDisplacement = 1u << 16;

  for (std::uint64_t seed = 1;; ++seed) {
    std::vector<std::uint64_t> hashes(n);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = perfect_hash_key(keys[i], seed);
      buckets[(hashes[i] >> 32) % bucket_count].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Larger buckets are placed first, while most slots are still free. The stable sort keeps
    // equal-sized buckets in index order, so the same keys always give the same index.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    BuiltIndex index{seed, std::vector<std::uint32_t>(bucket_count, 0), std::vector<std::uint32_t>(n, 0)};
    std::vector<bool> taken(n, false);
    bool placed_all = true;
    for (std::size_t b : order) {
      // Buckets are sorted by size, so the first empty one means all the rest are empty too.
      if (buckets[b].empty()) break;
      bool placed = false;
      for (std::uint32_t d = 0; d < kMaxDisplacement && !placed; ++d) {
        std::vector<std::size_t> slots;
        for (std::size_t key : buckets[b]) {
          const std::size_t slot = perfect_hash_displace(hashes[key], d) % n;
          // A displacement is rejected if any key of the bucket lands on a taken slot or on a slot
          // another key of the same bucket already chose.
          if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) break;
          slots.push_back(slot);
        }
        if (slots.size() != buckets[b].size()) continue;
        for (std::size_t i = 0; i < slots.size(); ++i) {
          taken[slots[i]] = true;
          // Each slot records the position of its key in the input list.
          index.slots[slots[i]] = static_cast<std::uint32_t>(buckets[b][i]);
        }
        index.displacements[b] = d;
        placed = true;
      }
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    // When some bucket fits no displacement below 65536, the whole placement is retried with the
    // next seed, from 1 upward.
    if (placed_all) return index;
  }
}

std::string cpp_string_literal(std::string_view data) {
  std::string out = "\"";
  std::size_t line = 0;
  for (char ch : data) {
    const auto c = static_cast<unsigned char>(ch);
    // '?' is escaped so that two question marks can never form a trigraph.
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"' && c != '?') {
      out += static_cast<char>(c);
      line += 1;
    } else {
      // Always three octal digits, so a following digit never extends the escape.
      out += '\\';
      // Example: byte 0x0A becomes "\012" and byte 0xFF becomes "\377".
      out += static_cast<char>('0' + ((c >> 6) & 7));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
      line += 4;
    }
    // Once about 100 output characters are on a line, the literal is closed and reopened on the
    // next line. Adjacent literals concatenate, and a split never falls inside an escape.
    if (line >= 100) {
      out += "\"\n    \"";
      line = 0;
    }
  }
  out += '"';
  return out;
}

}  // namespace tessaline::tools
