#pragma once
// The whole path of the folder a walk is in ("/DOCS/Émile/"), kept beside
// the folders table as the walk enters and leaves folders, and each
// folder's entry for the search index (search::Record, as the list will
// give it once written) handed on once its totals are known: when it is
// left, or at once for a folder not entered. The disc's root has no entry.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "search/file_list.h"

class WholeFolders {
 public:
  // entry, when given, takes each folder's entry.
  explicit WholeFolders(std::function<void(const search::Record&)> entry = {})
      : entry_(std::move(entry)) {}

  // A folder entered (the root first, hostName empty), its record number.
  void enter(std::string_view hostName, std::uint64_t number, std::int64_t modified);
  // A folder of the current one not entered, its record number.
  void notEntered(std::string_view hostName, std::uint64_t number, std::int64_t modified);
  // A file of the current folder.
  void file(std::uint64_t size) {
    if (!open_.empty()) open_.back().bytes += size;
  }
  // The current folder left.
  void leave();

  const std::string& path() const { return path_; }

 private:
  struct Open {
    std::uint64_t number = 0, parent = 0, bytes = 0;
    std::string name;
    std::size_t pathLength = 0;  // its parent's path's
    std::int64_t modified = 0;
  };
  void give(const Open& folder, std::string_view parentPath);

  std::function<void(const search::Record&)> entry_;
  std::vector<Open> open_;
  std::string path_ = "/";
};
