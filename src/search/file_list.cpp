#include "search/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "lists/whole_list.h"
#include "search/directory_stamp.h"

namespace search {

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
    lists::ListReading reading;
    // Stamped before the scan reads a record: a write after this moves the
    // change time away from the stamp, so what is read can be newer than
    // the stamp says, never older.
    reading.begin = [&] {
      begin(stamp);
      begun = true;
    };
    Record record;
    std::string parentPath;
    reading.folder = [&](const lists::Folder& folder) {
      if (folder.record == 1) return;  // the disc itself, no entry of it
      record.number = folder.record;
      record.folder = true;
      record.wholeName = folder.name;
      parentPath.assign(folder.path, 0, folder.path.size() - folder.name.size() - 1);
      record.wholePath = parentPath;
      record.wholeNameKnown = record.wholePathKnown = true;
      record.bytes = folder.bytes;
      record.modified = folder.modified;
      record.folderRecord = folder.parent;
      take(record);
    };
    reading.entry = [&](const lists::Entry& entry) {
      record.number = entry.record;
      record.folder = false;
      record.name = entry.fileName;
      record.path = entry.path;
      record.size = entry.size;
      record.date = entry.date;
      record.nameWidth = entry.nameWidth;
      record.pathWidth = entry.pathWidth;
      record.wholeName = entry.name;
      record.wholePath = entry.folderPath;
      record.wholeNameKnown = entry.wholeName;
      record.wholePathKnown = entry.wholePath;
      record.bytes = entry.bytes;
      record.modified = entry.modified;
      record.folderRecord = entry.folder;
      take(record);
    };
    lists::readWholeList(hostPath, reading);
    return true;
  } catch (const DatabaseError& error) {
    why = error.reason().empty() ? error.text() : error.reason();
    if (int system = error.cause().systemError; system != 0)
      why += std::string(": ") + std::strerror(system);
    return false;
  }
}

}  // namespace search
