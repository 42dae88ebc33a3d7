#pragma once
// The files on two or more discs of the catalogue (the same name and size),
// worked out in one place for cdindex-find --duplicates and the browser
// view: the same answer for both.

#include <cstddef>
#include <functional>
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

std::vector<DuplicateGroup<FileEntry>> findDuplicates(const std::vector<const Disc*>& discs,
                                                      const Query& query,
                                                      CatalogueSearch& catalogue,
                                                      const DuplicateReading& reading = {});

}  // namespace find
