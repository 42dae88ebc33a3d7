#pragma once
// Damage in the search index that only a search meets: one byte of a
// segment's blocks turned over, midway between the header and the block
// table, so that the lists before it read well and a later one does not.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace index_damage {

// The last segment (.SEG) in the index folder, a block of it damaged. False
// when there is none, or its blocks are too few to damage midway.
inline bool damageBlockMidway(const std::filesystem::path& index) {
  std::string segment;
  for (const auto& entry : std::filesystem::directory_iterator(index))
    if (entry.path().extension() == ".SEG" && entry.path().string() > segment)
      segment = entry.path().string();
  if (segment.empty()) return false;
  std::fstream file(segment, std::ios::in | std::ios::out | std::ios::binary);
  std::uint64_t blocksEnd = 0;  // the block table follows the blocks (header word 7)
  file.seekg(56);
  file.read(reinterpret_cast<char*>(&blocksEnd), 8);
  if (!file || blocksEnd <= 256) return false;
  std::streamoff middle = static_cast<std::streamoff>((128 + blocksEnd) / 2);
  file.seekg(middle);
  char byte = static_cast<char>(file.get());
  file.seekp(middle);
  file.put(static_cast<char>(byte ^ 0x5A));
  return static_cast<bool>(file);
}

}  // namespace index_damage
