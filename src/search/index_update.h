#pragma once
// Bringing the search index up to date with the file lists (search_index.h
// says what the index is). Updates are serialised by a lock on
// _SEARCH/LOCK. An update writes new segments under temporary names, syncs
// and renames them into place, then replaces the manifest the same way,
// and only then removes segments no longer named: a crash at any moment
// leaves the old manifest or the new one, each naming whole segments.
//
// The update in its parts: the index as it finds it and the lists compared
// with it (update_state.h), which segments to merge (merge_policy.h), the
// new segment written (update_work.h), the manifest (manifest.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "search/file_list.h"

namespace search {

struct UpdateReport {
  size_t added = 0;    // lists read into the index
  size_t dropped = 0;  // lists gone or rewritten since
  size_t merged = 0;   // segments merged into one
  size_t segments = 0;
  std::uint64_t records = 0;            // covered by the index now
  bool rebuilt = false;                 // the old index was missing or damaged
  std::vector<std::string> notIndexed;  // "NAME: why", left to the searches
  // A line for the user when there is something to say of the whole index
  // (it was of another version, and rebuilt); empty otherwise.
  std::string notice;
};

// A new file list's segment, built from its records while the list is
// written (the batch check), so that adding the list to the index after
// costs little more than renaming a file. It is a segment of one disc
// under a temporary name in the index's directory; updateIndex adopts it
// when the list is still as it was sealed, and otherwise reads the list as
// it would have. Nothing here throws: a failure leaves the prepared list
// unusable, and the list is then read from its table.
class PreparedList {
 public:
  // files must outlive the prepared list.
  PreparedList(const std::string& listDirectory, const std::string& listName,
               platform::FileSystem& files = platform::hostFileSystem());
  ~PreparedList();
  PreparedList(const PreparedList&) = delete;
  PreparedList& operator=(const PreparedList&) = delete;

  // The list's records in record order, as its table will hold them.
  void add(const Record& record);
  // Once the list is whole and in place: the segment ends and is synced,
  // stamped with the list as it is now. False when it is unusable.
  bool seal();

  // For the update that adopts it (prepared_list.h).
  struct State;
  State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

struct UpdateOptions {
  // How long to wait for another update.
  int lockWaitMillis = 0;
  // A sealed prepared list, taken as it is when its list is unchanged.
  PreparedList* prepared = nullptr;
  // Every file operation goes through it.
  platform::FileSystem* files = &platform::hostFileSystem();
};

// Brings the index of the file-list directory (a host path) up to date with
// the lists in it: lists added, removed or rewritten since. False with why
// when nothing could be written (the old index then stands); throws
// nothing.
bool updateIndex(const std::string& listDirectory, const UpdateOptions& options,
                 UpdateReport& report, std::string& why);

inline bool updateIndex(const std::string& listDirectory, int lockWaitMillis, UpdateReport& report,
                        std::string& why, PreparedList* prepared = nullptr) {
  UpdateOptions options;
  options.lockWaitMillis = lockWaitMillis;
  options.prepared = prepared;
  return updateIndex(listDirectory, options, report, why);
}

}  // namespace search
