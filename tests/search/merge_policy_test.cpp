#include "search/merge_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using search::SegmentLoad;

// Segments fall into levels by their live records (4096 x 8^level); eight
// of a level, the new segment included, are merged; a segment less than
// half live is merged at the next write; a segment with nothing live is
// dropped, never merged.
TEST(MergePolicy, MergesAFullLevelAndWhatIsMostlyDead) {
  const SegmentLoad small{5000, 5000}, large{4096 * 8 * 2, 4096 * 8 * 2}, halfDead{1000, 3000},
      dropped{0, 7000};
  struct Case {
    const char* what;
    std::vector<SegmentLoad> segments;
    std::optional<std::uint64_t> adding;
    std::vector<bool> merged;
  };
  const std::vector<Case> cases = {
      {"seven small and a small disc added", std::vector<SegmentLoad>(7, small), 2000,
       std::vector<bool>(7, true)},
      {"six small and a small disc added", std::vector<SegmentLoad>(6, small), 2000,
       std::vector<bool>(6, false)},
      {"seven small and nothing added", std::vector<SegmentLoad>(7, small), std::nullopt,
       std::vector<bool>(7, false)},
      {"seven small and a large disc added", std::vector<SegmentLoad>(7, small), 4096 * 8 * 2,
       std::vector<bool>(7, false)},
      {"a level below a large segment",
       {large, small, small, small, small, small, small, small},
       1000,
       {false, true, true, true, true, true, true, true}},
      {"mostly dead, and dropped", {small, halfDead, dropped}, std::nullopt, {false, true, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(search::pickMerges(c.segments, c.adding), c.merged) << c.what;
}

}  // namespace
