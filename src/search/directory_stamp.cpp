/*
 * Takes and checks stamps of an open directory: its device, inode, change time and modification
 * time in nanoseconds. Stamps are accepted only for a directory on a file system that
 * keepsFineTimes names. take sorts each attempt into stamped, too recent or untrusted.
 * stampDirectory keeps only a stamped result, stampSettledDirectory polls take until the times
 * fall behind the coarse clock, and carriesStamp later compares a fresh stat with the stamp.
 */
#include "search/directory_stamp.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

namespace search {

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Local file systems that keep nanosecond times from this host's clock.
bool keepsFineTimes(int directory) {
  struct statfs fs;
  // A failed fstatfs counts as an unknown file system, so the directory is untrusted.
  if (::fstatfs(directory, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

DirectoryStamp stampOf(const struct stat& st) {
  return DirectoryStamp{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino), nanoseconds(st.st_ctim),
                        nanoseconds(st.st_mtim)};
}

}  // namespace

std::int64_t coarseNow() {
  struct timespec now;
  // On a failed read this returns 0, so stampDirectory given that reading finds every time from
  // zero on too recent and stamps nothing.
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return 0;
  return nanoseconds(now);
}

namespace {

enum class Taken { kStamped, kTooRecent, kUntrusted };

// The directory's stamp, or why there is none: changed no earlier than
// coarseNowNs, or a directory whose times are not trusted at all.
Taken take(int directory, std::int64_t coarseNowNs, DirectoryStamp& stamp) {
  struct stat st;
  if (directory < 0 || ::fstat(directory, &st) != 0 || !S_ISDIR(st.st_mode) ||
      !keepsFineTimes(directory))
    return Taken::kUntrusted;
  stamp = stampOf(st);
  // The test is >= rather than >: a change at exactly the reading may share its tick with a later
  // change.
  if (stamp.changedNs >= coarseNowNs || stamp.modifiedNs >= coarseNowNs) return Taken::kTooRecent;
  return Taken::kStamped;
}

}  // namespace

std::optional<DirectoryStamp> stampDirectory(int directory, std::int64_t coarseNowNs) {
  DirectoryStamp stamp;
  if (take(directory, coarseNowNs, stamp) != Taken::kStamped) return std::nullopt;
  return stamp;
}

std::optional<DirectoryStamp> stampSettledDirectory(int directory, int maxWaitMillis) {
  std::int64_t deadline = coarseNow() + std::int64_t{maxWaitMillis} * 1000000;
  for (;;) {
    std::int64_t now = coarseNow();
    DirectoryStamp stamp;
    switch (take(directory, now, stamp)) {
      case Taken::kStamped:
        return stamp;
      case Taken::kUntrusted:
        return std::nullopt;
      case Taken::kTooRecent:
        // The directory is polled every 500 microseconds until its times fall behind the clock or
        // the deadline passes; an untrusted directory returns at once.
        if (now >= deadline) return std::nullopt;
        ::usleep(500);
        break;
    }
  }
}

bool carriesStamp(int directory, const DirectoryStamp& stamp) {
  struct stat st;
  // Only the four stamp fields are compared; the file system and the directory type are not
  // checked again.
  return directory >= 0 && ::fstat(directory, &st) == 0 && stampOf(st) == stamp;
}

}  // namespace search
