#pragma once
// The catalogue as the browser view sees it: every file list of DISKINFO
// held in memory in a compact form, with each disc's changer slots and
// totals. A snapshot never changes once made; the source makes a new one
// when a batch check has added, rewritten or removed a file list or changed
// the changer table, reusing the discs that did not change.
//
// This file and catalogue_source.cpp are the browser view's only door to
// the tables: they read them through the find library, read-only and
// without locks, so a batch check may write while the view serves.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "find/file_lists.h"

namespace web {

// One record of a file list, in 28 bytes. Texts live in the disc's blob.
struct FileRow {
  std::uint32_t dir = 0;     // into DiscFiles::dirs
  std::uint32_t nameAt = 0;  // into DiscFiles::names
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
struct DiscFiles {
  std::string table;  // "CD000042.DBF", code page 437
  std::string name;   // "CD000042"
  // The names in record order, code page 437, each ended by a zero byte
  // (letters are folded as they are compared).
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
  // Which names hold each three letters (folded as the search index folds
  // them: coarser than any case rule, so a match always holds its
  // literals' trigrams): the distinct trigram codes in order, where each
  // one's rows begin in the rows, and the rows themselves in record order,
  // in two bytes each for a list of up to 65,536 files (gramRows16), else
  // in four (gramRows). Narrows a search before names are compared.
  std::vector<std::uint32_t> gramKeys, gramStart, gramRows;
  std::vector<std::uint16_t> gramRows16;
  bool smallRows() const { return files.size() <= 65536; }
  std::vector<std::uint32_t> shortRows;  // names of fewer than three characters
  // When the file list was last written (seconds since 1970), and the
  // stamp that tells a rewritten list from the one read.
  std::int64_t modified = 0;
  std::int64_t stampSize = -1, stampTime = -1, stampChanged = -1;
  std::uint64_t stampInode = 0;

  std::string_view nameOf(const FileRow& row) const {
    return std::string_view(names).substr(row.nameAt, row.nameLength);
  }
  std::string_view dateOf(const FileRow& row) const { return {row.date, row.dateLength}; }
  // The size as stored when it is not a number.
  std::string oddSize(std::uint32_t file) const;
};

// What the disc-details table says of a disc, where it is known.
struct DiscDetails {
  std::optional<std::string> label, note;  // UTF-8
};

struct DiscTotals {
  long files = 0, directories = 0;
  std::uint64_t bytes = 0;
  long unknownSizes = 0;
  long cutPaths = 0;  // directories below a cut not counted: the count is a floor
};

struct DiscView {
  std::shared_ptr<const DiscFiles> files;
  std::vector<std::string> slots;  // "E:3", code page 437
  DiscDetails details;
  // From the disc details when they have them (counted on the disc itself,
  // sizes too large for the file list included), else from the file list.
  web::DiscTotals totals;
};

struct DuplicateList;  // queries.h

struct Catalogue {
  std::vector<DiscView> discs;  // by file-list name
  long files = 0;
  const DiscView* disc(std::string_view name) const;

  // Worked out on first use, once per snapshot.
  mutable std::once_flag duplicatesOnce;
  mutable std::shared_ptr<const DuplicateList> duplicates;
};

class CatalogueSource {
 public:
  // Reads the catalogue of the working directory; throws nothing. The
  // table context is made read-only and quiet.
  CatalogueSource();
  // The newest snapshot, made again first when the tables changed since.
  // Never waits for another caller's reading: that caller's work is shown
  // once it is done.
  std::shared_ptr<const Catalogue> current();

  // How long a snapshot is trusted before every file list is looked at
  // again (the DISKINFO directory and the changer table are looked at on
  // every call).
  std::chrono::milliseconds recheck{2000};

 private:
  // Of DISKINFO, the changer table, the disc details and their notes:
  // each one's mtime, ctime and inode.
  struct Stamps {
    std::array<std::int64_t, 12> values{};
    bool operator==(const Stamps&) const = default;
  };
  Stamps stamps() const;
  std::shared_ptr<const Catalogue> read(const Catalogue* before);

  std::mutex readMutex_;      // one reader of the tables at a time
  std::mutex snapshotMutex_;  // guards the fields below
  std::shared_ptr<const Catalogue> snapshot_;
  Stamps stamps_;
  std::chrono::steady_clock::time_point checked_;
};

}  // namespace web
