#include "search/file_format.h"

#include <cstring>

// Compiled in from the header: no library to link or load at the start of
// each search, and the hash of a small part (a directory entry of 20 bytes)
// costs about a call.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace search {

std::uint64_t checksum(const void* data, std::size_t length, std::uint64_t seed) {
  return XXH3_64bits_withSeed(data, length, seed);
}

void putMark(char* at, const FileKind& kind) {
  std::memcpy(at, kind.magic, 8);
  std::memcpy(at + 8, &kind.version, 4);
}

Mark readMark(const char* at, const FileKind& kind) {
  for (const char* earlier : kind.earlier)
    if (earlier[0] != '\0' && std::memcmp(at, earlier, 8) == 0) return Mark::kOtherVersion;
  if (std::memcmp(at, kind.magic, 8) != 0) return Mark::kForeign;
  std::uint32_t version;
  std::memcpy(&version, at + 8, 4);
  return version == kind.version ? Mark::kThisVersion : Mark::kOtherVersion;
}

}  // namespace search
