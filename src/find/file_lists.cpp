#include "find/file_lists.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "app/control_tables.h"
#include "drives/dos_path.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/file_kind.h"
#include "support/file_buffer.h"
#include "support/message_error.h"
#include "support/system_services.h"
#include "tables/database.h"

namespace find {

namespace {

// The engine's words for the last failure, from its report.
std::string engineDetail;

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
  return engineDetail.empty() ? std::string(error.text()) : engineDetail;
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
    name = take(table, "FILENAME");
    path = take(table, "PATH");
    size = take(table, "SIZE");
    date = take(table, "DATE");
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
  // letter that some name has in that place.
  void seek(const std::string& prefix) {
    table_.selectTag("FILENAME");
    walk(std::string(), prefix);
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

void takeRecord(const Query& query, long record, StoredField name, StoredField path,
                std::string_view size, std::string_view date, std::vector<FileEntry>& hits) {
  RawField nameField{name.bytes.data(), name.bytes.size()};
  RawField pathField{path.bytes.data(), path.bytes.size()};
  std::string_view nameText = nameField.characters();
  std::string_view pathText = pathField.characters();
  if (!query.matches(nameText, pathText)) return;
  // A value without its padding that still fills its field may have been cut.
  auto full = [](const RawField& field, size_t width) {
    return field.length == width && field.full();
  };
  hits.push_back({record, std::string(nameText), std::string(pathText),
                  std::string(trimmed(size.data(), size.size())),
                  std::string(trimmed(date.data(), date.size())), full(nameField, name.width),
                  full(pathField, path.width)});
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
  TableContext& context = *tableContext();
  reportFailedOpens(context, true);
  setTableReport(context, [](const std::vector<std::string>& lines) {
    // The number, the engine's text, then its context: the file's name
    // (left out: every message names the file) and what was wrong.
    engineDetail.clear();
    for (size_t i = 1; i < lines.size(); ++i) {
      std::string line(trimmed(lines[i].data(), lines[i].size()));
      if (line == "File Name:") {
        ++i;
        continue;
      }
      if (line.empty()) continue;
      if (!engineDetail.empty()) engineDetail += ": ";
      engineDetail += platform::cp437ToUtf8(line);
    }
  });
}

std::vector<Disc> listDiscs() {
  std::vector<Disc> discs;
  FileBuffer entries;
  if (entries.findFirst(std::string(kFileListDirectory) + "\\CD*.DBF")) return discs;
  do {
    std::string table = entries.name();
    std::string name = platform::asciiUpper(table);
    if (name.size() <= 6 || name.compare(name.size() - 4, 4, ".DBF") != 0) continue;
    Disc disc;
    disc.table = table;
    disc.name = table.substr(0, table.size() - 4);
    discs.push_back(std::move(disc));
  } while (!entries.findNext());
  std::sort(discs.begin(), discs.end(), [](const Disc& a, const Disc& b) {
    return platform::asciiUpper(a.table) < platform::asciiUpper(b.table);
  });
  return discs;
}

std::vector<std::string> irregularFileLists() {
  std::vector<std::string> warnings;
  auto directory = drives::hostPath(kFileListDirectory);
  if (!directory) return warnings;
  DIR* dir = ::opendir(directory->c_str());
  if (dir == nullptr) return warnings;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    std::string upperName = platform::asciiUpper(name);
    if (upperName.size() > 6 && upperName.starts_with("CD") && upperName.ends_with(".DBF"))
      names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (std::string kind = platform::notRegularFile(*directory + "/" + name); !kind.empty())
      warnings.push_back(std::string(kFileListDirectory) + "/" + name + " is " + kind +
                         ", not a file list; skipped");
  return warnings;
}

void readSlots(std::vector<Disc>& discs) {
  if (std::string kind = irregular(kChangerTable); !kind.empty()) {
    warn("CTL/_MDC.DBF is " + kind + ", not a table; the slots are not shown");
    return;
  }
  if (!fileExists(kChangerTable)) return;
  std::map<std::string, Disc*> byTable;
  for (Disc& disc : discs) byTable[platform::asciiUpper(disc.table)] = &disc;
  Database changers(kChangerTable);
  try {
    changers.open(kTableOnly);
    while (!changers.endOfTable()) {
      if (!changers.isDeleted()) {
        std::string file, letter;
        changers.field("NDXFILE").get(file, 3);
        changers.field("DRIVELTR").get(letter, 3);
        long number = changers.field("DISKNUM").toInt();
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
  for (Disc& disc : discs) {
    auto found = details.find(platform::asciiUpper(disc.table));
    if (found == details.end()) continue;
    disc.hasDetails = true;
    disc.label = found->second.label;
    disc.note = found->second.note;
    disc.totals = found->second.totals;
  }
}

bool selectDiscs(std::vector<Disc>& discs, const std::string& wanted) {
  std::string key = platform::asciiUpper(wanted);
  std::erase_if(discs, [&key](const Disc& disc) {
    return platform::asciiUpper(disc.name) != key && platform::asciiUpper(disc.table) != key &&
           (disc.label.empty() || platform::asciiUpper(disc.label) != key);
  });
  return !discs.empty();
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
    engineDetail.clear();
    Database table(path);
    try {
      table.open(kWithIndex);
      FileListSearch(table, query, hits).seek(prefix);
      table.close();
      std::sort(hits.begin() + static_cast<long>(before), hits.end(),
                [](const FileEntry& a, const FileEntry& b) { return a.record < b.record; });
      return SearchOutcome::Indexed;
    } catch (const MessageError& error) {
      table.closeQuietly();
      hits.resize(before);
      if (engineDetail.empty() || engineDetail.find("No tag selected") != std::string::npos)
        indexProblem = "it has no FILENAME tag";
      else if (engineDetail.starts_with("Opening File"))
        indexProblem = "its index file is missing or cannot be opened";
      else
        indexProblem = because(error);
    }
  }
  engineDetail.clear();
  Database table(path);
  try {
    table.open(kTableOnly);
    // Said only once the table itself opens: a damaged table is one warning.
    if (!indexProblem.empty())
      warn(shownPath(disc) + ": index not used (" + indexProblem + "); reading the whole table");
    FileListSearch(table, query, hits).scan();
    table.close();
    return SearchOutcome::Scanned;
  } catch (const MessageError& error) {
    table.closeQuietly();
    hits.resize(before);
    warn(shownPath(disc) + " skipped: " + because(error));
    return SearchOutcome::Skipped;
  }
}

}  // namespace find
