#pragma once
// One file list read whole into a compact form, for the questions that
// need every record of one disc: its folders with their totals, its whole
// listing, its totals when the disc details have none. Read when a request
// needs it and kept a while in a small cache bounded by bytes (ListCache),
// so that paging through a folder does not read the list each time; never
// held for every disc at once. Searches read the search index instead.
//
// This file and list_rows.cpp are, with the find library's reader, the
// browser view's only door to the tables: read-only and without locks, so
// a batch check may write while the view serves.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "find/file_lists.h"
#include "search/file_list.h"

namespace web {

// One record of a file list, in 28 bytes. Texts live in the list's blob.
struct FileRow {
  std::uint32_t dir = 0;     // into ListRows::dirs
  std::uint32_t nameAt = 0;  // into ListRows::names
  std::uint16_t nameLength = 0;
  std::uint8_t dateLength = 0;
  bool sizeKnown : 1 = false;  // false: the stored size is not a number ("********")
  bool nameCut : 1 = false;    // the name fills its field: it may have been cut
  char date[8] = {};
  std::uint32_t sizeLow = 0, sizeHigh = 0;  // halves: no padding for an 8-byte alignment

  std::uint64_t size() const { return std::uint64_t{sizeHigh} << 32 | sizeLow; }
  void setSize(std::uint64_t bytes) {
    sizeLow = static_cast<std::uint32_t>(bytes);
    sizeHigh = static_cast<std::uint32_t>(bytes >> 32);
  }
};

// Everything one file list holds, as read at one moment.
struct ListRows {
  // The names in record order, code page 437, each ended by a zero byte.
  std::string names;
  std::vector<FileRow> files;
  std::vector<std::string> dirs;  // "\DOCS\", code page 437, first seen first
  // Per directory: the path fills its field, so it may have been cut (it
  // may then end inside a name: "\DOCS\LONGNA").
  std::vector<bool> dirCut;
  std::vector<std::pair<std::uint32_t, std::string>> oddSizes;  // file, size as stored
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
  std::string_view dateOf(const FileRow& row) const { return {row.date, row.dateLength}; }
  // The size as stored when it is not a number.
  std::string oddSize(std::uint32_t file) const;
  // About what it holds in memory.
  size_t bytesHeld() const;
};

// Reads the disc's list whole; one that cannot be read comes back with
// readable false (and the warning cdindex-find gives for it). Nothing is
// shared between lists: safe from several threads at once.
std::shared_ptr<const ListRows> readListRows(const find::Disc& disc);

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
