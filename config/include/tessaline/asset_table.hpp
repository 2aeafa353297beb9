#pragma once

// The web client's build output, compiled into the program: one brotli-compressed record per file,
// an exact-match index over the keys, and the script hashes that the policy of HTML pages receives.
// Everything here lives in read-only data; the table only refers to it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tessaline/perfect_hash.hpp"

namespace tessaline {

/// One embedded file. `key` is its path below the web build folder with a leading "/".
struct AssetRecord {
  std::string_view key;
  std::span<const std::uint8_t> content;  ///< one brotli stream
  std::size_t decompressed_size = 0;      ///< length of the original file, checked on decompression
};

/// Which directive of the policy a hash source belongs to.
enum class CspSourceKind { script, style };

/// One hash source, e.g. "'sha256-<base64>'".
struct CspHash {
  CspSourceKind kind = CspSourceKind::script;
  std::string_view source;
};

/// The hash sources that belong to one HTML page alone (its inline scripts).
struct PageHashes {
  std::string_view page;
  std::span<const CspHash> sources;
};

struct CspHashes {
  std::span<const CspHash> scripts;  ///< one per ".js" asset, in table order
  std::span<const PageHashes> pages;
  PerfectHashIndex page_index;  ///< over `pages[i].page`
};

class AssetTable {
 public:
  constexpr AssetTable(std::span<const AssetRecord> records, PerfectHashIndex index, CspHashes csp)
      : records_(records), index_(index), csp_(csp) {}

  /// The record whose key equals `key` exactly (byte for byte), or nothing.
  constexpr const AssetRecord* find(std::string_view key) const {
    const auto slot = index_.candidate(key);
    if (!slot || *slot >= records_.size()) return nullptr;
    const AssetRecord& record = records_[*slot];
    return record.key == key ? &record : nullptr;
  }

  /// For an HTML asset: the script hashes followed by that page's own sources (none without entry).
  std::vector<CspHash> page_hashes(std::string_view page_key) const;

  /// The page's own entry of the page hash map, or nothing.
  const PageHashes* page_entry(std::string_view page_key) const;

  std::span<const AssetRecord> records() const { return records_; }
  const CspHashes& csp_hashes() const { return csp_; }

 private:
  std::span<const AssetRecord> records_;
  PerfectHashIndex index_;
  CspHashes csp_;
};

/// Decompresses `record` into `out`, which must be exactly `record.decompressed_size` bytes long.
/// False when the stream is damaged or does not decode to exactly that length.
bool decompress_into(const AssetRecord& record, std::span<std::uint8_t> out);

/// Decompresses `record` into a fresh buffer; nothing when the stream is damaged.
std::optional<std::vector<std::uint8_t>> decompress(const AssetRecord& record);

/// The table generated from the web build (defined in the generated source of `tessaline_assets`).
const AssetTable& embedded_assets();

}  // namespace tessaline
