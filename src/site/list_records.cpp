/*
 * Turns one disc's file list into rows for the database. readListRecords resolves the list under
 * the file-list directory and lets lists::readWholeList call back once per folder and once per
 * entry. Each callback appends a FolderRecord or FileRecord, passing text through databaseText and
 * fitting counts into signed 64 bits. Dates go through isoDate.
 */
#include "site/list_records.h"

#include <algorithm>
#include <cstdint>

#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "lists/whole_list.h"
#include "platform/cp437.h"

namespace site {

namespace {

// "19950512" as "1995-05-12"; empty for a blank or malformed date.
std::string isoDate(std::string_view stored) {
  // Example: "19951305" gives "" because month 13 is refused, and "00000512" gives "" for year
  // zero. Days are checked only against 31, so "19950231" passes.
  if (stored.size() != 8 ||
      !std::all_of(stored.begin(), stored.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  int month = (stored[4] - '0') * 10 + (stored[5] - '0');
  int day = (stored[6] - '0') * 10 + (stored[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31 || stored.substr(0, 4) == "0000") return {};
  return std::string(stored.substr(0, 4)) + "-" + std::string(stored.substr(4, 2)) + "-" +
         std::string(stored.substr(6, 2));
}

// A total as the bigint column takes it (one past its range is a count no
// disc reaches; kept at the largest rather than refused).
std::int64_t bigint(std::uint64_t value) {
  // Example: 2^64-1 becomes INT64_MAX.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX));
}

}  // namespace

std::string databaseText(std::string text) {
  // Text without a NUL comes back untouched. Otherwise each NUL becomes the three-byte UTF-8 form
  // of U+FFFD.
  if (text.find('\0') == std::string::npos) return text;
  std::string result;
  for (char c : text) result += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
  return result;
}

ListRecords readListRecords(const std::string& table) {
  std::string dosPath = std::string(kFileListDirectory) + "\\" + table;
  auto host = drives::hostPath(dosPath);
  // An unresolvable path raises the same MessageError as a list that cannot be read.
  if (!host) throw MessageError(dosPath + " cannot be opened.");
  ListRecords list;
  lists::ListReading reading;
  reading.folder = [&list](const lists::Folder& folder) {
    FolderRecord& r = list.folders.emplace_back();
    r.record = folder.record;
    r.parent = folder.parent;
    r.name = databaseText(folder.name);
    r.path = databaseText(folder.path);
    r.files = bigint(folder.files);
    r.dirs = bigint(folder.dirs);
    r.bytes = bigint(folder.bytes);
    r.modified = folder.modified;
    r.partial = folder.partial;
  };
  reading.entry = [&list](const lists::Entry& entry) {
    FileRecord& r = list.files.emplace_back();
    r.record = entry.record;
    r.name = databaseText(std::string(entry.name));
    r.path = databaseText(std::string(entry.folderPath));
    r.wholePath = entry.wholePath;
    // The stored FILENAME and PATH are CP437 and are converted before the NUL check.
    r.dosName = databaseText(platform::cp437ToUtf8(entry.fileName));
    r.dosPath = databaseText(platform::cp437ToUtf8(entry.path));
    // A size beyond the signed range is left unknown rather than clamped, unlike the folder
    // totals.
    if (entry.bytes && *entry.bytes <= std::uint64_t(INT64_MAX))
      r.bytes = static_cast<std::int64_t>(*entry.bytes);
    r.date = isoDate(entry.date);
    r.modified = entry.modified;
  };
  lists::readWholeList(*host, reading);
  return list;
}

}  // namespace site
