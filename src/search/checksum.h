#pragma once
// A 64-bit checksum for the search index's parts: fast (eight bytes a
// step) and sensitive to any flipped bit, swapped word or cut tail. Not a
// defence against someone forging an index, only against damage.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace search {

inline std::uint64_t checksum(const void* data, std::size_t length, std::uint64_t seed = 0) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t hash = seed ^ (0x9E3779B97F4A7C15ull * (length + 1));
  auto mix = [&hash](std::uint64_t word) {
    hash ^= word * 0xFF51AFD7ED558CCDull;
    hash = ((hash << 29) | (hash >> 35)) * 0xC4CEB9FE1A85EC53ull;
  };
  while (length >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    mix(word);
    bytes += 8;
    length -= 8;
  }
  std::uint64_t tail = 0;
  for (std::size_t i = 0; i < length; ++i) tail |= std::uint64_t(bytes[i]) << (8 * i);
  mix(tail ^ 0xA5);
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace search
