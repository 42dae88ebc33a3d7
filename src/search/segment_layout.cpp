/*
 * Encodes a file list's entry and decodes it back, field by field in the same order on both sides.
 * Also computes the check of a directory entry.
 */
#include "search/segment_layout.h"

namespace search {

// Must stay in step with decodeList: the same fields in the same order.
void putList(std::string& out, const SegmentList& disc) {
  putText(out, disc.name);
  putFixed(out, disc.stamp.size);
  putFixed(out, disc.stamp.modifiedNs);
  putFixed(out, disc.records);
  putFixed(out, disc.firstBlock);
  putFixed(out, disc.blocks);
  putFixed(out, disc.nameWidth);
  putFixed(out, disc.pathWidth);
  putFixed(out, disc.offsetsCheck);
}

SegmentList decodeList(ByteReader& in) {
  SegmentList disc;
  disc.name = std::string(in.text());
  disc.stamp.size = in.fixed<std::uint64_t>();
  disc.stamp.modifiedNs = in.fixed<std::int64_t>();
  disc.records = in.fixed<std::uint32_t>();
  disc.firstBlock = in.fixed<std::uint32_t>();
  disc.blocks = in.fixed<std::uint32_t>();
  disc.nameWidth = in.fixed<std::uint32_t>();
  disc.pathWidth = in.fixed<std::uint32_t>();
  disc.offsetsCheck = in.fixed<std::uint64_t>();
  return disc;
}

// Seeded with index + 1, so entry 0 uses seed 1. An entry moved to another index fails its check.
std::uint32_t entryCheck(const char* entry, std::uint64_t index) {
  return static_cast<std::uint32_t>(checksum(entry, 20, index + 1));
}

}  // namespace search
