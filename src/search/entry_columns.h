#pragma once
// The suite's columns of a file as the batch check writes them, made from
// the file's whole values: what a segment need not store when the list
// holds exactly that (docs/search-index.md). Each is the column without
// the blanks that pad it on the right, as Record holds them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace search {

// FILENAME: the name as a DOS entry name, "." added when it has none, cut.
void suiteFileName(std::string& out, std::string_view wholeName);
// PATH: "\DOCS\MANUAL\" from "/DOCS/MANUAL/", each part as a DOS entry
// name, cut.
void suitePath(std::string& out, std::string_view wholePath);
// SIZE: right-aligned in its width, "********" when it does not fit or is
// unknown.
void suiteSize(std::string& out, std::optional<std::uint64_t> bytes);

// DATE is the day of the last write in the check's local time: a day or
// so from the day of MTIME in UTC. The difference in days (stored DATE less
// MTIME's UTC day) when DATE is a well-formed date "YYYYMMDD" of years 1 to
// 9999 and that difference -1, 0 or 1; none otherwise.
std::optional<int> dateOffset(std::string_view date, std::int64_t modified);
// DATE as a day from MTIME's UTC day and that offset.
void suiteDate(std::string& out, std::int64_t modified, int offset);

}  // namespace search
