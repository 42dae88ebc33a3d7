#include "app/file_list_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>

#include "app/control_tables.h"
#include "app/disc_lock.h"
#include "app/file_buffer.h"
#include "app/stop_point.h"
#include "app/tree_walk.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "platform/host_files.h"
#include "search/search_index.h"
#include "tables/data_field.h"
#include "tables/database.h"
#include "tables/date.h"

namespace {

// A file list under construction is "~CD000042-<pid>.TMP" with its index
// "~CD000042-<pid>.CDX": no reader takes it for a file list, and the process
// id tells a later run whether its writer is still at work.
constexpr const char* kTemporaryPrefix = "~";
constexpr const char* kTemporaryExtension = ".TMP";
constexpr size_t kFileListIndexBuffer = size_t(1) << 20;

std::string withExtension(const std::string& path, const char* extension) {
  return drives::DosPath(path).withExtension(extension).text();
}

std::string temporaryPathFor(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string base = withExtension(name, "");
  return directory + kTemporaryPrefix + base + "-" + std::to_string(platform::currentProcessId()) +
         kTemporaryExtension;
}

std::string host(const std::string& dosPath) {
  auto resolved = drives::hostPath(dosPath);
  if (!resolved) throw MessageError(dosPath + " cannot be resolved.");
  return *resolved;
}

void removeQuietly(const std::string& dosPath) {
  if (auto resolved = drives::hostPath(dosPath)) platform::removePath(*resolved);
}

// Where a list being replaced waits while the new one is moved in:
// "~CD000042-<pid>.OLD" with its index "~CD000042-<pid>.OLX".
constexpr const char* kSetAsideExtension = ".OLD";
constexpr const char* kSetAsideIndexExtension = ".OLX";

void moveOrFail(const std::string& from, const std::string& to) {
  platform::Result<void> moved = platform::renamePath(from, to);
  if (!moved) throw SystemError(moved.error());
}

// Moves the finished table and its index into place: the index first, since
// the table's existence is what marks a disc as indexed. A list already in
// place (a disc read anew) is first set aside, table first, and removed
// once the new one is in: whenever the process dies, the name holds the
// old table with its own index, the new one with its own, or no table
// (clearStaleFileLists then puts the old one back), never a mix.
void moveIntoPlace(const std::string& temporary, const std::string& path) {
  std::string toIndex = host(withExtension(path, ".CDX"));
  std::string toTable = host(path);
  std::string asideTable, asideIndex;
  if (platform::pathExists(toTable)) {
    asideTable = host(withExtension(temporary, kSetAsideExtension));
    asideIndex = host(withExtension(temporary, kSetAsideIndexExtension));
    moveOrFail(toTable, asideTable);
    if (platform::pathExists(toIndex)) moveOrFail(toIndex, asideIndex);
  }
  moveOrFail(host(withExtension(temporary, ".CDX")), toIndex);
  moveOrFail(host(temporary), toTable);
  if (asideTable.empty()) return;
  (void)platform::removePath(asideIndex);  // none when the old list had no index
  (void)platform::removePath(asideTable);
}

void writeLine(CheckOutput& output, std::string_view first, const std::string& second) {
  output.newLine();
  output.write(first);
  output.write(second);
}

// A field of the record buffer as a file list stores it, without the
// blanks that pad it on the right (as the search index reads tables).
std::string_view storedBytes(const DataField& field) {
  std::string_view bytes(field.pointer(), field.length());
  while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  return bytes;
}

}  // namespace

DiscTotals indexTree(drives::DriveTree& tree, const std::string& directory, Database& table,
                     CheckOutput& output, search::PreparedList* prepared) {
  DiscTotals totals;
  stopPoint();
  // The drive is read on the walk's own thread while the records of what
  // it has read are written here.
  TreeWalk walk(tree, directory);
  DataField fileName = table.field("FILENAME");
  DataField pathField = table.field("PATH");
  DataField sizeField = table.field("SIZE");
  DataField dateField = table.field("DATE");
  std::string current = directory;
  std::string name;
  // Files of one directory mostly share a day: the date is converted once
  // for each new time stamp.
  std::int64_t lastModified = 0;
  char date[16] = "";
  bool haveDate = false;
  std::vector<WalkEvent> events;
  search::Record record;
  record.nameWidth = static_cast<std::uint32_t>(fileName.length());
  record.pathWidth = static_cast<std::uint32_t>(pathField.length());
  bool first = true;  // the directory the walk starts in is not one of its directories
  while (walk.next(events)) {
    for (const WalkEvent& event : events) {
      stopPoint();
      switch (event.kind) {
        case WalkEvent::Kind::Enter:
          writeLine(output, "Indexing ", event.text);
          current = event.text;
          if (!first) ++totals.directories;
          first = false;
          continue;
        case WalkEvent::Kind::Resume:
          current = event.text;
          continue;
        case WalkEvent::Kind::CannotRead:
          writeLine(output, "Cannot read ", event.text + " (" + event.why + ")");
          if (event.notEntered) ++totals.directories;
          continue;
        case WalkEvent::Kind::File:
          break;
      }
      ++totals.files;
      totals.bytes += event.size;
      table.startAppend();
      name = fileListName(event.text);
      fileName.assign(name.c_str());
      pathField.assign(current.c_str() + std::min<std::size_t>(2, current.size()));
      sizeField.assignInt(static_cast<long>(event.size));
      if (!haveDate || event.modified != lastModified) {
        Date day = FileBuffer::stampOf(event.modified).date();
        std::snprintf(date, sizeof date, "%04d%02d%02d", day.year() % 10000, day.month() % 100,
                      day.day() % 100);
        lastModified = event.modified;
        haveDate = true;
      }
      dateField.assign(date);
      table.append();
      if (prepared != nullptr) {
        ++record.number;
        record.name = storedBytes(fileName);
        record.path = storedBytes(pathField);
        record.size = storedBytes(sizeField);
        record.date = storedBytes(dateField);
        prepared->add(record);
      }
    }
  }
  // A walk ended by a stop request ends here, before its list is taken
  // for complete.
  stopPoint();
  return totals;
}

std::string withFileListNames(const std::string& text) {
  std::string out;
  size_t at = 0;
  auto digitsFrom = [&](size_t i) {
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  for (size_t found;
       (found = text.find(std::string(kTemporaryPrefix) + "CD", at)) != std::string::npos;) {
    size_t number = found + 3;
    size_t numberEnd = digitsFrom(number);
    size_t pidEnd =
        numberEnd < text.size() && text[numberEnd] == '-' ? digitsFrom(numberEnd + 1) : numberEnd;
    std::string extension = text.substr(pidEnd, 4);
    if (numberEnd == number || pidEnd <= numberEnd + 1 ||
        (extension != kTemporaryExtension && extension != ".CDX")) {
      out.append(text, at, number - at);
      at = number;
      continue;
    }
    out.append(text, at, found - at);
    out += "CD" + text.substr(number, numberEnd - number) +
           (extension == kTemporaryExtension ? ".DBF" : ".CDX");
    at = pidEnd + 4;
  }
  out.append(text, at, std::string::npos);
  return out;
}

std::string fileListName(std::string_view entryName) {
  std::string name(entryName);
  if (name.find('.') == std::string::npos) name += '.';
  return name.substr(0, kFileNameWidth);
}

DiscTotals indexDisk(const std::string& path, char driveLetter, drives::DriveTree& tree,
                     CheckOutput& output, search::PreparedList* prepared,
                     const BeforeMove& beforeMove) {
  DiscTotals totals;
  std::string temporary = temporaryPathFor(path);
  // A file list's keys come in walk order, close to random: they are sorted
  // in runs of a modest buffer (memory nearly the same for small and large
  // discs) and the FILENAME tag is written whole when the list is closed.
  // No other program opens the list before it is renamed into place.
  TableOptions writing;
  writing.indexAppendBuffer = kFileListIndexBuffer;
  writing.buildIndexAtEnd = true;
  Database table(temporary.c_str(), tableContext());
  table.addField("FILENAME", 'C', static_cast<int>(kFileNameWidth), 0);
  table.addField("PATH", 'C', static_cast<int>(kPathWidth), 0);
  table.addField("SIZE", 'N', 8, 0);
  table.addField("DATE", 'D', 0, 0);
  table.addTag("FILENAME", "FILENAME", nullptr, 0, 0);
  try {
    table.create(writing);
    std::string root(1, driveLetter);
    root += ":\\";
    totals = indexTree(tree, root, table, output, prepared);
    table.close();
    if (beforeMove) beforeMove(totals, temporary);
    moveIntoPlace(temporary, path);
    if (prepared != nullptr) prepared->seal();
  } catch (...) {
    table.closeQuietly();
    removeQuietly(temporary);
    removeQuietly(withExtension(temporary, ".CDX"));
    // A report names the file list the user knows, not its temporary name.
    try {
      throw;
    } catch (const DatabaseError& error) {
      std::string text = error.text();
      if (text.find(kTemporaryPrefix) == std::string::npos) throw;
      throw DatabaseError(withFileListNames(text), error.kind(), withFileListNames(error.file()));
    } catch (const MessageError& error) {
      std::string text = error.text();
      if (text.find(kTemporaryPrefix) == std::string::npos) throw;
      throw MessageError(withFileListNames(text));
    }
  }
  return totals;
}

namespace {

// What a dead run left of one list: "~CD000042-<pid>" and the extensions
// found after it.
struct Leftovers {
  std::string base;  // "~CD000042-<pid>", in the directory's spelling
  std::set<std::string> extensions;
};

// A list the run set aside while it replaced it (moveIntoPlace) is removed
// when the new list took its name, else put back with its own index: an
// index is set aside (.OLX) after its table, and the new index moves in
// from the temporary one, so with neither an .OLX nor a temporary index
// the index in place is the new one. The run's temporary files go only
// then: they are the evidence. Left for later while another program holds
// the disc's lock. False when left.
bool settleSetAsideList(const Leftovers& left) {
  std::string directory = std::string(kFileListDirectory) + "\\";
  std::string listName = left.base.substr(1, left.base.rfind('-') - 1) + ".DBF";
  bool busy = false;
  DiscLock lock = tryLockDisc(listName, busy);
  if (busy) return false;
  std::string table = directory + listName;
  std::string index = withExtension(table, ".CDX");
  std::string asideTable = directory + left.base + kSetAsideExtension;
  std::string asideIndex = directory + left.base + kSetAsideIndexExtension;
  if (!drives::dosPathExists(table)) {
    if (left.extensions.count(kSetAsideIndexExtension) != 0)
      moveOrFail(host(asideIndex), host(index));
    else if (left.extensions.count(".CDX") == 0)
      removeQuietly(index);  // the new list's
    moveOrFail(host(asideTable), host(table));
  }
  return true;
}

}  // namespace

void clearStaleFileLists() {
  FileBuffer entries;
  std::string pattern = std::string(kFileListDirectory) + "\\" + kTemporaryPrefix + "*.*";
  if (entries.findFirst(pattern)) return;
  std::map<std::string, Leftovers> dead;
  do {
    std::string name = entries.name();
    size_t dash = name.rfind('-');
    size_t dot = dash == std::string::npos ? std::string::npos : name.find('.', dash);
    if (dot == std::string::npos) continue;
    // The table, its index, the index the engine builds beside it before
    // renaming it (".CDX.new"), and a list set aside with its index.
    std::string extension = name.substr(dot);
    if (extension != kTemporaryExtension && extension != ".CDX" && extension != ".CDX.new" &&
        extension != kSetAsideExtension && extension != kSetAsideIndexExtension)
      continue;
    int pid = std::atoi(name.substr(dash + 1, dot - dash - 1).c_str());
    if (pid <= 0 || platform::processExists(pid)) continue;
    Leftovers& left = dead[name.substr(0, dot)];
    left.base = name.substr(0, dot);
    left.extensions.insert(extension);
  } while (!entries.findNext());
  // After the directory is read: putting a list back changes it.
  for (const auto& [base, left] : dead) {
    try {
      if (left.extensions.count(kSetAsideExtension) != 0 && !settleSetAsideList(left)) continue;
    } catch (const MessageError&) {
      continue;  // tried again by the next run; everything stays meanwhile
    }
    for (const std::string& extension : left.extensions)
      removeQuietly(std::string(kFileListDirectory) + "\\" + base + extension);
  }
}

void removeFileList(const std::string& path) {
  // The table first: its name is what marks the disc as indexed.
  for (const char* extension : {".DBF", ".CDX"}) {
    auto resolved = drives::hostPath(withExtension(path, extension));
    if (!resolved || !platform::pathExists(*resolved)) continue;
    platform::Result<void> removed = platform::removePath(*resolved);
    if (!removed) throw SystemError(removed.error());
  }
  if (auto directory = drives::hostPath(kFileListDirectory))
    (void)platform::syncDirectory(*directory);
}
