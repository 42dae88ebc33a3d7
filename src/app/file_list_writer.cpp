#include "app/file_list_writer.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/control_tables.h"
#include "app/stop_point.h"
#include "platform/dos_path.h"
#include "platform/host_files.h"
#include "support/date.h"
#include "support/file_buffer.h"
#include "support/message_error.h"
#include "tables/database.h"
#include "ui/screen.h"

namespace {

// A file list under construction is "~CD000042-<pid>.TMP" with its index
// "~CD000042-<pid>.CDX": no reader takes it for a file list, and the process
// id tells a later run whether its writer is still at work.
constexpr const char* kTemporaryPrefix = "~";
constexpr const char* kTemporaryExtension = ".TMP";
constexpr size_t kFileListIndexBuffer = size_t(1) << 20;

std::string withExtension(const std::string& path, const char* extension) {
  return platform::DosPath(path).withExtension(extension).text();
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
  auto resolved = platform::hostPath(dosPath);
  if (!resolved) throw MessageError(dosPath + " cannot be resolved.");
  return *resolved;
}

void removeQuietly(const std::string& dosPath) {
  if (auto resolved = platform::hostPath(dosPath)) platform::removePath(*resolved);
}

// Moves the finished table and its index into place: the index first, since
// the table's existence is what marks a disc as indexed.
void moveIntoPlace(const std::string& temporary, const std::string& path) {
  std::string fromIndex = host(withExtension(temporary, ".CDX"));
  std::string toIndex = host(withExtension(path, ".CDX"));
  std::string fromTable = host(temporary);
  std::string toTable = host(path);
  if (!platform::renamePath(fromIndex, toIndex) || !platform::renamePath(fromTable, toTable))
    throw SystemError();
}

}  // namespace

namespace {

void writeLine(const std::string& first, const std::string& second) {
  Screen& screen = *currentScreen;
  screen.newLine(1);
  screen.write(first.c_str(), first.size());
  screen.write(second.c_str(), second.size());
}

void cannotRead(const std::string& directory, const std::string& why) {
  writeLine("Cannot read ", directory + " (" + why + ")");
}

}  // namespace

void indexTree(platform::DriveTree& tree, const std::string& directory, Database& table,
               DiscTotals* totals) {
  stopPoint();
  writeLine("Indexing ", directory);

  std::vector<platform::DriveEntry> entries;
  std::string why;
  if (!tree.list(entries, why)) cannotRead(directory, why);
  std::string path = directory.substr(2);
  char date[16];
  for (const platform::DriveEntry& entry : entries) {
    stopPoint();
    if (entry.isDirectory) {
      if (totals != nullptr) ++totals->directories;
      std::string below = directory + entry.name + "\\";
      if (!tree.enter(entry, why)) {
        cannotRead(below, why);
        continue;
      }
      indexTree(tree, below, table, totals);
      tree.leave();
      continue;
    }
    if (totals != nullptr) {
      ++totals->files;
      totals->bytes += entry.size;
    }
    table.startAppend();
    std::string fileName = fileListName(entry.name);
    table.field("FILENAME").assign(fileName.c_str());
    table.field("PATH").assign(path.c_str());
    table.field("SIZE").assignInt(static_cast<long>(entry.size));
    Date day = FileBuffer::stampOf(entry.modified).date();
    std::snprintf(date, sizeof date, "%04d%02d%02d", day.year() % 10000, day.month() % 100,
                  day.day() % 100);
    table.field("DATE").assign(date);
    table.append();
  }
}

std::string fileListName(std::string_view entryName) {
  std::string name(entryName);
  if (name.find('.') == std::string::npos) name += '.';
  return name.substr(0, kFileNameWidth);
}

DiscTotals indexDisk(const std::string& path, char driveLetter, platform::DriveTree& tree) {
  DiscTotals totals;
  std::string temporary = temporaryPathFor(path);
  // A file list's keys come in walk order, close to random: a modest buffer
  // keeps memory nearly the same for small and large discs at little cost.
  tableContext()->indexAppendBuffer = kFileListIndexBuffer;
  Database table(temporary.c_str(), tableContext());
  table.addField("FILENAME", 'C', static_cast<int>(kFileNameWidth), 0);
  table.addField("PATH", 'C', static_cast<int>(kPathWidth), 0);
  table.addField("SIZE", 'N', 8, 0);
  table.addField("DATE", 'D', 0, 0);
  table.addTag("FILENAME", "FILENAME", nullptr, 0, 0);
  try {
    table.create();
    std::string root(1, driveLetter);
    root += ":\\";
    indexTree(tree, root, table, &totals);
    table.close();
    moveIntoPlace(temporary, path);
  } catch (...) {
    try {
      table.close();
    } catch (const MessageError&) {
      // The error already on its way is the one to report.
    }
    removeQuietly(temporary);
    removeQuietly(withExtension(temporary, ".CDX"));
    throw;
  }
  return totals;
}

void clearStaleFileLists() {
  FileBuffer entries;
  std::string pattern = std::string(kFileListDirectory) + "\\" + kTemporaryPrefix + "*.*";
  if (entries.findFirst(pattern)) return;
  do {
    std::string name = entries.name();
    size_t dash = name.rfind('-');
    size_t dot = name.rfind('.');
    if (dash == std::string::npos || dot == std::string::npos || dot < dash) continue;
    std::string extension = name.substr(dot);
    if (extension != kTemporaryExtension && extension != ".CDX") continue;
    int pid = std::atoi(name.substr(dash + 1, dot - dash - 1).c_str());
    if (pid <= 0 || platform::processExists(pid)) continue;
    removeQuietly(std::string(kFileListDirectory) + "\\" + name);
  } while (!entries.findNext());
}
