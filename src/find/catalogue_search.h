#pragma once
// Searching the whole catalogue through the search index (src/search):
// each file list the index covers as it is now is answered from the index,
// every other list is read itself (searchFileList), so the answer is always
// that of reading every list. A missing, stale or damaged index is one
// warning on standard error, never an error. cdindex-find and the browser
// view share this path.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "find/file_lists.h"
#include "find/name_match.h"
#include "search/postings.h"
#include "search/search_index.h"
#include "search/trigrams.h"

namespace find {

// The catalogue's search index, opened; null with the warning to give
// when there is none or it cannot be used.
std::shared_ptr<const search::Index> openSearchIndex(std::string& warning);

// The search index as one run (or one request) reads it: opened once, at
// its first use, or handed over already open by a CatalogueReader, and
// shared by the listing of the discs (listDiscs) and every search of the
// run. A missing or damaged index is one warning, given when a search
// first needs the index. The open index is only read: several of these may
// share one, each on its own thread.
class CatalogueIndex {
 public:
  // With use false, no search index is read (--no-index).
  explicit CatalogueIndex(bool use);
  // An index already open (null when there is none; warning then says why,
  // or is empty to say nothing).
  CatalogueIndex(std::shared_ptr<const search::Index> index, std::string warning, bool use);
  ~CatalogueIndex();
  CatalogueIndex(const CatalogueIndex&) = delete;
  CatalogueIndex& operator=(const CatalogueIndex&) = delete;

  // The open index; null when it is not used, missing or damaged.
  const search::Index* get();
  // The same, shared: for a thread that may still read it after drop().
  std::shared_ptr<const search::Index> share() {
    get();
    return index_;
  }
  // False for --no-index: then no index is read, the lists' own neither.
  bool used() const { return use_; }
  // The warning why there is none, once, when there is none.
  void warnIfNone();
  // The index failed a read (why): the rest of the run reads the lists.
  void drop(const std::string& why);

 private:
  bool use_;
  bool opened_ = false;
  bool warned_ = false;
  std::shared_ptr<const search::Index> index_;
  std::string warning_;
};

class CatalogueSearch {
 public:
  // With useIndex false, no index is read, neither the search index nor a
  // list's own (--no-index): every list is read in full. With
  // trustListing, the discs' stamps (listDiscs, taken just before) tell
  // whether the index covers a list; else each list is asked again.
  explicit CatalogueSearch(bool useIndex, bool trustListing = true);
  // Through the run's index.
  explicit CatalogueSearch(CatalogueIndex& index, bool trustListing = true);
  ~CatalogueSearch();

  // As searchFileList (useTableIndex for its seek), answered from the
  // search index when it covers the list: then SearchOutcome::Indexed.
  SearchOutcome search(const Disc& disc, const Query& query, std::vector<FileEntry>& hits,
                       bool useTableIndex = true);
  // The same, each hit handed to take as it is found; once take returns
  // false, the rest of the list is passed over. With wanted, a hit read
  // from the search index that wanted declines (given how many hits of the
  // list come before it) is handed over empty but for its record number:
  // a caller that only counts it is spared copying its fields.
  using Take = std::function<bool(FileEntry& entry)>;
  using Wanted = std::function<bool(size_t before)>;
  SearchOutcome search(const Disc& disc, const Query& query, const Take& take,
                       bool useTableIndex = true, const Wanted& wanted = nullptr);
  // Where the search index holds the list as it is now; none when it is
  // not used or does not cover it (then counted for finish's warning).
  std::optional<search::Index::Place> place(const Disc& disc);
  // The open index place() answers from; null when none.
  const search::Index* index() { return index_.get(); }
  // The index failed a read (why): the rest of the run reads the lists.
  void dropIndex(const std::string& why);
  // The warning for lists the index did not cover, once, after a search.
  void finish();
  // How many lists the index did not cover so far.
  size_t uncovered() const { return uncovered_.size(); }

 private:
  std::unique_ptr<CatalogueIndex> owned_;
  CatalogueIndex& index_;
  bool trustListing_;
  std::set<std::string> uncovered_;
  // The query's candidate blocks in each segment, worked out as first
  // needed: this search's own, never the shared index's.
  std::vector<search::Trigram> trigrams_;
  std::vector<search::Blocks> candidates_;
  std::vector<bool> narrowed_;
};

// The hits of the lists the search index covers as they are now, read
// from it with no other effect: nothing said, nothing dropped. For a
// thread that reads ahead of a CatalogueSearch on the same index (the
// open index is only read), which then searches itself whatever this could
// not answer. Its own candidate blocks; one thread at a time.
class IndexedRead {
 public:
  // The query's candidate blocks in every segment of the index, worked out
  // once for every reader of one search; throws search::Damaged.
  using Narrowed = std::vector<search::Blocks>;
  static std::shared_ptr<const Narrowed> narrow(const search::Index& index, const Query& query);
  // index, query and narrowed (narrow's) must outlive this.
  IndexedRead(const search::Index& index, const Query& query, const Narrowed& narrowed);
  ~IndexedRead();
  // The list's hits as CatalogueSearch::search gives them; false, hits
  // empty, when the index does not cover the list as the disc's stamp (or
  // else a stat now) finds it, or a read finds damage.
  bool read(const Disc& disc, std::vector<FileEntry>& hits);

 private:
  const search::Index& index_;
  const Query& query_;
  const Narrowed& narrowed_;
};

// One page of the files a query finds over the catalogue, for the browser
// view: hits offset .. offset + limit - 1 in the order cdindex-find shows
// them, with the total. The discs may have been listed long before: each
// list's stamp is taken again.
struct CatalogueHit {
  const Disc* disc = nullptr;
  FileEntry entry;
};
struct CataloguePage {
  std::vector<CatalogueHit> hits;
  long total = 0;
  bool incomplete = false;  // a file list was skipped
};
CataloguePage searchCatalogue(const std::vector<Disc>& discs, const Query& query, size_t offset,
                              size_t limit, bool useIndex = true);

// Builds or brings the search index up to date (cdindex-find
// --update-index): a line on standard output saying what it holds, or a
// warning; false when the index could not be written.
bool updateSearchIndex();

}  // namespace find
