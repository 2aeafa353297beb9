#pragma once

// A minimal perfect hash over a fixed set of keys, computed by the build step and evaluated at run
// time: one pass over the key's bytes gives a 64-bit hash; its high half picks a bucket whose
// displacement, mixed with the low half, picks the slot. The caller compares the stored key of that
// slot with the requested key byte for byte, so keys outside the set are misses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tessaline {

/// FNV-1a over the bytes, seeded, with a final avalanche so that both halves are well mixed.
constexpr std::uint64_t perfect_hash_key(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

/// Integer mixing of the hash's low half with a bucket's displacement (no further pass over the key).
constexpr std::uint64_t perfect_hash_displace(std::uint64_t hash, std::uint32_t displacement) {
  std::uint64_t x = (hash & 0xffffffffull) + 0x9e3779b97f4a7c15ull * (std::uint64_t{displacement} + 1);
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

/// The index as the build step emits it: `displacements` has one entry per bucket, `slots` maps each
/// slot to the position of its record (as many slots as keys).
struct PerfectHashIndex {
  std::uint64_t seed = 0;
  std::span<const std::uint32_t> displacements;
  std::span<const std::uint32_t> slots;

  /// The position of the only record that can hold `key`; the caller still compares the key.
  constexpr std::optional<std::size_t> candidate(std::string_view key) const {
    if (slots.empty() || displacements.empty()) return std::nullopt;
    const std::uint64_t h = perfect_hash_key(key, seed);
    const std::uint32_t d = displacements[(h >> 32) % displacements.size()];
    return slots[perfect_hash_displace(h, d) % slots.size()];
  }
};

}  // namespace tessaline
