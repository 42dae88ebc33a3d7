#pragma once
// The search index over every file list of the catalogue, kept in
// DISKINFO/_SEARCH/: segments (segment.h), each holding some lists whole,
// and the manifest INDEX naming the segments in use and, for each list it
// covers, the list's name, size and modification time and where its
// records are. The file lists stay the truth: the index only answers for a
// list whose name, size and time are still those it recorded, and it can
// always be rebuilt from them.
//
// Updates are serialised by a lock on _SEARCH/LOCK. An update writes new
// segments under temporary names, syncs and renames them into place, then
// replaces the manifest the same way, and only then removes segments no
// longer named: a crash at any moment leaves the old manifest or the new
// one, each naming whole segments. Readers take no lock; one that finds a
// segment gone (removed by an update meanwhile) reads the manifest again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/file_list.h"
#include "search/segment.h"
#include "search/trigrams.h"

namespace search {

inline constexpr const char* kIndexDirectory = "_SEARCH";

struct UpdateReport {
  size_t added = 0;    // lists read into the index
  size_t dropped = 0;  // lists gone or rewritten since
  size_t merged = 0;   // segments merged into one
  size_t segments = 0;
  std::uint64_t records = 0;            // covered by the index now
  bool rebuilt = false;                 // the old index was missing or damaged
  std::vector<std::string> notIndexed;  // "NAME: why", left to the searches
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
  PreparedList(const std::string& listDirectory, const std::string& listName);
  ~PreparedList();
  PreparedList(const PreparedList&) = delete;
  PreparedList& operator=(const PreparedList&) = delete;

  // The list's records in record order, as its table will hold them.
  void add(const Record& record);
  // Once the list is whole and in place: the segment ends and is synced,
  // stamped with the list as it is now. False when it is unusable.
  bool seal();

 private:
  friend bool updateIndex(const std::string&, int, UpdateReport&, std::string&, PreparedList*);
  struct State;
  std::unique_ptr<State> state_;
};

// Brings the index of the file-list directory (a host path) up to date with
// the lists in it: lists added, removed or rewritten since. Waits up to
// lockWaitMillis for another update. False with why when nothing could be
// written (the old index then stands); throws nothing. A sealed prepared
// list whose list is unchanged is taken as it is.
bool updateIndex(const std::string& listDirectory, int lockWaitMillis, UpdateReport& report,
                 std::string& why, PreparedList* prepared = nullptr);

// True when name is the name of a file list ("CD*.DBF", any case).
bool isFileListName(std::string_view name);

class Index {
 public:
  struct Place {
    size_t segment = 0, disc = 0;
    size_t listed = 0;  // the list's place among those the index covers
  };

  Index();
  ~Index();
  // False with why when there is no index or it is damaged.
  bool open(const std::string& listDirectory, std::string& why);
  // The last open failed because there is no index at all (not a damaged one).
  bool absent() const;
  // Where the index holds the list of that name as the file is now; empty
  // when it does not cover it (never indexed, rewritten or gone). With now,
  // the list's stamp as the caller just took it; else the file is asked.
  // listedAt: where unchangedListing() named it, when known (checked).
  std::optional<Place> covering(const std::string& listName, const ListStamp* now = nullptr,
                                size_t listedAt = kUnlisted) const;
  static constexpr size_t kUnlisted = SIZE_MAX;
  size_t coveredLists() const;
  // The names of the lists the index covers, in name order, when the list
  // directory is as the index last saw it holding exactly those
  // (directory_stamp.h): no other file list can be there then, though each
  // named one may have been rewritten or removed since. None otherwise.
  // The names are the index's own, valid until it is opened again.
  std::optional<std::vector<const std::string*>> unchangedListing() const;
  // The list directory the index was opened for, open (or -1).
  int listDirectory() const;

  // The trigrams every candidate must hold, for the reads that follow.
  void narrow(std::vector<Trigram> trigrams);
  // The list's records in the blocks that may match, in record order.
  // Throws Damaged.
  void read(const Place& place, const std::function<void(const Record&)>& take);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace search
