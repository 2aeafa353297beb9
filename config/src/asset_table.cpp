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
  // One decode into a buffer of the expected length: it succeeds only when the stream is complete,
  // fits exactly and is followed by nothing; a longer stream fails for want of output space.
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return false;
  const std::uint8_t* next_in = record.content.data();
  std::size_t available_in = record.content.size();
  // The decoder wants a non-null output pointer even for an empty file.
  std::uint8_t empty = 0;
  std::uint8_t* next_out = out.empty() ? &empty : out.data();
  std::size_t available_out = out.size();
  const auto result =
      BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
  BrotliDecoderDestroyInstance(state);
  return result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0 && available_out == 0;
}

std::optional<std::vector<std::uint8_t>> decompress(const AssetRecord& record) {
  std::vector<std::uint8_t> out(record.decompressed_size);
  if (!decompress_into(record, out)) return std::nullopt;
  return out;
}

}  // namespace tessaline
