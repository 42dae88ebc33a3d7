#pragma once
// Searching the whole catalogue through the search index (src/search):
// each file list the index covers as it is now is answered from the index,
// every other list is read itself (searchFileList), so the answer is always
// that of reading every list. A missing, stale or damaged index is one
// warning on standard error, never an error. cdindex-find and the browser
// view share this path.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "find/file_lists.h"
#include "find/name_match.h"
#include "search/trigrams.h"

namespace search {
class Index;
}

namespace find {

// The search index as one run reads it: opened once, at its first use,
// and shared by the listing of the discs (listDiscs) and every search of
// the run. A missing or damaged index is one warning, given when a search
// first needs the index.
class CatalogueIndex {
 public:
  // With use false, no search index is read (--no-index).
  explicit CatalogueIndex(bool use);
  ~CatalogueIndex();
  CatalogueIndex(const CatalogueIndex&) = delete;
  CatalogueIndex& operator=(const CatalogueIndex&) = delete;

  // The open index; null when it is not used, missing or damaged.
  search::Index* get();
  // False for --no-index: then no index is read, the lists' own neither.
  bool used() const { return use_; }
  // The warning why there is none, once, when there is none.
  void warnIfNone();
  // The index failed a read (why): the rest of the run reads the lists.
  void drop(const std::string& why);
  // Narrows the open index to the candidates holding every trigram, unless
  // it already is.
  void narrow(const std::vector<search::Trigram>& trigrams);

 private:
  bool use_;
  bool opened_ = false;
  bool warned_ = false;
  std::unique_ptr<search::Index> index_;
  std::string warning_;
  std::optional<std::vector<search::Trigram>> narrowed_;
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
  // The warning for lists the index did not cover, once, after a search.
  void finish();

 private:
  std::unique_ptr<CatalogueIndex> owned_;
  CatalogueIndex& index_;
  bool trustListing_;
  std::set<std::string> uncovered_;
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
