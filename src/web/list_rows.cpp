#include "web/list_rows.h"

#include <fcntl.h>

#include <algorithm>
#include <unordered_map>

#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "find/output.h"
#include "layout/catalogue_layout.h"
#include "layout/file_list_layout.h"
#include "lists/whole_list.h"

namespace web {

namespace {

std::string hostListPath(const find::Disc& disc) {
  std::string dos = std::string(kFileListDirectory) + "\\" + disc.table;
  auto host = drives::hostPath(dos);
  return host ? *host : std::string();
}

// Folders below each folder, for the folders made from stored paths.
void countFolders(ListRows& rows) {
  for (size_t f = rows.folders.size(); f-- > 1;) {
    FolderRow& folder = rows.folders[f];
    rows.folders[folder.parent].directories += folder.directories + 1;
  }
}

// Builds a list's compact form from its folders and its records, in
// record order.
class Builder {
 public:
  explicit Builder(ListRows& rows) : rows_(rows) {}

  // The folders table's folders in record order, the root first.
  void addFolder(const lists::Folder& folder) {
    std::uint32_t index = static_cast<std::uint32_t>(rows_.folders.size());
    std::uint32_t parent = kNoFolder;
    if (index > 0) {
      // The reader hands out a folder only after its parent.
      parent = folder.parent < byRecord_.size() ? byRecord_[folder.parent] : kNoFolder;
      if (parent == kNoFolder) parent = 0;
    }
    if (folder.record >= byRecord_.size()) byRecord_.resize(folder.record + 1, kNoFolder);
    byRecord_[folder.record] = index;
    FolderRow& row = newFolder(parent, index == 0 ? std::string() : find::visibleUtf8(folder.name));
    row.files = folder.files;
    row.directories = folder.dirs;
    row.bytes = folder.bytes;
    row.partial = folder.partial;
    if (folder.modified) {
      row.modifiedKnown = true;
      row.modified = *folder.modified;
    }
  }

  void add(const lists::Entry& entry) {
    FileRow row;
    auto [place, added] = dirIndex_.try_emplace(std::string(entry.path),
                                                static_cast<std::uint32_t>(rows_.dirs.size()));
    bool pathCut = !entry.wholePath && entry.path.size() >= entry.pathWidth;
    if (added) {
      rows_.dirs.emplace_back(entry.path);
      rows_.dirCut.push_back(pathCut);
    }
    row.dir = place->second;
    if (!begun_) useFolders();
    if (rows_.wholeFolders)
      row.folder = entry.folder < byRecord_.size() && byRecord_[entry.folder] != kNoFolder
                       ? byRecord_[entry.folder]
                       : 0;
    else
      row.folder = folderOfPath(entry.path, pathCut);
    if (pathCut) ++rows_.cutPaths;
    if (entry.wholeName) rows_.wholeNames = true;
    row.nameCut = !entry.wholeName && entry.fileName.size() >= entry.nameWidth;
    std::string shown = find::visibleUtf8(entry.name);
    std::string_view name = std::string_view(shown).substr(0, 0xFFFF);
    std::string_view stored = entry.fileName.substr(0, 0xFF);
    row.nameAt = static_cast<std::uint32_t>(rows_.names.size());
    row.nameLength = static_cast<std::uint16_t>(name.size());
    row.storedLength = static_cast<std::uint8_t>(stored.size());
    rows_.names.append(name);
    rows_.names.append(stored);
    row.dateLength = static_cast<std::uint8_t>(std::min<size_t>(entry.date.size(), 8));
    std::copy_n(entry.date.data(), row.dateLength, row.date);
    if (entry.modified) {
      row.modifiedKnown = true;
      row.modified.set(static_cast<std::uint64_t>(*entry.modified));
    }
    std::string_view size = entry.size;
    while (!size.empty() && size.front() == ' ') size.remove_prefix(1);
    if (entry.bytes) {
      row.sizeKnown = true;
      row.size.set(*entry.bytes);
      rows_.bytes += *entry.bytes;
    } else {
      ++rows_.unknownSizes;
    }
    // SIZE as stored, where it is not the size: "********" for a size of
    // 100,000,000 bytes or more.
    if (!entry.bytes || size != std::to_string(*entry.bytes))
      rows_.oddSizes.emplace_back(static_cast<std::uint32_t>(rows_.files.size()), size);
    if (!rows_.wholeFolders) countUp(row);
    rows_.files.push_back(row);
  }

  void finish() {
    if (!begun_) useFolders();
    rows_.names.shrink_to_fit();
    rows_.files.shrink_to_fit();
    rows_.folders.shrink_to_fit();
    if (rows_.wholeFolders) {
      // The root's totals are the disc's, as the walk counted them.
      const FolderRow& root = rows_.folders.front();
      rows_.directories = static_cast<long>(root.directories);
      rows_.bytes = root.bytes;
    } else {
      countFolders(rows_);
      rows_.directories = static_cast<long>(rows_.folders.size()) - 1;
    }
  }

 private:
  // Once the folders are in: the folders table's when it gave them, else
  // a root for the folders the stored paths name.
  void useFolders() {
    begun_ = true;
    rows_.wholeFolders = !rows_.folders.empty();
    if (!rows_.wholeFolders) newFolder(kNoFolder, {});
  }

  FolderRow& newFolder(std::uint32_t parent, std::string_view name) {
    std::uint32_t index = static_cast<std::uint32_t>(rows_.folders.size());
    FolderRow& row = rows_.folders.emplace_back();
    row.parent = parent;
    row.nameAt = static_cast<std::uint32_t>(rows_.names.size());
    row.nameLength = static_cast<std::uint32_t>(name.size());
    rows_.names.append(name);
    if (parent != kNoFolder) {
      // Kept in the order met: the last child is found through lastChild_.
      if (lastChild_.size() < rows_.folders.size()) lastChild_.resize(rows_.folders.size() * 2);
      FolderRow& above = rows_.folders[parent];
      if (above.firstChild == kNoFolder)
        above.firstChild = index;
      else
        rows_.folders[lastChild_[parent]].nextSibling = index;
      lastChild_[parent] = index;
    }
    return rows_.folders.back();
  }

  // The folder a stored path names ("\DOCS\SUB\"), made with the folders
  // on the way when new. A path cut inside a name ("\DOCS\LONGNA") is
  // taken as that folder, marked cut, as is the folder a cut path ends in.
  std::uint32_t folderOfPath(std::string_view path, bool cut) {
    auto known = pathFolder_.find(std::string(path));
    if (known != pathFolder_.end()) return known->second;
    std::uint32_t folder = 0;
    size_t at = path.empty() || path.front() != '\\' ? 0 : 1;
    while (at < path.size()) {
      size_t end = path.find('\\', at);
      if (end == std::string_view::npos) end = path.size();
      if (end > at) folder = childNamed(folder, find::visible(path.substr(at, end - at)));
      at = end + 1;
    }
    if (cut) rows_.folders[folder].cut = true;
    pathFolder_.emplace(path, folder);
    return folder;
  }

  std::uint32_t childNamed(std::uint32_t parent, const std::string& name) {
    auto [place, added] = childIndex_.try_emplace(std::to_string(parent) + '/' + name,
                                                  static_cast<std::uint32_t>(rows_.folders.size()));
    if (added) newFolder(parent, name);
    return place->second;
  }

  // A file counted in its folder and every folder above it.
  void countUp(const FileRow& row) {
    for (std::uint32_t f = row.folder; f != kNoFolder; f = rows_.folders[f].parent) {
      FolderRow& folder = rows_.folders[f];
      ++folder.files;
      if (row.sizeKnown)
        folder.bytes += row.size.get();
      else
        ++folder.unknownSizes;
    }
  }

  ListRows& rows_;
  std::unordered_map<std::string, std::uint32_t> dirIndex_;
  std::unordered_map<std::string, std::uint32_t> pathFolder_;
  std::unordered_map<std::string, std::uint32_t> childIndex_;
  std::vector<std::uint32_t> lastChild_;
  std::vector<std::uint32_t> byRecord_;  // a folder's index by its record number
  bool begun_ = false;                   // the files have begun
};

struct HeaderSound {};

}  // namespace

bool numericSize(std::string_view text) {
  if (text.empty() || text.size() > 19) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string ListRows::pathOf(std::uint32_t folder) const {
  std::vector<std::uint32_t> way;
  for (std::uint32_t f = folder; f < folders.size() && f != 0; f = folders[f].parent)
    way.push_back(f);
  std::string path = "/";
  for (auto f = way.rbegin(); f != way.rend(); ++f) {
    path += nameOf(folders[*f]);
    path += '/';
  }
  return path;
}

std::uint32_t ListRows::folderAt(std::string_view path) const {
  if (folders.empty() || path.empty() || path.front() != '/' || path.back() != '/')
    return kNoFolder;
  std::uint32_t folder = 0;
  for (size_t at = 1; at < path.size();) {
    size_t end = path.find('/', at);
    std::string_view name = path.substr(at, end - at);
    std::uint32_t child = folders[folder].firstChild;
    while (child != kNoFolder && nameOf(folders[child]) != name) child = folders[child].nextSibling;
    if (child == kNoFolder) return kNoFolder;
    folder = child;
    at = end + 1;
  }
  return folder;
}

bool ListRows::hasOddSize(std::uint32_t file) const {
  auto place = std::lower_bound(oddSizes.begin(), oddSizes.end(), file,
                                [](const auto& odd, std::uint32_t f) { return odd.first < f; });
  return place != oddSizes.end() && place->first == file;
}

std::string ListRows::oddSize(std::uint32_t file) const {
  auto place = std::lower_bound(oddSizes.begin(), oddSizes.end(), file,
                                [](const auto& odd, std::uint32_t f) { return odd.first < f; });
  return place != oddSizes.end() && place->first == file ? place->second : std::string();
}

size_t ListRows::bytesHeld() const {
  size_t held = sizeof(ListRows) + names.capacity() + files.capacity() * sizeof(FileRow) +
                folders.capacity() * sizeof(FolderRow) + dirCut.capacity() / 8;
  for (const std::string& dir : dirs) held += sizeof dir + dir.capacity();
  for (const auto& odd : oddSizes) held += sizeof odd + odd.second.capacity();
  return held;
}

// Through the lists floor's reader (the table scan the search index uses,
// which refuses what the table engine refuses); a list it refuses is left
// to the search's own reading, which skips it with the warning
// cdindex-find gives.
std::shared_ptr<const ListRows> readListRows(const find::Disc& disc) {
  std::string host = hostListPath(disc);
  if (!host.empty()) {
    auto rows = std::make_shared<ListRows>();
    Builder builder(*rows);
    // Stamped before it is read: a list replaced meanwhile is read again
    // by the next request, its stamp no longer the one kept.
    search::stampAt(AT_FDCWD, host, rows->stamp);
    lists::ListReading reading;
    reading.folder = [&](const lists::Folder& folder) { builder.addFolder(folder); };
    reading.entry = [&](const lists::Entry& entry) { builder.add(entry); };
    try {
      lists::readWholeList(host, reading);
      builder.finish();
      return rows;
    } catch (const MessageError&) {
      // Read again below for the warning.
    }
  }
  auto rows = std::make_shared<ListRows>();
  if (!host.empty()) search::stampAt(AT_FDCWD, host, rows->stamp);
  std::vector<find::FileEntry> entries;
  if (find::searchFileList(disc, find::Query::all(), false, entries) ==
      find::SearchOutcome::Skipped) {
    rows->readable = false;
    return rows;
  }
  // The engine read what the scan refused: its stored values, as they are.
  Builder builder(*rows);
  rows->files.reserve(entries.size());
  std::string name;
  for (const find::FileEntry& found : entries) {
    lists::Entry entry;
    entry.record = static_cast<std::uint32_t>(found.record);
    entry.fileName = found.name;
    entry.path = found.path;
    entry.size = found.size;
    entry.date = found.date;
    entry.nameWidth = static_cast<std::uint32_t>(found.name.size() + (found.nameCut ? 0 : 1));
    entry.pathWidth = static_cast<std::uint32_t>(found.path.size() + (found.pathCut ? 0 : 1));
    name = fileNameReadBack(found.name);
    entry.name = name;
    if (auto bytes = lists::storedNumber(found.size); bytes && numericSize(found.size))
      entry.bytes = static_cast<std::uint64_t>(*bytes);
    builder.add(entry);
  }
  builder.finish();
  return rows;
}

std::shared_ptr<const ListRows> listRowsFrom(
    const std::function<void(const lists::ListReading&)>& read) {
  auto rows = std::make_shared<ListRows>();
  Builder builder(*rows);
  lists::ListReading reading;
  reading.folder = [&](const lists::Folder& folder) { builder.addFolder(folder); };
  reading.entry = [&](const lists::Entry& entry) { builder.add(entry); };
  read(reading);
  builder.finish();
  return rows;
}

bool listReadable(const find::Disc& disc) {
  std::string host = hostListPath(disc);
  if (!host.empty()) {
    lists::ListReading reading;
    reading.begin = [] { throw HeaderSound{}; };
    reading.entry = [](const lists::Entry&) {};
    try {
      lists::readWholeList(host, reading);
    } catch (const HeaderSound&) {
      return true;
    } catch (const MessageError&) {
      // Read below for the warning.
    }
  }
  return readListRows(disc)->readable;
}

std::shared_ptr<const ListRows> ListCache::rows(const find::Disc& disc) {
  search::ListStamp now;
  std::string host = hostListPath(disc);
  bool stamped = !host.empty() && search::stampAt(AT_FDCWD, host, now);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->table != disc.table) continue;
      if (stamped && entry->rows->stamp == now) {
        entries_.splice(entries_.begin(), entries_, entry);
        return entry->rows;
      }
      held_ -= entry->rows->bytesHeld();
      entries_.erase(entry);
      break;
    }
  }
  std::shared_ptr<const ListRows> rows = readListRows(disc);
  size_t size = rows->bytesHeld();
  if (size > budget_) return rows;  // served, not kept
  std::lock_guard<std::mutex> guard(mutex_);
  for (const Entry& entry : entries_)
    if (entry.table == disc.table) return rows;  // another request read it meanwhile
  entries_.push_front({disc.table, rows});
  held_ += size;
  while (held_ > budget_ && !entries_.empty()) {
    held_ -= entries_.back().rows->bytesHeld();
    entries_.pop_back();
  }
  return rows;
}

size_t ListCache::held() {
  std::lock_guard<std::mutex> guard(mutex_);
  return held_;
}

}  // namespace web
