#include "app/file_list_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/disc_lock.h"
#include "app/file_buffer.h"
#include "app/folder_table.h"
#include "app/stop_point.h"
#include "app/tree_walk.h"
#include "app/whole_folders.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "layout/file_list_layout.h"
#include "platform/host_files.h"
#include "search/search_index.h"
#include "tables/data_field.h"
#include "tables/database.h"
#include "tables/date.h"

namespace {

// A file list under construction is "~CD000042-<pid>.TMP" with its memo
// file and index "~CD000042-<pid>.FPT" and ".CDX", and its folders table
// the same in the folders' directory: no reader takes it for a file list,
// and the process id tells a later run whether its writer is still at work.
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

// Where the parts of a list being replaced wait while the new ones move
// in: "~CD000042-<pid>.OLD" for a table (the list's, and its folders
// table in the folders' directory), ".OLM" for its memo file and ".OLX"
// for the list's index.
constexpr const char* kSetAsideExtension = ".OLD";
constexpr const char* kSetAsideMemoExtension = ".OLM";
constexpr const char* kSetAsideIndexExtension = ".OLX";

void moveOrFail(const std::string& from, const std::string& to) {
  platform::Result<void> moved = platform::renamePath(from, to);
  if (!moved) throw SystemError(moved.error());
}

// One file of a list: under construction, in its place, and set aside.
struct ListPart {
  std::string temporary, place, aside;
};

// The files of a file list under construction at temporary, in the order
// they are moved into place: the folders table first, then the list's
// memo file and index, and the list's table last, since its existence is
// what marks a disc as indexed. A crash part way leaves no list (the disc
// is indexed again) or a list whose folders are in place.
std::vector<ListPart> partsOfList(const std::string& temporary, const std::string& path) {
  std::string folders = foldersTableOf(temporary);
  std::string foldersPlace = foldersTableOf(path);
  auto part = [](const std::string& from, const std::string& to, const char* extension,
                 const char* asideExtension) {
    return ListPart{withExtension(from, extension), withExtension(to, extension),
                    withExtension(from, asideExtension)};
  };
  return {part(folders, foldersPlace, ".FPT", kSetAsideMemoExtension),
          ListPart{folders, foldersPlace, withExtension(folders, kSetAsideExtension)},
          part(temporary, path, ".FPT", kSetAsideMemoExtension),
          part(temporary, path, ".CDX", kSetAsideIndexExtension),
          ListPart{temporary, path, withExtension(temporary, kSetAsideExtension)}};
}

// Moves the finished list into place (partsOfList tells the order). A
// list already in place (a disc read anew) is first set aside, its table
// first, and removed once the new one is in: whenever the process dies, the
// name holds the old table with its own parts, the new one with its own, or
// no table (clearStaleFileLists then puts the old list back), never a mix.
void moveIntoPlace(const std::string& temporary, const std::string& path) {
  std::vector<ListPart> parts = partsOfList(temporary, path);
  const ListPart& table = parts.back();
  bool replacing = platform::pathExists(host(table.place));
  if (replacing) {
    moveOrFail(host(table.place), host(table.aside));
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      // An older list may lack a part (a list from before the folders table).
      if (platform::pathExists(host(parts[i].place)))
        moveOrFail(host(parts[i].place), host(parts[i].aside));
    }
  }
  for (const ListPart& part : parts) moveOrFail(host(part.temporary), host(part.place));
  if (!replacing) return;
  // The table last: while it is set aside, the run's leftovers show a
  // replacement that was under way.
  for (const ListPart& part : parts) (void)platform::removePath(host(part.aside));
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
                     FolderTableWriter& folders, CheckOutput& output,
                     search::PreparedList* prepared) {
  DiscTotals totals;
  stopPoint();
  // The drive is read on the walk's own thread while the records of what
  // it has read are written here.
  TreeWalk walk(tree, directory);
  DataField fileName = table.field(kFileNameField);
  DataField pathField = table.field(kPathField);
  DataField sizeField = table.field(kSizeField);
  DataField dateField = table.field(kDateField);
  MemoField wholeNameField = table.memo(kWholeNameField);
  DataField folderField = table.field(kFolderField);
  DataField bytesField = table.field(kBytesField);
  DataField modifiedField = table.field(kModifiedField);
  std::string current = directory;
  std::string folder;  // FOLDER of the current directory's files
  std::string name;
  std::string wholeName;
  // Files of one directory mostly share a day: the date is converted once
  // for each new time stamp.
  std::int64_t lastModified = 0;
  char date[16] = "";
  bool haveDate = false;
  std::vector<WalkEvent> events;
  search::Record record;
  record.nameWidth = static_cast<std::uint32_t>(fileName.length());
  record.pathWidth = static_cast<std::uint32_t>(pathField.length());
  record.wholeNameKnown = record.wholePathKnown = true;
  // The whole path of the current folder; each folder's entry goes to the
  // prepared index too.
  WholeFolders whole(prepared == nullptr
                         ? std::function<void(const search::Record&)>()
                         : [prepared](const search::Record& entry) { prepared->add(entry); });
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
          folders.enter(event.name, event.modified);
          whole.enter(event.name, folders.current(), event.modified);
          folder = rightAligned(folders.current(), kFolderWidth);
          continue;
        case WalkEvent::Kind::Resume:
          current = event.text;
          folders.leave();
          whole.leave();
          folder = rightAligned(folders.current(), kFolderWidth);
          continue;
        case WalkEvent::Kind::CannotRead:
          writeLine(output, "Cannot read ", event.text + " (" + event.why + ")");
          if (event.notEntered) {
            ++totals.directories;
            folders.notEntered(event.name, event.modified);
            whole.notEntered(event.name, folders.records(), event.modified);
          } else {
            folders.partial();
          }
          continue;
        case WalkEvent::Kind::File:
          break;
      }
      ++totals.files;
      totals.bytes += event.size;
      folders.file(event.size);
      whole.file(event.size);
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
      // The whole name only where the FILENAME does not give it back: an
      // empty memo costs no memo block.
      wholeName = wholeNameOf(event.name);
      if (needsWholeName(name, wholeName)) wholeNameField.assign(wholeName);
      folderField.store(folder);
      bytesField.store(rightAligned(event.size, kBytesWidth));
      modifiedField.store(modifiedText(event.modified));
      table.append();
      if (prepared != nullptr) {
        ++record.number;
        record.name = storedBytes(fileName);
        record.path = storedBytes(pathField);
        record.size = storedBytes(sizeField);
        record.date = storedBytes(dateField);
        record.wholeName = wholeName;
        record.wholePath = whole.path();
        record.bytes = event.size;
        record.modified = std::nullopt;
        if (event.modified >= kEarliestModified && event.modified <= kLatestModified)
          record.modified = event.modified;
        record.folderRecord = static_cast<std::uint32_t>(folders.current());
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
        (extension != kTemporaryExtension && extension != ".CDX" && extension != ".FPT")) {
      out.append(text, at, number - at);
      at = number;
      continue;
    }
    out.append(text, at, found - at);
    out += "CD" + text.substr(number, numberEnd - number) +
           (extension == kTemporaryExtension ? ".DBF" : extension);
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

DiscTotals indexDisc(const std::string& path, char driveLetter, drives::DriveTree& tree,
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
  writing.memoBlockSize = kListMemoBlockSize;
  Database table(temporary.c_str(), tableContext());
  // The suite's four fields first, as the suite writes them; the whole
  // entry after them.
  table.addField(kFileNameField, 'C', static_cast<int>(kFileNameWidth), 0);
  table.addField(kPathField, 'C', static_cast<int>(kPathWidth), 0);
  table.addField(kSizeField, 'N', static_cast<int>(kSizeWidth), 0);
  table.addField(kDateField, 'D', 0, 0);
  table.addField(kWholeNameField, 'M', 0, 0);
  table.addField(kFolderField, 'N', static_cast<int>(kFolderWidth), 0);
  table.addField(kBytesField, 'N', static_cast<int>(kBytesWidth), 0);
  table.addField(kModifiedField, 'N', static_cast<int>(kModifiedWidth), 0);
  table.addTag(kFileNameTag, kFileNameField, nullptr, 0, 0);
  std::optional<FolderTableWriter> folders;
  try {
    std::string foldersTable = foldersTableOf(temporary);
    (void)drives::createDosDirectory(foldersTable.substr(0, foldersTable.rfind('\\')));
    table.create(writing);
    folders.emplace(foldersTable);
    std::string root(1, driveLetter);
    root += ":\\";
    totals = indexTree(tree, root, table, *folders, output, prepared);
    table.close();
    std::string stamp = fileListStamp(host(temporary));
    if (stamp.empty()) throw MessageError(temporary + " cannot be read.");
    folders->finish(stamp);
    if (beforeMove) beforeMove(totals, temporary);
    moveIntoPlace(temporary, path);
    if (prepared != nullptr) prepared->seal();
  } catch (...) {
    table.closeQuietly();
    if (folders) folders->closeQuietly();
    // A replacement that failed part way keeps its temporaries: they tell
    // clearStaleFileLists which parts in place are the new ones.
    std::vector<ListPart> parts = partsOfList(temporary, path);
    auto aside = drives::hostPath(parts.back().aside);
    if (!aside || !platform::pathExists(*aside)) {
      for (const ListPart& part : parts) removeQuietly(part.temporary);
    }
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

// Puts back the list a dead run set aside while replacing it (moveIntoPlace)
// unless the new table took its name. A part is set aside after the table
// and the new one moves in from its temporary, so a part with neither a
// set-aside nor a temporary file is the new list's and goes. Left for
// later while another program holds the disc's lock. False when left.
bool settleSetAsideList(const std::string& base) {
  std::string directory = std::string(kFileListDirectory) + "\\";
  std::string listName = base.substr(1, base.rfind('-') - 1) + ".DBF";
  bool busy = false;
  DiscLock lock = tryLockDisc(listName, busy);
  if (busy) return false;
  std::vector<ListPart> parts =
      partsOfList(directory + base + kTemporaryExtension, directory + listName);
  const ListPart& table = parts.back();
  if (drives::dosPathExists(table.place) || !drives::dosPathExists(table.aside)) return true;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const ListPart& part = parts[i];
    if (drives::dosPathExists(part.aside))
      moveOrFail(host(part.aside), host(part.place));
    else if (!drives::dosPathExists(part.temporary))
      removeQuietly(part.place);
  }
  moveOrFail(host(table.aside), host(table.place));
  return true;
}

}  // namespace

void clearStaleFileLists() {
  std::string lists = kFileListDirectory;
  // What each dead run left, by "~CD000042-<pid>", in both directories.
  std::map<std::string, std::vector<std::string>> dead;
  std::set<std::string> replacing;
  for (const std::string& directory : {lists, lists + "\\" + kFoldersDirectory}) {
    FileBuffer entries;
    if (entries.findFirst(directory + "\\" + kTemporaryPrefix + "*.*")) continue;
    do {
      std::string name = entries.name();
      size_t dash = name.rfind('-');
      size_t dot = dash == std::string::npos ? std::string::npos : name.find('.', dash);
      if (dot == std::string::npos) continue;
      // A table, its memo file and index, the index the engine builds
      // beside it before renaming it (".CDX.new"), and the parts of a list
      // set aside.
      std::string extension = name.substr(dot);
      if (extension != kTemporaryExtension && extension != ".FPT" && extension != ".CDX" &&
          extension != ".CDX.new" && extension != kSetAsideExtension &&
          extension != kSetAsideMemoExtension && extension != kSetAsideIndexExtension)
        continue;
      int pid = std::atoi(name.substr(dash + 1, dot - dash - 1).c_str());
      if (pid <= 0 || platform::processExists(pid)) continue;
      std::string base = name.substr(0, dot);
      dead[base].push_back(directory + "\\" + name);
      if (directory == lists && extension == kSetAsideExtension) replacing.insert(base);
    } while (!entries.findNext());
  }
  // After the directories are read: putting a list back changes them. The
  // run's files go only once its list is settled: they are the evidence.
  for (const auto& [base, files] : dead) {
    try {
      if (replacing.count(base) != 0 && !settleSetAsideList(base)) continue;
    } catch (const MessageError&) {
      continue;  // tried again by the next run; everything stays meanwhile
    }
    for (const std::string& file : files) removeQuietly(file);
  }
}

void removeFileList(const std::string& path) {
  // The table first: its name is what marks the disc as indexed.
  std::string folders = foldersTableOf(path);
  for (const std::string& part : {path, withExtension(path, ".CDX"), withExtension(path, ".FPT"),
                                  folders, withExtension(folders, ".FPT")}) {
    auto resolved = drives::hostPath(part);
    if (!resolved || !platform::pathExists(*resolved)) continue;
    platform::Result<void> removed = platform::removePath(*resolved);
    if (!removed) throw SystemError(removed.error());
  }
  std::string lists = kFileListDirectory;
  for (const std::string& directory : {lists, lists + "\\" + kFoldersDirectory}) {
    if (auto resolved = drives::hostPath(directory)) (void)platform::syncDirectory(*resolved);
  }
}
