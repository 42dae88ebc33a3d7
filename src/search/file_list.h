#pragma once
// A file list's entries as the search index takes them: its folders (from
// its folders table, when that belongs to the list), then every record that
// is not deleted, in record order, each with its whole values and the
// suite's four fields as stored (without the blanks that pad them on the
// right). They are read by lists::readWholeList (the tables layer's scan),
// which checks the list's header as the table engine's open does: a list
// the engine refuses is refused here too, with the engine's words, and the
// index then leaves it to be read by the search itself.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace search {

// One entry of a list: a file (a record of the list) or a folder (a record
// of its folders table).
struct Record {
  std::uint32_t number = 0;  // from 1, in the list, or in the folders table for a folder
  bool folder = false;
  // The suite's four fields as stored (code page 437); empty for a folder.
  std::string_view name, path, size, date;
  // The widths of the FILENAME and PATH fields: a value as wide may have
  // been cut.
  std::uint32_t nameWidth = 0, pathWidth = 0;
  // Whole, UTF-8: the entry's name, and the path of the folder holding it
  // ("/DOCS/"; a folder's parent's; "/" for the root itself, whose name is
  // empty). Not whole (an older list, a stale folders table): the stored
  // values read back (lists::Entry).
  std::string_view wholeName, wholePath;
  bool wholeNameKnown = false, wholePathKnown = false;
  std::optional<std::uint64_t> bytes;    // a folder's: all it holds
  std::optional<std::int64_t> modified;  // seconds since 1970 UTC
  std::uint32_t folderRecord = 0;        // a file's folder; 0 unknown
};

// Whether a record read from the index is wanted, asked before the suite's
// columns the writer's rule gives are made for it (BlockDecoder::each).
using RecordFilter = std::function<bool(const Record&)>;

// The identity of a file list as the index records it. Size and
// modification time alone can be put back after a rewrite in place (touch
// -d); the change time cannot, and any write moves it, while a list put in
// place by a rename has another inode.
struct ListStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::uint64_t inode = 0;
  std::int64_t changedNs = 0;
  bool operator==(const ListStamp&) const = default;
};

// The change time of a stamp taken while its file could still change
// within the same tick of the clock (stampSettledAt): no stat gives it, so
// the stamp never matches the file again.
inline constexpr std::int64_t kUnsettled = INT64_MIN;

// The stamp of a stat of the file.
ListStamp listStampOf(const struct stat& st);

// Calls begin with the stamp of the file opened (once its header is found
// sound and the four fields are there), then take for each live record.
// False (why says what) when the list cannot be read; begun tells whether
// begin was called.
bool readFileList(const std::string& hostPath, const std::function<void(const ListStamp&)>& begin,
                  const std::function<void(const Record&)>& take, std::string& why, bool& begun);

// The stamp of a file by its name in an open directory (AT_FDCWD: the
// working one); false when it is not a regular file.
bool stampAt(int directory, const std::string& name, ListStamp& stamp);

// As stampAt, for a stamp to be recorded: a later write must move the
// change time, which a write within the tick of the clock that gave the
// file its last change time may not do. Such a file is waited for (a few
// milliseconds at most); failing that, its stamp is marked kUnsettled.
bool stampSettledAt(int directory, const std::string& name, ListStamp& stamp);

}  // namespace search
