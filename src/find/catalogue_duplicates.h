#pragma once
// The files on two or more discs of the catalogue (the same name and size),
// worked out in one place for cdindex-find --duplicates and the browser
// view: the same answer for both.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "find/catalogue_search.h"
#include "find/duplicates.h"
#include "find/file_lists.h"
#include "find/name_match.h"

namespace find {

struct DuplicateReading {
  // A list to pass over (one an earlier reading found it could not read).
  std::function<bool(std::size_t disc)> passOver;
  // A list that could not be read (its warning given): passed over.
  std::function<void(std::size_t disc)> skipped;
};

// One file of a group: where it is, read whole only when it is shown.
struct DuplicateFile {
  std::uint32_t disc = 0;    // among the discs given
  std::uint32_t number = 0;  // its record in the list
  std::uint32_t block = 0;   // the search index's block holding it (a covered list's)
  std::int32_t read = -1;    // else its place among the files read already
};

// The groups, by key, each group's files by disc then record: a few bytes
// a file, the files' fields read when a page of groups is shown.
class DuplicateSet {
 public:
  size_t size() const { return groups_.size(); }
  // Groups first .. first + count - 1 (those there are), their files read
  // whole: from the search index's blocks that hold them (a damaged index:
  // from the list's table). Several threads may read pages at once.
  std::vector<DuplicateGroup<FileEntry>> page(size_t first, size_t count) const;

 private:
  friend class DuplicatePasses;
  std::vector<const Disc*> discs_;
  const search::Index* index_ = nullptr;  // the caller's, kept open as long as the set
  std::vector<std::optional<search::Index::Place>> places_;
  std::vector<std::vector<DuplicateFile>> groups_;
  std::vector<FileEntry> read_;
};

// The files the query finds whose key (wholeDuplicateKey: the whole name,
// folded as the query's case rule, and the size) a file of another disc
// shares. Files alone, and only of a known size. The discs and the index
// catalogue reads must outlive the set.
//
// For every file (Query::all, no filters), a list the search index covers
// is read lightly, on two threads, in two passes: the keys on two or more
// discs (bits of their hashes), then the files whose key's bit is set
// (with their keys); the hashes met on two discs are grouped by their keys.
// A list the index does not cover is read from its table each pass, its
// grouped files kept whole. Another query reads each list twice
// (groupDuplicates). A damaged index is dropped and every list read.
DuplicateSet findDuplicates(const std::vector<const Disc*>& discs, const Query& query,
                            CatalogueSearch& catalogue, const DuplicateReading& reading = {});

}  // namespace find
