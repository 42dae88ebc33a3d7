#pragma once
// The index as an update finds it, and the file lists compared with it:
// the manifest and its segments (a damaged one dropped, its lists read
// again), the lists in the directory now, the lines kept and the lists to
// add. What the update then merges and writes is merge_policy.h's and
// update_work.h's.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/index_update.h"
#include "search/manifest.h"
#include "search/segment.h"

namespace search {

// The file lists in the directory, by name, as they are now.
using Listing = std::map<std::string, ListStamp>;

struct IndexState {
  Manifest manifest;
  // One per segment the manifest names; null when it cannot be used.
  std::vector<std::unique_ptr<Segment>> segments;
  // Lines whose list is unchanged and whose segment agrees.
  std::vector<ManifestList> kept;
  // Lists to read from their tables, in name order.
  std::vector<std::string> toAdd;
  // Records of the kept lines, per segment.
  std::vector<std::uint64_t> live;
};

// Reads the manifest and opens its segments; what is missing, damaged or
// of another version is dropped and said in the report (rebuilt, notice).
void loadIndex(platform::FileSystem& files, const std::string& indexDirectory, IndexState& state,
               UpdateReport& report);

// False with why when the directory cannot be read.
bool listFileLists(platform::FileSystem& files, const std::string& listDirectory, Listing& lists,
                   std::string& why);

// A sealed prepared list still as it was sealed joins as a segment of its
// own under the next segment name (added to written); the comparison then
// treats it as any. True when it was taken.
bool adoptPrepared(platform::FileSystem& files, const std::string& indexDirectory,
                   PreparedList& prepared, const Listing& lists, IndexState& state,
                   std::vector<std::string>& written, UpdateReport& report);

// Sets kept, toAdd and live; lines of lists gone or changed are dropped.
void compareWithLists(const Listing& lists, IndexState& state, UpdateReport& report);

}  // namespace search
