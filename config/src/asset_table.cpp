#include "tessaline/asset_table.hpp"

#include <brotli/decode.h>

namespace tessaline {

const PageHashes* AssetTable::page_entry(std::string_view page_key) const {
  const auto slot = csp_.page_index.candidate(page_key);
  if (!slot || *slot >= csp_.pages.size()) return nullptr;
  const PageHashes& entry = csp_.pages[*slot];
  return entry.page == page_key ? &entry : nullptr;
}

std::vector<CspHash> AssetTable::page_hashes(std::string_view page_key) const {
  std::vector<CspHash> out(csp_.scripts.begin(), csp_.scripts.end());
  if (const PageHashes* entry = page_entry(page_key)) {
    out.insert(out.end(), entry->sources.begin(), entry->sources.end());
  }
  return out;
}

bool decompress_into(const AssetRecord& record, std::span<std::uint8_t> out) {
  if (out.size() != record.decompressed_size) return false;
  // A one-shot decode into a buffer of the expected length: it succeeds only when the stream is
  // complete and fits exactly; a longer stream fails for want of output space.
  std::size_t decoded = out.size();
  // BrotliDecoderDecompress wants a non-null output pointer even for an empty file.
  std::uint8_t empty = 0;
  const auto result = BrotliDecoderDecompress(record.content.size(), record.content.data(), &decoded,
                                              out.empty() ? &empty : out.data());
  return result == BROTLI_DECODER_RESULT_SUCCESS && decoded == out.size();
}

std::optional<std::vector<std::uint8_t>> decompress(const AssetRecord& record) {
  std::vector<std::uint8_t> out(record.decompressed_size);
  if (!decompress_into(record, out)) return std::nullopt;
  return out;
}

}  // namespace tessaline
