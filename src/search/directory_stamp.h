#pragma once
// What the file-list directory was when the index last saw every list in
// it. A search whose directory still carries the stamp stats the lists the
// index names instead of reading the directory: any entry added, removed or
// renamed there since would have changed the directory's change time.
//
// A change within the same tick of the clock that file times come from can
// leave the time as it was, so a directory is stamped only once its last
// change is older than a clock reading taken before the stamp: every later
// change then carries a later time. Only file systems of this host known
// to keep times in nanoseconds from this host's clock are stamped (not a
// network file system, whose times come from another clock, nor FAT's
// two-second times).

#include <cstdint>
#include <optional>

namespace search {

struct DirectoryStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t changedNs = 0, modifiedNs = 0;
  bool operator==(const DirectoryStamp&) const = default;
};

// The open directory's stamp, when it may be trusted: its file system is
// one named above and its last change is older than coarseNowNs, the
// coarse real-time clock read before this call (coarseNow()).
std::optional<DirectoryStamp> stampDirectory(int directory, std::int64_t coarseNowNs);

// As stampDirectory with the clock read just before, but a directory
// changed within the clock's current tick is waited for, up to
// maxWaitMillis, rather than left unstamped.
std::optional<DirectoryStamp> stampSettledDirectory(int directory, int maxWaitMillis);

// The clock file times come from, in ns since the epoch.
std::int64_t coarseNow();

// Whether the open directory still carries the stamp.
bool carriesStamp(int directory, const DirectoryStamp& stamp);

}  // namespace search
