#pragma once
// Writing a disc's folders table (layout/file_list_layout.h) while its file list
// is written: one record per folder, appended as the walk enters it (its
// record number is then the FOLDER of the files it holds), its totals
// written into it once everything below it has been walked. Only the
// folders open along one path are held in memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/database.h"

class FolderTableWriter {
 public:
  // Creates the table at path (a DOS path, such as
  // DISKINFO\_FOLDERS\~CD000042-<pid>.TMP), with its memo file.
  explicit FolderTableWriter(const std::string& path);
  FolderTableWriter(const FolderTableWriter&) = delete;
  FolderTableWriter& operator=(const FolderTableWriter&) = delete;

  // A folder entered: the root first, then each below the folder entered
  // last and not yet left. hostName is its name as the drive holds it
  // (empty for the root). Returns its record number.
  std::uint64_t enter(std::string_view hostName, std::int64_t modified);
  // The folder entered last could not be read whole.
  void partial();
  // A file of the folder entered last.
  void file(std::uint64_t size);
  // A folder of the folder entered last that was not entered.
  void notEntered(std::string_view hostName, std::int64_t modified);
  // Everything below the folder entered last has been walked: its totals
  // go into its record, and into those of the folders above it.
  void leave();
  // The record number of the folder entered last; 0 before the root.
  std::uint64_t current() const { return open_.empty() ? 0 : open_.back().record; }
  // The folders written so far: the record number of the last.
  std::uint64_t records() const { return records_; }

  // Leaves the folders still open, writes stamp (fileListStamp of the file
  // list) into the root's record and closes the table.
  void finish(const std::string& stamp);
  // Closes the table after a failure, keeping quiet about a second one.
  void closeQuietly() { table_.closeQuietly(); }

 private:
  struct Open {
    std::uint64_t record = 0;
    std::uint64_t files = 0;
    std::uint64_t directories = 0;
    std::uint64_t bytes = 0;
    bool partial = false;
  };
  // Appends the record of a folder in the one entered last.
  std::uint64_t append(std::string_view hostName, std::int64_t modified, bool partial);

  Database table_;
  std::vector<Open> open_;
  std::uint64_t records_ = 0;
};
