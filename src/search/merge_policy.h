#pragma once
// Which segments an update merges into its new segment. Segments are
// sorted into levels by their live records (kLevelBase x kMergeFan^level);
// when a level holds kMergeFan segments (the new one included), they are
// merged; a segment less than half live is rewritten at the next write.
// Adding a disc thus costs about the disc, with a merge now and then.

#include <cstdint>
#include <optional>
#include <vector>

namespace search {

constexpr std::uint64_t kLevelBase = 4096;
constexpr std::size_t kMergeFan = 8;

struct SegmentLoad {
  std::uint64_t live = 0;     // records of lists still covered; 0: dropped
  std::uint64_t records = 0;  // all it holds
};

// adding: about how many records the update adds from tables, when it adds
// any. One flag per segment: merged into the new one.
std::vector<bool> pickMerges(const std::vector<SegmentLoad>& segments,
                             std::optional<std::uint64_t> adding);

}  // namespace search
