#pragma once
// The batch check's part in keeping the search index (src/search) current.

#include <memory>
#include <string>

#include "app/check_output.h"

namespace search {
class PreparedList;
}

// The search index's part for a file list about to be written (a name such
// as "CD000042.DBF"), to be filled as it is written (indexDisc); null when
// DISKINFO has no place on this host.
std::unique_ptr<search::PreparedList> prepareSearchIndexEntry(const std::string& fileListName);

// Adds the file lists new since the last update (the one just written,
// taken as prepared when it is) to the search index. A failure is a warning
// line in the run's output, never the drive's failure: the searches read
// lists the index lacks in full.
void addToSearchIndex(CheckOutput& output, search::PreparedList* prepared = nullptr);
