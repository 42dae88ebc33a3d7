#include "find/file_lists.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "drives/directory_listing.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "layout/file_list_layout.h"
#include "lists/whole_list.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/file_kind.h"
#include "platform/host_files.h"
#include "search/search_index.h"
#include "tables/database.h"

namespace find {

namespace {

// Every table is read, never changed; a search through the FILENAME tag
// opens the index with the table.
const TableOptions kTableOnly{.readOnly = true, .openIndex = false};
const TableOptions kWithIndex{.readOnly = true, .openIndex = true};

bool isPadding(char c) {
  return c == ' ' || c == '\0';
}

std::string_view trimmed(const char* bytes, size_t length, bool leading = true) {
  std::string_view text(bytes, length);
  while (!text.empty() && isPadding(text.back())) text.remove_suffix(1);
  while (leading && !text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// "DISKINFO/CD000042.DBF": the file as the user knows it.
std::string shownPath(const Disc& disc) {
  return std::string(kFileListDirectory) + "/" + platform::cp437ToUtf8(disc.table);
}

// The engine's words when it had any, else the error's message.
std::string because(const MessageError& error) {
  auto* failure = dynamic_cast<const DatabaseError*>(&error);
  std::string reason = failure != nullptr ? failure->reason() : std::string();
  return reason.empty() ? std::string(error.text()) : platform::cp437ToUtf8(reason);
}

// What stands at a table's DOS path when it is not a regular file, or "".
std::string irregular(const std::string& dosPath) {
  auto host = drives::hostPath(dosPath);
  return host ? platform::notRegularFile(*host) : std::string();
}

// The bytes of one field of the current record, found once per table.
struct RawField {
  const char* bytes = nullptr;
  size_t length = 0;
  std::string_view text() const { return trimmed(bytes, length); }
  // A character value: its blanks at the front are its own.
  std::string_view characters() const { return trimmed(bytes, length, false); }
  bool full() const { return length > 0 && !isPadding(bytes[length - 1]); }
};

struct FileListFields {
  RawField name, path, size, date;
  explicit FileListFields(Database& table) {
    name = take(table, kFileNameField);
    path = take(table, kPathField);
    size = take(table, kSizeField);
    date = take(table, kDateField);
  }
  static RawField take(Database& table, const char* fieldName) {
    DataField& field = table.field(fieldName);
    return {field.pointer(), field.length()};
  }
};

class FileListSearch {
 public:
  FileListSearch(Database& table, const Query& query, std::vector<FileEntry>& hits)
      : table_(table), fields_(table), query_(query), hits_(hits) {}

  void scan() {
    table_.top();
    while (!table_.endOfTable()) {
      take();
      table_.skip(1);
    }
  }

  // Every record whose FILENAME begins with the prefix, each letter in
  // either case when the query ignores case: one seek per case of each
  // letter that some name has in that place. False, with nothing taken,
  // when the table has no FILENAME tag.
  bool seek(const std::string& prefix) {
    if (!table_.selectTag(kFileNameTag)) return false;
    walk(std::string(), prefix);
    return true;
  }

 private:
  bool nameStartsWith(const std::string& text) const {
    return fields_.name.length >= text.size() &&
           std::equal(text.begin(), text.end(), fields_.name.bytes);
  }

  void walk(const std::string& have, std::string_view rest) {
    if (rest.empty()) {
      if (table_.seek(have) == Database::SeekResult::End) return;
      while (!table_.endOfTable() && nameStartsWith(have)) {
        take();
        table_.skip(1);
      }
      return;
    }
    auto c = static_cast<unsigned char>(rest.front());
    unsigned char variants[2] = {c, query_.ignoreCase() ? otherCase(c) : c};
    for (int i = 0; i < (variants[1] == c ? 1 : 2); ++i) {
      std::string next = have + static_cast<char>(variants[i]);
      if (table_.seek(next) != Database::SeekResult::End && nameStartsWith(next))
        walk(next, rest.substr(1));
    }
  }

  void take() {
    if (table_.isDeleted()) return;
    // Views of the record buffer: only a hit is copied.
    takeRecord(query_, table_.recordNumber(),
               {{fields_.name.bytes, fields_.name.length}, fields_.name.length},
               {{fields_.path.bytes, fields_.path.length}, fields_.path.length},
               {fields_.size.bytes, fields_.size.length}, {fields_.date.bytes, fields_.date.length},
               hits_);
  }

  Database& table_;
  FileListFields fields_;
  const Query& query_;
  std::vector<FileEntry>& hits_;
};

}  // namespace

const std::string& Disc::label() const {
  static const std::string none;
  return details ? details->label : none;
}

const std::string& Disc::note() const {
  static const std::string none;
  return details ? details->note : none;
}

namespace {

std::optional<std::uint64_t> storedBytes(std::string_view size) {
  size = trimmed(size.data(), size.size());
  if (size.empty() || size.size() > 19 || size.find_first_not_of("0123456789") != size.npos)
    return std::nullopt;
  return std::stoull(std::string(size));
}

}  // namespace

void fillReadBack(FileEntry& entry) {
  entry.wholeKnown = false;
  entry.wholeName = fileNameReadBack(entry.name);
  entry.wholePath = platform::cp437ToUtf8(entry.path);
  std::replace(entry.wholePath.begin(), entry.wholePath.end(), '\\', '/');
  if (!entry.bytes) entry.bytes = storedBytes(entry.size);
}

bool recordMatches(const Query& query, StoredField name, StoredField path, std::string_view size) {
  RawField nameField{name.bytes.data(), name.bytes.size()};
  RawField pathField{path.bytes.data(), path.bytes.size()};
  // The record has no whole values: its stored ones read back.
  thread_local std::string wholeName, wholePath;
  wholeName = fileNameReadBack(nameField.characters());
  wholePath = platform::cp437ToUtf8(pathField.characters());
  std::replace(wholePath.begin(), wholePath.end(), '\\', '/');
  Candidate candidate;
  candidate.name = wholeName;
  candidate.folderPath = wholePath;
  candidate.bytes = storedBytes(size);
  candidate.whole = false;
  candidate.storedName = nameField.characters();
  return query.matches(candidate);
}

FileEntry hitOf(long record, StoredField name, StoredField path, std::string_view size,
                std::string_view date) {
  RawField nameField{name.bytes.data(), name.bytes.size()};
  RawField pathField{path.bytes.data(), path.bytes.size()};
  // A value without its padding that still fills its field may have been cut.
  auto full = [](const RawField& field, size_t width) {
    return field.length == width && field.full();
  };
  FileEntry entry;
  entry.record = record;
  entry.name = std::string(nameField.characters());
  entry.path = std::string(pathField.characters());
  entry.size = std::string(trimmed(size.data(), size.size()));
  entry.date = std::string(trimmed(date.data(), date.size()));
  entry.nameCut = full(nameField, name.width);
  entry.pathCut = full(pathField, path.width);
  fillReadBack(entry);
  return entry;
}

void takeRecord(const Query& query, long record, StoredField name, StoredField path,
                std::string_view size, std::string_view date, std::vector<FileEntry>& hits) {
  if (recordMatches(query, name, path, size)) hits.push_back(hitOf(record, name, path, size, date));
}

namespace {
const char* programName = "cdindex-find";
}  // namespace

void setProgramName(const char* name) {
  programName = name;
}

void warn(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", programName, text.c_str());
}

void prepareTableContext() {
  // Every message names its file and the engine's words come with the
  // error (because): the report itself shows nothing.
  setTableReport(*tableContext(), [](const TableFailure&) {});
}

namespace {

// An entry of DISKINFO named as a file list, before and after its stat.
struct ListedName {
  std::string table;     // code page 437
  std::string hostName;  // as the directory holds it
  unsigned char type = DT_UNKNOWN;
  bool regular = false;
  search::ListStamp stamp;
};

// One stat: a regular file (or a link to one), with its stamp.
bool stampOf(int dirFd, const char* hostName, unsigned char type, search::ListStamp& stamp) {
  struct stat st;
  if (!drives::examineEntry(dirFd, hostName, type, false, st)) return false;
  stamp = search::listStampOf(st);
  return true;
}

void examineAll(int dirFd, std::vector<ListedName>& names) {
  for (ListedName& entry : names)
    entry.regular = stampOf(dirFd, entry.hostName.c_str(), entry.type, entry.stamp);
}

ListedName named(std::string_view hostName, unsigned char type) {
  std::string table(hostName.size(), '\0');
  table.resize(platform::utf8ToCp437(hostName, table.data()));
  return ListedName{std::move(table), std::string(hostName), type, false, {}};
}

// The discs of the examined names, by name, letters in either case; the
// names that are not regular files go to odd.
std::vector<Disc> discsOf(std::vector<ListedName>& names, std::vector<std::string>* odd) {
  std::sort(names.begin(), names.end(), [](const ListedName& a, const ListedName& b) {
    return platform::lessIgnoringAsciiCase(a.table, b.table);
  });
  std::vector<Disc> discs;
  discs.reserve(names.size());
  for (ListedName& entry : names) {
    if (!entry.regular) {
      if (odd != nullptr) odd->push_back(std::move(entry.hostName));
      continue;
    }
    Disc& disc = discs.emplace_back();
    disc.table = std::move(entry.table);
    disc.stamped = true;
    disc.listStamp = entry.stamp;
  }
  return discs;
}

// By name, letters in either case.
bool before(const Disc& a, const Disc& b) {
  return platform::lessIgnoringAsciiCase(a.table, b.table);
}

// The discs the search index names, when the directory is as the index saw
// it holding exactly those and each is still a regular file: no reading of
// the directory then. None otherwise.
std::optional<std::vector<Disc>> discsTheIndexNames(const search::Index& index) {
  std::optional<std::vector<const std::string*>> listed = index.unchangedListing();
  if (!listed) return std::nullopt;
  std::vector<Disc> discs(listed->size());
  for (size_t i = 0; i < discs.size(); ++i) {
    const std::string& hostName = *(*listed)[i];
    if (!isFileListName(hostName)) return std::nullopt;  // read from a file: checked
    Disc& disc = discs[i];
    disc.table.resize(hostName.size());
    disc.table.resize(platform::utf8ToCp437(hostName, disc.table.data()));
    disc.listedAt = i;
  }
  int dirFd = index.listDirectory();
  // One stat per list: with thousands of discs the stats are most of a
  // search that finds little. (Two threads were no faster: the stats of
  // one directory contend in the kernel.)
  for (size_t i = 0; i < discs.size(); ++i)
    discs[i].stamped = stampOf(dirFd, (*listed)[i]->c_str(), DT_UNKNOWN, discs[i].listStamp);
  for (const Disc& disc : discs)
    if (!disc.stamped) return std::nullopt;  // the directory's own listing tells what it is
  // The index names them in this order already, but for letters in either case.
  if (!std::is_sorted(discs.begin(), discs.end(), before))
    std::stable_sort(discs.begin(), discs.end(), before);
  return discs;
}

}  // namespace

std::vector<Disc> listDiscs(std::vector<std::string>* irregular, const search::Index* index) {
  if (index != nullptr)
    if (std::optional<std::vector<Disc>> discs = discsTheIndexNames(*index))
      return std::move(*discs);
  auto directory = drives::hostPath(kFileListDirectory);
  if (!directory) return {};
  DIR* dir = ::opendir(directory->empty() ? "." : directory->c_str());
  if (dir == nullptr) return {};
  std::vector<ListedName> names;
  while (const dirent* e = ::readdir(dir)) {
    // Decided by the name alone, before any system call.
    if (isFileListName(e->d_name)) names.push_back(named(e->d_name, e->d_type));
  }
  examineAll(::dirfd(dir), names);
  ::closedir(dir);
  std::vector<std::string> odd;
  std::vector<Disc> discs = discsOf(names, &odd);
  if (irregular != nullptr) {
    // What the rest are: gone meanwhile is nothing to say.
    std::sort(odd.begin(), odd.end());
    for (const std::string& name : odd)
      if (std::string kind = platform::notRegularFile(*directory + "/" + name); !kind.empty())
        irregular->push_back(std::string(kFileListDirectory) + "/" + name + " is " + kind +
                             ", not a file list; skipped");
  }
  return discs;
}

void readSlots(std::vector<Disc>& discs) {
  // Found once: where the table is missing, finding that out means reading
  // the directory above it for its name in another case.
  auto host = drives::hostPath(kChangerTable);
  if (!host) return;
  if (std::string kind = platform::notRegularFile(*host); !kind.empty()) {
    warn("CTL/_MDC.DBF is " + kind + ", not a table; the slots are not shown");
    return;
  }
  if (!platform::pathExists(*host)) return;
  std::map<std::string, Disc*> byTable;
  for (Disc& disc : discs) byTable[platform::asciiUpper(disc.table)] = &disc;
  Database changers(kChangerTable);
  try {
    changers.open(kTableOnly);
    while (!changers.endOfTable()) {
      if (!changers.isDeleted()) {
        std::string file, letter;
        changers.field(kFileListField).get(file, 3);
        changers.field(kDriveLetterField).get(letter, 3);
        long number = changers.field(kDiscNumberField).toInt();
        std::string slot = letter.substr(0, 1) + ":";
        if (number != 0) slot += std::to_string(number);
        if (auto place = byTable.find(platform::asciiUpper(file)); place != byTable.end())
          place->second->slots.push_back(slot);
      }
      changers.skip(1);
    }
    changers.close();
  } catch (const MessageError& error) {
    warn("CTL/_MDC.DBF: " + because(error) + "; the slots are not shown");
    changers.closeQuietly();
  }
}

void readDetails(std::vector<Disc>& discs) {
  std::map<std::string, DiscDetails> details;
  std::string why;
  if (!readDiscDetails(details, why)) {
    std::replace(why.begin(), why.end(), '\\', '/');
    warn(platform::cp437ToUtf8(why) + "; the labels are not shown");
    return;
  }
  if (details.empty()) return;
  // One shared copy of each record, however many discs name it.
  std::map<std::string, std::shared_ptr<const DiscDetails>> shared;
  for (Disc& disc : discs) {
    std::string key = platform::asciiUpper(disc.table);
    auto found = details.find(key);
    if (found == details.end()) continue;
    std::shared_ptr<const DiscDetails>& one = shared[key];
    if (!one) one = std::make_shared<const DiscDetails>(std::move(found->second));
    disc.details = one;
  }
}

bool selectDiscs(std::vector<Disc>& discs, const std::string& wanted) {
  std::string key = platform::asciiUpper(wanted);
  std::erase_if(discs, [&key](const Disc& disc) {
    return platform::asciiUpper(disc.name()) != key && platform::asciiUpper(disc.table) != key &&
           (disc.label().empty() || platform::asciiUpper(disc.label()) != key);
  });
  return !discs.empty();
}

namespace {

// Whether a list has the whole names: its FILENAME tag cannot find them.
bool holdsWholeNames(Database& table) {
  try {
    table.field(kWholeNameField);
    return true;
  } catch (const MessageError&) {
    return false;
  }
}

// The path of the folder above a folder: its own path without its name.
std::string_view pathAbove(const lists::Folder& folder) {
  std::string_view path = folder.path;
  if (path.size() > folder.name.size() + 1)
    path.remove_suffix(folder.name.size() + 1);
  else
    path = "/";
  return path;
}

}  // namespace

bool recordMatches(const Query& query, const search::Record& record) {
  Candidate candidate;
  candidate.name = record.wholeName;
  candidate.folderPath = record.wholePath;
  candidate.folder = record.folder;
  candidate.bytes = record.bytes;
  candidate.modified = record.modified;
  candidate.whole = record.wholeNameKnown;
  candidate.storedName = trimmed(record.name.data(), record.name.size(), false);
  return query.matches(candidate);
}

FileEntry hitOf(const search::Record& record) {
  FileEntry hit;
  hit.record = record.number;
  hit.folder = record.folder;
  hit.name = std::string(trimmed(record.name.data(), record.name.size(), false));
  hit.path = std::string(trimmed(record.path.data(), record.path.size(), false));
  hit.size = std::string(trimmed(record.size.data(), record.size.size()));
  hit.date = std::string(trimmed(record.date.data(), record.date.size()));
  // A stored value as wide as its field may have been cut; a whole one not.
  hit.nameCut = !record.folder && !record.wholeNameKnown && hit.name.size() == record.nameWidth;
  hit.pathCut = !record.folder && !record.wholePathKnown && hit.path.size() == record.pathWidth;
  hit.wholeName = std::string(record.wholeName);
  hit.wholePath = std::string(record.wholePath);
  hit.bytes = record.bytes;
  hit.modified = record.modified;
  hit.wholeKnown = record.folder || record.wholeNameKnown;
  return hit;
}

FileEntry hitOf(const lists::Entry& entry) {
  FileEntry hit;
  hit.record = entry.record;
  hit.name = std::string(entry.fileName);
  hit.path = std::string(entry.path);
  hit.size = std::string(trimmed(entry.size.data(), entry.size.size()));
  hit.date = std::string(trimmed(entry.date.data(), entry.date.size()));
  // A stored value as wide as its field may have been cut; a whole one not.
  hit.nameCut = !entry.wholeName && entry.fileName.size() == entry.nameWidth;
  hit.pathCut = !entry.wholePath && entry.path.size() == entry.pathWidth;
  hit.wholeName = std::string(entry.name);
  hit.wholePath = std::string(entry.folderPath);
  hit.bytes = entry.bytes;
  hit.modified = entry.modified;
  hit.wholeKnown = entry.wholeName;
  return hit;
}

FileEntry hitOf(const lists::Folder& folder) {
  FileEntry hit;
  hit.record = folder.record;
  hit.folder = true;
  hit.wholeName = folder.name;
  hit.wholePath = std::string(pathAbove(folder));
  hit.bytes = folder.bytes;
  hit.modified = folder.modified;
  hit.wholeKnown = true;
  return hit;
}

bool entryMatches(const Query& query, const lists::Entry& entry) {
  Candidate candidate;
  candidate.name = entry.name;
  candidate.folderPath = entry.folderPath;
  candidate.bytes = entry.bytes;
  candidate.modified = entry.modified;
  candidate.whole = entry.wholeName;
  candidate.storedName = entry.fileName;
  return query.matches(candidate);
}

bool folderMatches(const Query& query, const lists::Folder& folder) {
  Candidate candidate;
  candidate.name = folder.name;
  candidate.folderPath = pathAbove(folder);
  candidate.folder = true;
  candidate.bytes = folder.bytes;
  candidate.modified = folder.modified;
  return query.matches(candidate);
}

SearchOutcome searchFileList(const Disc& disc, const Query& query, bool useIndex,
                             std::vector<FileEntry>& hits) {
  std::string path = std::string(kFileListDirectory) + "\\" + disc.table;
  std::string prefix = query.seekPrefix();
  size_t before = hits.size();
  std::string indexProblem;
  if (std::string kind = irregular(path); !kind.empty()) {
    warn(shownPath(disc) + " skipped: it is " + kind);
    return SearchOutcome::Skipped;
  }
  std::string index = path.substr(0, path.size() - 4) + ".CDX";
  if (std::string kind = irregular(index); useIndex && !prefix.empty() && !kind.empty()) {
    indexProblem = "its index file is " + kind;
  } else if (useIndex && !prefix.empty()) {
    Database table(path);
    try {
      table.open(kWithIndex);
    } catch (const DatabaseError& error) {
      table.closeQuietly();
      // The table alone may still open: the index is what failed.
      bool unopened = error.kind() == DatabaseError::Kind::kNotFound ||
                      error.kind() == DatabaseError::Kind::kIo;
      indexProblem = unopened ? "its index file is missing or cannot be opened" : because(error);
    }
    // Only an older list's names are all in its FILENAME tag: a list with
    // whole names is read whole.
    if (table.isOpen() && holdsWholeNames(table)) table.close();
    if (table.isOpen()) {
      try {
        bool indexed = FileListSearch(table, query, hits).seek(prefix);
        table.close();
        if (indexed) {
          std::sort(hits.begin() + static_cast<long>(before), hits.end(),
                    [](const FileEntry& a, const FileEntry& b) { return a.record < b.record; });
          return SearchOutcome::Indexed;
        }
        indexProblem = "it has no FILENAME tag";
      } catch (const MessageError& error) {
        table.closeQuietly();
        hits.resize(before);
        indexProblem = because(error);
      }
    }
  }
  auto host = drives::hostPath(path);
  try {
    if (!host) throw MessageError(shownPath(disc) + " cannot be opened.");
    lists::ListReading reading;
    // Said only once the table itself opens: a damaged table is one warning.
    reading.begin = [&] {
      if (!indexProblem.empty())
        warn(shownPath(disc) + ": index not used (" + indexProblem + "); reading the whole table");
    };
    // Files first, then folders by their record in the folders table.
    std::vector<FileEntry> folders;
    reading.folder = [&](const lists::Folder& folder) {
      if (folderMatches(query, folder)) folders.push_back(hitOf(folder));
    };
    reading.entry = [&](const lists::Entry& entry) {
      if (entryMatches(query, entry)) hits.push_back(hitOf(entry));
    };
    lists::readWholeList(*host, reading);
    std::stable_sort(folders.begin(), folders.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.record < b.record; });
    for (FileEntry& folder : folders) hits.push_back(std::move(folder));
    return SearchOutcome::Scanned;
  } catch (const MessageError& error) {
    hits.resize(before);
    warn(shownPath(disc) + " skipped: " + because(error));
    return SearchOutcome::Skipped;
  }
}

}  // namespace find
