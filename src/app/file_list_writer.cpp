#include "app/file_list_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "app/file_buffer.h"
#include "app/folder_table.h"
#include "app/stop_point.h"
#include "app/tree_walk.h"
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

// The files of a file list under construction at temporary and their
// places, in the order they are moved there: the folders table first, then
// the list's memo file and index, and the list's table last, since its
// existence is what marks a disc as indexed. A crash part way leaves no
// list (the disc is indexed again) or a list whose folders are in place.
std::vector<std::pair<std::string, std::string>> filesOfList(const std::string& temporary,
                                                             const std::string& path) {
  std::string folders = foldersTableOf(temporary);
  std::string foldersPlace = foldersTableOf(path);
  return {{withExtension(folders, ".FPT"), withExtension(foldersPlace, ".FPT")},
          {folders, foldersPlace},
          {withExtension(temporary, ".FPT"), withExtension(path, ".FPT")},
          {withExtension(temporary, ".CDX"), withExtension(path, ".CDX")},
          {temporary, path}};
}

void moveIntoPlace(const std::string& temporary, const std::string& path) {
  for (const auto& [from, to] : filesOfList(temporary, path)) {
    platform::Result<void> moved = platform::renamePath(host(from), host(to));
    if (!moved) throw SystemError(moved.error());
  }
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
          folder = rightAligned(folders.current(), kFolderWidth);
          continue;
        case WalkEvent::Kind::Resume:
          current = event.text;
          folders.leave();
          folder = rightAligned(folders.current(), kFolderWidth);
          continue;
        case WalkEvent::Kind::CannotRead:
          writeLine(output, "Cannot read ", event.text + " (" + event.why + ")");
          if (event.notEntered) {
            ++totals.directories;
            folders.notEntered(event.name, event.modified);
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
                     CheckOutput& output, search::PreparedList* prepared) {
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
    moveIntoPlace(temporary, path);
    if (prepared != nullptr) prepared->seal();
  } catch (...) {
    table.closeQuietly();
    if (folders) folders->closeQuietly();
    for (const auto& file : filesOfList(temporary, path)) removeQuietly(file.first);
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

void clearStaleFileLists() {
  std::string lists = kFileListDirectory;
  for (const std::string& directory : {lists, lists + "\\" + kFoldersDirectory}) {
    FileBuffer entries;
    if (entries.findFirst(directory + "\\" + kTemporaryPrefix + "*.*")) continue;
    do {
      std::string name = entries.name();
      size_t dash = name.rfind('-');
      size_t dot = name.rfind('.');
      if (dash == std::string::npos || dot == std::string::npos || dot < dash) continue;
      std::string extension = name.substr(dot);
      if (extension != kTemporaryExtension && extension != ".CDX" && extension != ".FPT") continue;
      int pid = std::atoi(name.substr(dash + 1, dot - dash - 1).c_str());
      if (pid <= 0 || platform::processExists(pid)) continue;
      removeQuietly(directory + "\\" + name);
    } while (!entries.findNext());
  }
}
