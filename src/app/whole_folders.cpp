/*
 * Keeps a stack of open folders beside path_ and reports each folder but the root through entry_
 * once its size is known. enter pushes a folder and extends path_. leave pops it, adds its bytes
 * to its parent and reports it under the parent's path. notEntered reports a folder at once, with
 * no bytes.
 */
#include "app/whole_folders.h"

#include "layout/file_list_layout.h"

void WholeFolders::give(const Open& folder, std::string_view parentPath) {
  if (!entry_) return;
  search::Record entry;
  entry.folder = true;
  entry.number = static_cast<std::uint32_t>(folder.number);
  entry.wholeName = folder.name;
  entry.wholePath = parentPath;
  entry.wholeNameKnown = entry.wholePathKnown = true;
  entry.bytes = folder.bytes;
  // A modification time outside the list's range is not copied into the record.
  if (folder.modified >= kEarliestModified && folder.modified <= kLatestModified)
    entry.modified = folder.modified;
  entry.folderRecord = static_cast<std::uint32_t>(folder.parent);
  entry_(entry);
}

void WholeFolders::enter(std::string_view hostName, std::uint64_t number, std::int64_t modified) {
  Open folder;
  folder.number = number;
  folder.parent = open_.empty() ? 0 : open_.back().number;
  folder.modified = modified;
  folder.pathLength = path_.size();
  if (!open_.empty()) {
    folder.name = wholeNameOf(hostName);
    path_ += folder.name;
    path_ += '/';
  }
  open_.push_back(std::move(folder));
}

void WholeFolders::notEntered(std::string_view hostName, std::uint64_t number,
                              std::int64_t modified) {
  Open folder;
  folder.number = number;
  folder.parent = open_.empty() ? 0 : open_.back().number;
  folder.modified = modified;
  folder.name = wholeNameOf(hostName);
  give(folder, path_);
}

void WholeFolders::leave() {
  if (open_.empty()) return;
  Open done = std::move(open_.back());
  open_.pop_back();
  // The root is popped without a record, and its bytes are added nowhere.
  if (open_.empty()) return;  // the root
  open_.back().bytes += done.bytes;
  path_.resize(done.pathLength);
  give(done, path_);
}
