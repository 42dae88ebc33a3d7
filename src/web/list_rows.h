#pragma once
// One file list read whole into a compact form, for the questions that
// need every record of one disc: its folders with their totals, its whole
// listing, its totals when the disc details have none. Read when a request
// needs it and kept a while in a small cache bounded by bytes (ListCache),
// so that paging through a folder does not read the list each time; never
// held for every disc at once. Searches read the search index instead.
//
// A list with its folders table gives the disc's folders as the walk found
// them, with their whole names and their totals (empty folders and folders
// of folders among them). A list without one (written before the folders
// existed, or changed since by another program) gives the folders its
// PATH values name, as stored: such a path may be cut at its field's
// width, and may then end inside a name ("\DOCS\LONGNA").
//
// This file and list_rows.cpp are, with the find library's reader, the
// browser view's only door to the tables: read-only and without locks, so
// a batch check may write while the view serves.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "find/file_lists.h"
#include "search/file_list.h"

namespace lists {
struct ListReading;
}

namespace web {

// An int64 in two halves: no padding for an 8-byte alignment.
struct SplitNumber {
  std::uint32_t low = 0, high = 0;
  std::uint64_t get() const { return std::uint64_t{high} << 32 | low; }
  void set(std::uint64_t value) {
    low = static_cast<std::uint32_t>(value);
    high = static_cast<std::uint32_t>(value >> 32);
  }
};

// One file of a list. Texts live in the list's blob.
struct FileRow {
  std::uint32_t folder = 0;  // into ListRows::folders
  std::uint32_t dir = 0;     // into ListRows::dirs: its PATH as stored
  std::uint32_t nameAt = 0;  // into ListRows::names: the name, then its FILENAME as stored
  std::uint16_t nameLength = 0;
  std::uint8_t storedLength = 0;
  std::uint8_t dateLength = 0;
  bool sizeKnown : 1 = false;      // false: no whole size, the stored one not a number
  bool nameCut : 1 = false;        // the name is only the stored one, which fills its field
  bool modifiedKnown : 1 = false;  // the time of the last write is known
  char date[8] = {};
  SplitNumber size, modified;
};

inline constexpr std::uint32_t kNoFolder = UINT32_MAX;

// One folder of a disc, the root first. Totals count what lies below it
// all the way down.
struct FolderRow {
  std::uint32_t parent = kNoFolder;  // kNoFolder for the root
  std::uint32_t firstChild = kNoFolder, nextSibling = kNoFolder;
  std::uint32_t nameAt = 0, nameLength = 0;  // into ListRows::names, UTF-8
  std::uint32_t unknownSizes = 0;            // files whose size is not known
  std::uint64_t files = 0, directories = 0, bytes = 0;
  std::int64_t modified = 0;
  bool modifiedKnown = false;
  bool partial = false;  // could not be read whole when the disc was indexed
  bool cut = false;      // a stored path cut at its field's width ends here
};

// Everything one file list holds, as read at one moment.
struct ListRows {
  // The names of the files and the folders in UTF-8, each file's followed
  // by its FILENAME as stored (code page 437).
  std::string names;
  std::vector<FileRow> files;  // in record order
  std::vector<FolderRow> folders;
  std::vector<std::string> dirs;  // the PATH values as stored, code page 437, first seen first
  std::vector<bool> dirCut;       // per PATH: it fills its field, so may have been cut
  std::vector<std::pair<std::uint32_t, std::string>> oddSizes;  // file, SIZE as stored
  // The folders, their names and totals are the folders table's; else
  // they are made from the stored paths and counted from the files.
  bool wholeFolders = false;
  bool wholeNames = false;  // the list holds whole names (NAME)
  // Totals: directories on the way to any file, the root not counted.
  long directories = 0;
  std::uint64_t bytes = 0;
  long unknownSizes = 0;
  long cutPaths = 0;  // files whose path may have been cut
  bool readable = true;
  search::ListStamp stamp;  // the list's as it was read

  std::string_view nameOf(const FileRow& row) const {
    return std::string_view(names).substr(row.nameAt, row.nameLength);
  }
  std::string_view storedNameOf(const FileRow& row) const {
    return std::string_view(names).substr(row.nameAt + row.nameLength, row.storedLength);
  }
  std::string_view nameOf(const FolderRow& folder) const {
    return std::string_view(names).substr(folder.nameAt, folder.nameLength);
  }
  std::string_view dateOf(const FileRow& row) const { return {row.date, row.dateLength}; }
  bool pathCut(const FileRow& row) const { return row.dir < dirCut.size() && dirCut[row.dir]; }
  // "/" for the root, "/DOCS/Émile/" below it.
  std::string pathOf(std::uint32_t folder) const;
  // The folder at a path as pathOf gives it; kNoFolder when there is none.
  std::uint32_t folderAt(std::string_view path) const;
  // SIZE as stored where it is not the file's size ("********").
  bool hasOddSize(std::uint32_t file) const;
  std::string oddSize(std::uint32_t file) const;
  // About what it holds in memory.
  size_t bytesHeld() const;
};

// Reads the disc's list whole; one that cannot be read comes back with
// readable false (and the warning cdindex-find gives for it). Nothing is
// shared between lists: safe from several threads at once.
std::shared_ptr<const ListRows> readListRows(const find::Disc& disc);

// A list read elsewhere than from its table (a site's database): read
// hands the reading its folders, root first, then its records, as
// lists::readWholeList does.
std::shared_ptr<const ListRows> listRowsFrom(
    const std::function<void(const lists::ListReading&)>& read);

// Whether the list can be read, without reading its records when its
// header already tells.
bool listReadable(const find::Disc& disc);

// The lists read lately, the least recently used given up first once
// their bytes pass the budget; a list is read again when its stamp
// changed. One lock guards the cache's own bookkeeping only: a list is
// read outside it.
class ListCache {
 public:
  explicit ListCache(size_t budget = size_t{16} << 20) : budget_(budget) {}
  std::shared_ptr<const ListRows> rows(const find::Disc& disc);
  // The bytes the lists kept hold.
  size_t held();

 private:
  struct Entry {
    std::string table;
    std::shared_ptr<const ListRows> rows;
  };
  size_t budget_;
  std::mutex mutex_;
  std::list<Entry> entries_;  // the most recently used first
  size_t held_ = 0;
};

// A string as a number when it is one (digits only, at most 19): a file's
// size as stored.
bool numericSize(std::string_view text);

}  // namespace web
