#pragma once
// The catalogue as cdindex-find reads it: the file lists in DISKINFO, the
// changer slots that last held each disc, and the search of one file list,
// through its FILENAME index where that helps and by a scan otherwise.
// Every table is opened read-only and never locked.

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/disc_details.h"
#include "find/name_match.h"
#include "search/file_list.h"

namespace search {
class Index;
}
namespace lists {
struct Entry;
struct Folder;
}  // namespace lists

namespace find {

// One disc of the catalogue: thousands are listed for every search, so
// what only a few will show (the details) is held apart.
struct Disc {
  std::string table;               // "CD000042.DBF", code page 437
  std::vector<std::string> slots;  // "E:" for a drive, "E:3" for disc 3 of a changer
  // From the disc details, when the disc has a record there; else null.
  std::shared_ptr<const DiscDetails> details;
  // The file list's stamp (size, times, inode) when it was listed: a search
  // that follows the listing trusts it to tell whether the search index
  // still covers the list, and stats nothing again.
  bool stamped = false;
  search::ListStamp listStamp;
  // Where the search index's listing named the list, when the discs were
  // listed from it (SIZE_MAX otherwise): the index finds the list's entry
  // there at once.
  std::size_t listedAt = SIZE_MAX;

  // "CD000042": the table's name without ".DBF".
  std::string_view name() const {
    assert(table.size() >= 4);
    return std::string_view(table).substr(0, table.size() - 4);
  }
  // From the details (code page 437; the note's lines end with CR LF);
  // empty without them.
  const std::string& label() const;
  const std::string& note() const;
};

// One record of a file list, or one folder of its folders table.
// name, path, size and date are the suite's columns as stored (code page
// 437, without the field's blanks): a name or path that fills its field to
// the last character may have been cut by the batch check. The whole
// values are what a user is shown and what a query matches.
struct FileEntry {
  long record = 0;
  std::string name, path, size, date;
  bool nameCut = false;
  bool pathCut = false;
  bool folder = false;  // a folder of the disc, not a file
  // UTF-8. wholePath is the folder's path, "/" first and last ("/" the
  // root). Without whole values (wholeKnown false: an older list) they hold
  // the stored name read back and the stored path with "/" for "\".
  std::string wholeName, wholePath;
  std::optional<std::uint64_t> bytes;    // none when unknown ("********")
  std::optional<std::int64_t> modified;  // seconds since 1970 UTC; none when unknown
  bool wholeKnown = false;
};

// A one-line message on standard error, with the program's name.
void warn(const std::string& text);
// The name warn begins its lines with; each tool's main sets its own
// ("cdindex-find" until one does). Set before any other thread starts.
void setProgramName(const char* name);

// Makes the program's table context quiet: a table's failure is told by
// the warning that names it, with the engine's words the error carries.
// Called once, before any other thread starts.
void prepareTableContext();

// The file lists of DISKINFO ("CD*.DBF"), by name, each stamped. A list a
// batch check is still writing has a temporary name and is not among them.
// One pass over the directory and one stat per list: entries named as file
// lists that are not regular files (FIFOs, devices, directories, links to
// those, link loops) are never opened, so never listed; with irregular,
// each gets a warning there, in name order. With an open search index
// whose stamp the directory still carries, the lists it names are stat'ed
// without reading the directory.
std::vector<Disc> listDiscs(std::vector<std::string>* irregular = nullptr,
                            const search::Index* index = nullptr);

// Fills the discs' slots from the changer table. A changer table that
// cannot be read gives a warning; the slots then stay empty.
void readSlots(std::vector<Disc>& discs);

// A character field's stored bytes (its padding on the right may be left
// out) and the field's width.
struct StoredField {
  std::string_view bytes;
  size_t width = 0;
};

// Adds the record to hits when the query matches it, from its fields as
// stored. The one rule for what a record is, whether it comes from the
// table or from the search index.
void takeRecord(const Query& query, long record, StoredField name, StoredField path,
                std::string_view size, std::string_view date, std::vector<FileEntry>& hits);
// takeRecord's two steps: whether the query matches the record, and the
// record as a hit.
bool recordMatches(const Query& query, StoredField name, StoredField path, std::string_view size);
FileEntry hitOf(long record, StoredField name, StoredField path, std::string_view size,
                std::string_view date);
// A record of a list read whole, or a folder of its folders table: whether
// the query matches it, and it as a hit.
bool entryMatches(const Query& query, const lists::Entry& entry);
// The same for a record of the search index.
bool recordMatches(const Query& query, const search::Record& record);
FileEntry hitOf(const search::Record& record);
bool folderMatches(const Query& query, const lists::Folder& folder);
FileEntry hitOf(const lists::Entry& entry);
FileEntry hitOf(const lists::Folder& folder);
// Fills an older list's hit's whole values from its stored ones: the name
// read back, the path with "/" for "\\", the size when it is a number.
void fillReadBack(FileEntry& entry);
// Fills the discs' labels and totals from the disc details. A details table
// that cannot be read gives a warning; the discs then show none.
void readDetails(std::vector<Disc>& discs);

// Keeps only the discs that wanted names: a file-list name with or without
// ".DBF" (CD000042), or a label; letters in either case. wanted is code
// page 437. False when no disc is left.
bool selectDiscs(std::vector<Disc>& discs, const std::string& wanted);

enum class SearchOutcome { Indexed, Scanned, Skipped };

// The records and then the folders of one file list that match the query,
// each in the order of the walk that wrote them. With useIndex, a query
// with a fixed beginning seeks through the FILENAME tag of an older list
// (without whole names); such a list without a usable index is then read
// by scan with a warning. A list that cannot be read is skipped with a warning.
// Nothing that is not a regular file is opened: an index that is not is a
// list without a usable index, a table that is not is skipped.
SearchOutcome searchFileList(const Disc& disc, const Query& query, bool useIndex,
                             std::vector<FileEntry>& hits);

}  // namespace find
