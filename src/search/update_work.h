#pragma once
// The update's one new segment: the lists of the segments it merges, read
// from them, and the lists it adds, read from their tables, all in name
// order. Written under a temporary name, synced and renamed into place; no
// manifest names it yet.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/index_update.h"
#include "search/manifest.h"
#include "search/update_state.h"

namespace search {

struct NewSegment {
  ManifestSegment named;
  std::vector<ManifestList> discs;  // in name order, each naming segment 0
};

// merge: one flag per segment of state (merge_policy.h). The file's path
// is added to written once its records are in (before, an unfinished file
// removes itself). Lists that cannot be read at
// all are left out (report.notIndexed); throws WriteFailed (one that fails
// once begun, a failed write) or Damaged (a merged segment).
NewSegment writeNewSegment(platform::FileSystem& files, const std::string& listDirectory,
                           const std::string& indexDirectory, std::uint32_t id,
                           const IndexState& state, const std::vector<bool>& merge,
                           std::vector<std::string>& written, UpdateReport& report);

}  // namespace search
