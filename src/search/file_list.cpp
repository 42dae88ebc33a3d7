#include "search/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "errors/message_error.h"
#include "tables/table_scan.h"

namespace search {

namespace {

std::string_view rightTrimmed(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

}  // namespace

bool stampAt(int directory, const std::string& name, ListStamp& stamp) {
  struct stat st;
  if ((directory < 0 && directory != AT_FDCWD) || ::fstatat(directory, name.c_str(), &st, 0) != 0 ||
      !S_ISREG(st.st_mode))
    return false;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool readFileList(const std::string& hostPath, const std::function<void(const ListStamp&)>& begin,
                  const std::function<void(const Record&)>& take, std::string& why, bool& begun) {
  begun = false;
  try {
    TableScan scan(hostPath);
    const char* names[4] = {"FILENAME", "PATH", "SIZE", "DATE"};
    int fields[4];
    for (int i = 0; i < 4; ++i) {
      fields[i] = scan.field(names[i]);
      if (fields[i] < 0) {
        why = std::string("Unrecognized Field Name: ") + names[i];
        return false;
      }
    }
    begin({scan.fileSize(), scan.modifiedNs()});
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
