#include "site/list_records.h"

#include <algorithm>
#include <limits>
#include <map>

#include "drives/dos_path.h"
#include "layout/catalogue_layout.h"
#include "layout/file_list_layout.h"
#include "platform/cp437.h"
#include "platform/host_files.h"
#include "tables/database.h"

namespace site {

namespace {

const TableOptions kTableOnly{.readOnly = true, .openIndex = false};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// A character field's stored value: its blanks at the front are its own.
std::string characters(DataField& field) {
  std::string_view text(field.pointer(), field.length());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return std::string(text);
}

// "19950512" as "1995-05-12"; empty for a blank or malformed date.
std::string isoDate(std::string_view stored) {
  if (stored.size() != 8 ||
      !std::all_of(stored.begin(), stored.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  int month = (stored[4] - '0') * 10 + (stored[5] - '0');
  int day = (stored[6] - '0') * 10 + (stored[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31 || stored.substr(0, 4) == "0000") return {};
  return std::string(stored.substr(0, 4)) + "-" + std::string(stored.substr(4, 2)) + "-" +
         std::string(stored.substr(6, 2));
}

bool hasField(Database& table, const char* name) {
  try {
    (void)table.field(name);
    return true;
  } catch (const MessageError&) {
    return false;
  }
}

// The whole paths of the disc's folders by record number ("/" the root's),
// or nothing when the folders table is missing, unreadable or stale.
std::vector<std::string> folderPaths(const std::string& listDosPath) {
  std::string dosPath = foldersTableOf(listDosPath);
  auto host = drives::hostPath(dosPath);
  auto listHost = drives::hostPath(listDosPath);
  if (!host || !listHost || !platform::pathExists(*host)) return {};
  std::vector<std::string> paths;
  try {
    Database folders(dosPath);
    folders.open(kTableOnly);
    if (!hasField(folders, kParentField) || !hasField(folders, kListHashField)) return {};
    bool rootFound = false;
    for (folders.top(); !folders.endOfTable(); folders.skip(1)) {
      // Deleted records keep their numbers: FOLDER counts them.
      auto parent = storedNumber(trimmed(folders.field(kParentField).text()));
      std::string name = wholeNameOf(folders.memo(kFolderNameField).text());
      std::uint64_t number = paths.size() + 1;
      if (number == 1) {
        rootFound = parent == 0;
        if (std::string(trimmed(folders.field(kListHashField).text())) != fileListStamp(*listHost))
          return {};
        paths.emplace_back("/");
      } else if (parent && *parent >= 1 && static_cast<std::uint64_t>(*parent) < number) {
        paths.push_back(paths[static_cast<size_t>(*parent - 1)] + name + "/");
      } else {
        paths.emplace_back();  // unknown: its files keep the stored path
      }
    }
    if (!rootFound) return {};
  } catch (const MessageError&) {
    return {};
  }
  return paths;
}

}  // namespace

std::string databaseText(std::string text) {
  if (text.find('\0') == std::string::npos) return text;
  std::string result;
  for (char c : text) result += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
  return result;
}

std::optional<std::int64_t> storedNumber(std::string_view text) {
  text = trimmed(text);
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::vector<FileRecord> readListRecords(const std::string& table) {
  std::string dosPath = std::string(kFileListDirectory) + "\\" + table;
  std::vector<FileRecord> records;
  Database list(dosPath);
  list.open(kTableOnly);
  const bool whole = hasField(list, kWholeNameField);
  std::vector<std::string> folders = whole ? folderPaths(dosPath) : std::vector<std::string>();
  for (list.top(); !list.endOfTable(); list.skip(1)) {
    if (list.isDeleted()) continue;
    FileRecord& r = records.emplace_back();
    r.record = list.recordNumber();
    std::string fileName = characters(list.field(kFileNameField));
    std::string path = characters(list.field(kPathField));
    r.dosName = databaseText(platform::cp437ToUtf8(fileName));
    r.dosPath = databaseText(platform::cp437ToUtf8(path));
    r.bytes = storedNumber(list.field(kSizeField).text());
    r.date = isoDate(trimmed(list.field(kDateField).text()));
    r.name = databaseText(fileNameReadBack(fileName));
    if (whole) {
      std::string name = wholeNameOf(list.memo(kWholeNameField).text());
      if (!name.empty()) r.name = std::move(name);
      if (auto bytes = storedNumber(list.field(kBytesField).text())) r.bytes = bytes;
      r.modified = storedNumber(list.field(kModifiedField).text());
      auto folder = storedNumber(list.field(kFolderField).text());
      if (folder && *folder >= 1 && static_cast<std::uint64_t>(*folder) <= folders.size() &&
          !folders[static_cast<size_t>(*folder - 1)].empty()) {
        r.path = folders[static_cast<size_t>(*folder - 1)];
        r.wholePath = true;
      }
    }
    if (!r.wholePath) {
      r.path = r.dosPath;
      std::replace(r.path.begin(), r.path.end(), '\\', '/');
    }
  }
  list.close();
  return records;
}

}  // namespace site
