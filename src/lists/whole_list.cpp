/*
 * Reads a file list record by record through TableScan and hands the caller begin, then the known
 * folders, then each entry, as ListReading lays out. readFolders first loads the folders table
 * into a vector indexed by record number minus one, building each folder's path from an earlier
 * parent, and keeps it only if the root's stamp matches the list the open scan reads. Each entry
 * then takes its name from the NAME memo or FILENAME read back, its path from its FOLDER's known
 * path or else the stored PATH, and its bytes from BYTES or else SIZE. Stored numbers pass through
 * storedNumber, so malformed text becomes unknown.
 */
#include "lists/whole_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "errors/message_error.h"
#include "layout/file_list_layout.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/host_files.h"
#include "tables/table_scan.h"

namespace lists {

namespace {

std::string_view rightTrimmed(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

// A count or size as stored: none when blank, malformed or negative.
std::optional<std::uint64_t> storedCount(std::string_view text) {
  // A negative count is taken as unknown rather than cast to a huge unsigned value.
  auto value = storedNumber(text);
  if (!value || *value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

// MTIME as stored: none when blank, malformed or outside the field's range.
std::optional<std::int64_t> storedTime(std::string_view text) {
  auto value = storedNumber(text);
  if (!value || *value < kEarliestModified || *value > kLatestModified) return std::nullopt;
  return value;
}

// Raised when one of the four suite fields is missing; the cause names that field, as in
// "Unrecognized Field Name: PATH".
[[noreturn]] void missingField(const std::string& path, const char* name) {
  throw DatabaseError(path + " cannot be read.", DatabaseError::Kind::kCorruption, path,
                      DatabaseError::Cause{"Unrecognized Field Name", name});
}

// The folders of a list by record number (index record - 1); a folder
// whose path is unknown (deleted, malformed, below an unknown one) has
// record 0.
using Folders = std::vector<Folder>;

// Reads the folders table of the list at listPath, whose scan is open:
// false (folders left empty) when it is missing, unreadable or belongs to
// another writing of the list.
bool readFolders(const std::string& listPath, const TableScan& list, Folders& folders) {
  folders.clear();
  std::string path = foldersTableAt(listPath);
  struct stat st;
  // A table that is missing or not a regular file is not used, and no error is raised.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  try {
    TableScan scan(path);
    int parentField = scan.field(kParentField);
    int nameField = scan.field(kFolderNameField);
    int stampField = scan.field(kListHashField);
    // Parent, name and stamp fields are required; the totals, time and partial fields are
    // optional, giving 0, no time or false when absent.
    if (parentField < 0 || nameField < 0 || stampField < 0) return false;
    int filesField = scan.field(kFilesField), dirsField = scan.field(kDirectoriesField);
    int bytesField = scan.field(kFolderBytesField), timeField = scan.field(kFolderModifiedField);
    int partialField = scan.field(kPartialField);
    scan.openMemo(platform::companionPath(path, ".FPT"));
    auto count = [&](int field) {
      return field < 0 ? 0 : storedCount(scan.bytes(field)).value_or(0);
    };
    while (scan.next()) {
      std::uint32_t number = scan.recordNumber();
      // Reading stops at the first record past kMostFolders; the folders before it are kept.
      if (number > kMostFolders) break;  // beyond what FOLDER can name
      // Grows the vector to the record number so that index number - 1 exists; slots for records
      // not filled here stay default, with record 0.
      folders.resize(number);
      Folder& folder = folders[number - 1];
      auto parent = storedNumber(scan.bytes(parentField));
      if (number == 1) {
        // The root says which writing of the list it belongs to.
        if (!parent || *parent != 0) return false;
        // The list is hashed afresh, and its size and last write are then compared with what the
        // open scan reports, so the stamp is tied to the very list this pass reads.
        std::string stamp = fileListStamp(listPath);
        // The list hashed must be the one the scan reads.
        struct stat now;
        if (stamp.empty() || stamp != rightTrimmed(scan.bytes(stampField)) ||
            ::stat(listPath.c_str(), &now) != 0 ||
            static_cast<std::uint64_t>(now.st_size) != list.fileSize() ||
            now.st_mtim.tv_sec * 1000000000LL + now.st_mtim.tv_nsec != list.modifiedNs())
          return false;
        folder.path = "/";
      } else {
        // A parent must be an earlier record, so each path is built from one already finished and
        // no cycle can form: record 5 needs a parent from 1 to 4.
        if (!parent || *parent < 1 || *parent >= number) continue;
        const Folder& above = folders[static_cast<size_t>(*parent - 1)];
        // A parent with an unknown path leaves this folder unknown too, which carries down its
        // whole subtree.
        if (above.record == 0) continue;
        std::string_view name;
        try {
          name = scan.memo(nameField);
        } catch (const DatabaseError&) {
          continue;  // its files keep their stored paths
        }
        // An empty name or one holding "/" is refused, as either would break a path built by
        // joining names with "/".
        if (name.empty() || name.find('/') != std::string_view::npos) continue;
        folder.name.clear();
        appendWholeNameOf(folder.name, name);
        folder.path.reserve(above.path.size() + folder.name.size() + 1);
        folder.path = above.path;
        // Parent "/DOCS/" and name "Émile" give "/DOCS/Émile/".
        folder.path += folder.name;
        folder.path += '/';
        folder.parent = static_cast<std::uint32_t>(*parent);
      }
      // record is set only once the path is known; elsewhere record 0 is what marks a folder as
      // unknown.
      folder.record = number;
      folder.files = count(filesField);
      folder.dirs = count(dirsField);
      folder.bytes = count(bytesField);
      if (timeField >= 0) folder.modified = storedTime(scan.bytes(timeField));
      if (partialField >= 0 && !scan.bytes(partialField).empty()) {
        char mark = platform::asciiUpper(scan.bytes(partialField).front());
        // T or Y, in either case, marks the folder partial; any other mark leaves it false.
        folder.partial = mark == 'T' || mark == 'Y';
      }
    }
  } catch (const MessageError&) {
    // An error from the table drops everything read from it so far.
    folders.clear();
    return false;
  }
  // Without a root in record 1 no path is anchored, so the table is dropped.
  if (folders.empty() || folders.front().record != 1) {
    folders.clear();
    return false;
  }
  return true;
}

}  // namespace

// Trims trailing blanks and NULs and leading blanks; a "-" may stand only right before the digits.
// At most 18 digits, so value * 10 cannot overflow: "  -42 " gives -42, while "4 2" or a lone "-"
// give none.
std::optional<std::int64_t> storedNumber(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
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

// The host-path form of foldersTableOf, splitting on "/": "a/DISKINFO/CD000042.DBF" gives
// "a/DISKINFO/_FOLDERS/CD000042.DBF".
std::string foldersTableAt(const std::string& hostPath) {
  size_t slash = hostPath.find_last_of('/');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  return hostPath.substr(0, name) + kFoldersDirectory + "/" + hostPath.substr(name);
}

void readWholeList(const std::string& hostPath, const ListReading& reading) {
  TableScan scan(hostPath);
  const char* names[4] = {kFileNameField, kPathField, kSizeField, kDateField};
  int fields[4];
  for (int i = 0; i < 4; ++i)
    if ((fields[i] = scan.field(names[i])) < 0) missingField(hostPath, names[i]);
  // begin runs only once all four suite fields are found.
  if (reading.begin) reading.begin();

  int nameField = scan.field(kWholeNameField);
  int folderField = scan.field(kFolderField);
  int bytesField = scan.field(kBytesField);
  int timeField = scan.field(kModifiedField);
  bool memoOpen = false;
  // The memo is opened only for a memo-typed NAME; when it cannot be opened, every name falls back
  // to FILENAME read back, with wholeName false.
  if (nameField >= 0 && scan.fields()[static_cast<size_t>(nameField)].type == 'M') {
    try {
      scan.openMemo(platform::companionPath(hostPath, ".FPT"));
      memoOpen = true;
    } catch (const DatabaseError&) {
      // The names are read back from FILENAME, marked as such.
    }
  }
  Folders folders;
  // Folders are looked for only in a list with a FOLDER field.
  if (folderField >= 0) readFolders(hostPath, scan, folders);
  if (reading.folder)
    for (const Folder& folder : folders)
      if (folder.record != 0) reading.folder(folder);

  Entry entry;
  // The widths come from the header, so a caller can tell that a value filling its field may have
  // been cut.
  entry.nameWidth = scan.fields()[static_cast<size_t>(fields[0])].length;
  entry.pathWidth = scan.fields()[static_cast<size_t>(fields[1])].length;
  // Reused for each record; the entry's name and path views may point into them, which is why
  // those views hold only during the entry call.
  std::string nameBuffer, pathBuffer;
  while (scan.next()) {
    entry.record = scan.recordNumber();
    entry.fileName = rightTrimmed(scan.bytes(fields[0]));
    entry.path = rightTrimmed(scan.bytes(fields[1]));
    entry.size = rightTrimmed(scan.bytes(fields[2]));
    entry.date = rightTrimmed(scan.bytes(fields[3]));

    std::string_view name;
    entry.wholeName = false;
    if (memoOpen) {
      try {
        name = scan.memo(nameField);
        // An empty NAME means FILENAME read back is already the whole name, so wholeName stays
        // true even then.
        entry.wholeName = true;
      } catch (const DatabaseError&) {
        // This record's name is FILENAME's.
      }
    }
    // Invalid UTF-8 in NAME gets a U+FFFD for each bad byte; a valid name is used in place,
    // without a copy.
    if (!name.empty() && !isValidUtf8(name)) {
      nameBuffer.clear();
      appendWholeNameOf(nameBuffer, name);
      name = nameBuffer;
    } else if (name.empty()) {
      nameBuffer.clear();
      appendFileNameReadBack(nameBuffer, entry.fileName);
      name = nameBuffer;
    }
    entry.name = name;

    entry.folder = 0;
    entry.wholePath = false;
    if (!folders.empty()) {
      // FOLDER must name a folder within the table whose path is known; otherwise the entry keeps
      // its stored PATH.
      auto folder = storedNumber(scan.bytes(folderField));
      if (folder && *folder >= 1 && static_cast<std::uint64_t>(*folder) <= folders.size() &&
          folders[static_cast<size_t>(*folder - 1)].record != 0) {
        entry.folder = static_cast<std::uint32_t>(*folder);
        entry.folderPath = folders[static_cast<size_t>(*folder - 1)].path;
        entry.wholePath = true;
      }
    }
    if (!entry.wholePath) {
      pathBuffer.clear();
      platform::appendCp437AsUtf8(pathBuffer, entry.path);
      // A stored "\DOCS\" becomes "/DOCS/".
      std::replace(pathBuffer.begin(), pathBuffer.end(), '\\', '/');
      entry.folderPath = pathBuffer;
    }

    entry.bytes = std::nullopt;
    if (bytesField >= 0) entry.bytes = storedCount(scan.bytes(bytesField));
    // SIZE is the fallback; a SIZE of "********" is no number, so the bytes stay unknown.
    if (!entry.bytes) entry.bytes = storedCount(entry.size);
    // An MTIME outside the field's range, or a list without MTIME, gives no time.
    entry.modified = timeField >= 0 ? storedTime(scan.bytes(timeField)) : std::nullopt;
    reading.entry(entry);
  }
}

}  // namespace lists
