#pragma once
// The search index over every file list of the catalogue, kept in
// DISKINFO/_SEARCH/: segments (segment.h), each holding some lists whole,
// and the manifest INDEX naming the segments in use and, for each list it
// covers, the list's name, size and modification time and where its
// records are. The file lists stay the truth: the index only answers for a
// list whose name, size and time are still those it recorded, and it can
// always be rebuilt from them.
//
// This is the read side; index_update.h keeps the index up to date.
// Readers take no lock; one that finds a segment gone (removed by an
// update meanwhile) reads the manifest again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "search/file_format.h"
#include "search/file_list.h"
#include "search/index_update.h"
#include "search/postings.h"
#include "search/segment.h"
#include "search/trigrams.h"

namespace search {

inline constexpr const char* kIndexDirectory = "_SEARCH";

class Index {
 public:
  struct Place {
    size_t segment = 0, disc = 0;
    size_t listed = 0;  // the list's place among those the index covers
  };

  // files must outlive the index.
  explicit Index(platform::FileSystem& files = platform::hostFileSystem());
  ~Index();
  // False with why when there is no index, it is damaged or of another
  // version.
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

  // The same reads for several threads at once: an open index is not
  // changed by them, and each query keeps its own candidates.
  size_t segmentCount() const;
  // The blocks of a segment that may hold every trigram (null for none).
  // Throws Damaged.
  Blocks candidates(size_t segment, const std::vector<Trigram>& trigrams) const;
  // The list's records in the wanted blocks (all when null), in record
  // order; with keep, only the records it keeps, each seen by it before
  // the suite's columns the rule makes are made (Segment::readList).
  // Throws Damaged.
  void read(const Place& place, const roaring_bitmap_t* wanted,
            const std::function<void(const Record&)>& take, const RecordFilter& keep = {}) const;
  // The list's files of a known size, lightly (Segment::scanFiles): the
  // block (of the place's segment), number, size and whole name of each.
  // Throws Damaged.
  void scanFiles(const Place& place, const Segment::FileScan& take) const;
  // The list's records in the given blocks (of its segment), files only
  // when only takes their number. Throws Damaged.
  void readFiles(const Place& place, const roaring_bitmap_t* blocks,
                 const std::function<bool(std::uint32_t number)>& only,
                 const std::function<void(const Record&)>& take) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace search
