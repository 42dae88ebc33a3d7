#pragma once
// The three things cdindex-find does over every file list: list the files
// a query finds, group the files that are on two or more discs, and total
// each disc.

#include <set>
#include <string>
#include <vector>

#include "find/catalogue_search.h"
#include "find/file_lists.h"
#include "find/output.h"

namespace find {

struct SearchResult {
  long found = 0;           // files, groups or discs shown
  bool incomplete = false;  // a file list was skipped
};

SearchResult listFiles(const std::vector<Disc>& discs, const Query& query, CatalogueIndex& index,
                       Printer& printer, bool countOnly);
// The same name (letters in either case when the query ignores case) and
// size on two or more discs. Sizes stored as "********" are unknown and
// never make a pair.
SearchResult listDuplicates(const std::vector<Disc>& discs, const Query& query,
                            CatalogueIndex& index, Printer& printer, bool countOnly);
// A disc's totals counted from its records, for a disc without details:
// its files, their sizes, and the directories on the way to them.
class SummaryCount {
 public:
  void add(const FileEntry& entry);
  DiscSummary totals() const;

 private:
  DiscSummary totals_;
  std::set<std::string> directories_;
};

// Per disc: from its details when it has them, else counted from its file
// list (through the search index, when it covers the list).
SearchResult summarise(const std::vector<Disc>& discs, CatalogueIndex& index, Printer& printer);

}  // namespace find
