/*
 * Decides which existing segments an update folds into its new one. levelOf sorts a record count
 * into a power-of-eight level above kLevelBase, and pickMerges flags mostly dead segments, then
 * any level that holds kMergeFan segments once the incoming one is counted.
 */
#include "search/merge_policy.h"

namespace search {

namespace {

// For 300000 records, 300000/4096 = 73; dividing by 8 while the value is at least 8 gives 73→9→1,
// so the level is 2, and anything under 32768 records is level 0.
int levelOf(std::uint64_t records) {
  int level = 0;
  for (std::uint64_t size = records / kLevelBase; size >= kMergeFan; size /= kMergeFan) ++level;
  return level;
}

}  // namespace

std::vector<bool> pickMerges(const std::vector<SegmentLoad>& segments,
                             std::optional<std::uint64_t> adding) {
  std::vector<bool> merge(segments.size(), false);
  std::vector<int> level(segments.size(), -1);
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].live == 0) continue;
    // Mostly dead: rewritten with the next merge.
    if (segments[i].live * 2 < segments[i].records) merge[i] = true;
    level[i] = levelOf(segments[i].live);
  }
  int newLevel = adding ? levelOf(*adding) : -1;
  for (int l = 0; l < 32; ++l) {
    size_t same = newLevel == l ? 1 : 0;
    for (size_t i = 0; i < segments.size(); ++i)
      if (level[i] == l && !merge[i]) ++same;
    // The count skips segments that are already flagged, but a full level flags all of its
    // segments; dropped segments stay at level -1 and are never flagged.
    if (same >= kMergeFan)
      for (size_t i = 0; i < segments.size(); ++i)
        if (level[i] == l) merge[i] = true;
  }
  return merge;
}

}  // namespace search
