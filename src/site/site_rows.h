#pragma once
// The two ends of a search over a site that need no server: what narrows
// the candidates in SQL, and a published row as the file list's record it
// came from. The server only narrows: the query's own matcher (the one a
// search of a directory uses) decides every candidate, so no SQL pattern
// rule ever decides an answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "find/file_lists.h"
#include "find/name_match.h"

namespace site {

// The ILIKE patterns a whole name (or whole path and name) must match for
// the query to match it: the runs of ASCII characters of its literals (of
// shortestRun characters or more: three for the trigram indexes to
// answer), the longest first, at most a few. None when the query has
// nothing to narrow by.
std::vector<std::string> wholeNarrowingPatterns(const find::Query& query, size_t shortestRun = 3);

// A published row as the record of the file list: FILENAME and PATH back
// in code page 437, SIZE as the list stores it (the N 8 field's
// "********" from 100,000,000 bytes on, and for a size not known), DATE
// as "CCYYMMDD".
find::FileEntry storedEntry(long record, std::string_view dosName, std::string_view dosPath,
                            const std::optional<std::string>& bytes,
                            const std::optional<std::string>& date);

}  // namespace site
