#include "search/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "search/directory_stamp.h"
#include "tables/table_scan.h"

namespace search {

namespace {

std::string_view rightTrimmed(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

}  // namespace

ListStamp listStampOf(const struct stat& st) {
  auto nanoseconds = [](const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
  };
  return ListStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
                   static_cast<std::uint64_t>(st.st_ino), nanoseconds(st.st_ctim)};
}

bool stampAt(int directory, const std::string& name, ListStamp& stamp) {
  struct stat st;
  if ((directory < 0 && directory != AT_FDCWD) || ::fstatat(directory, name.c_str(), &st, 0) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  stamp = listStampOf(st);
  return true;
}

bool stampSettledAt(int directory, const std::string& name, ListStamp& stamp) {
  // A change time further ahead than this is another host's clock: no wait
  // here brings it into the past.
  constexpr std::int64_t kForeignClockNs = 1000000000;
  constexpr std::int64_t kMaxWaitNs = 50000000;
  std::int64_t deadline = coarseNow() + kMaxWaitNs;
  for (;;) {
    std::int64_t now = coarseNow();
    if (!stampAt(directory, name, stamp)) return false;
    if (stamp.changedNs < now) return true;
    if (now >= deadline || stamp.changedNs - now > kForeignClockNs) {
      stamp.changedNs = kUnsettled;
      return true;
    }
    ::usleep(500);
  }
}

bool readFileList(const std::string& hostPath, const std::function<void(const ListStamp&)>& begin,
                  const std::function<void(const Record&)>& take, std::string& why, bool& begun) {
  begun = false;
  // A list that is not there now is left to the scan to say so.
  ListStamp stamp;
  if (!stampSettledAt(AT_FDCWD, hostPath, stamp)) stamp.changedNs = kUnsettled;
  try {
    TableScan scan(hostPath);
    const char* names[4] = {kFileNameField, kPathField, kSizeField, kDateField};
    int fields[4];
    for (int i = 0; i < 4; ++i) {
      fields[i] = scan.field(names[i]);
      if (fields[i] < 0) {
        why = std::string("Unrecognized Field Name: ") + names[i];
        return false;
      }
    }
    // Stamped before the scan reads a byte: a write after this moves the
    // change time away from the stamp, so what is read can be newer than
    // the stamp says, never older.
    begin(stamp);
    begun = true;
    Record record;
    record.nameWidth = scan.fields()[static_cast<size_t>(fields[0])].length;
    record.pathWidth = scan.fields()[static_cast<size_t>(fields[1])].length;
    while (scan.next()) {
      record.number = scan.recordNumber();
      record.name = rightTrimmed(scan.bytes(fields[0]));
      record.path = rightTrimmed(scan.bytes(fields[1]));
      record.size = rightTrimmed(scan.bytes(fields[2]));
      record.date = rightTrimmed(scan.bytes(fields[3]));
      take(record);
    }
    return true;
  } catch (const DatabaseError& error) {
    why = error.reason().empty() ? error.text() : error.reason();
    if (int system = error.cause().systemError; system != 0)
      why += std::string(": ") + std::strerror(system);
    return false;
  }
}

}  // namespace search
