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

}  // namespace search
