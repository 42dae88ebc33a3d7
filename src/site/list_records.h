#pragma once
// A disc's file list as publishing takes it: each live record as
// lists::readWholeList gives it (whole name and path where the list has
// them, else its stored values), and each folder of its folders table
// where that table belongs to the list, as the database's text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace site {

struct FileRecord {
  std::int64_t record = 0;
  std::string name;  // whole, UTF-8
  std::string path;  // "/DOCS/Émile/", UTF-8
  bool wholePath = false;
  std::string dosName, dosPath;          // FILENAME and PATH as stored, in UTF-8
  std::optional<std::int64_t> bytes;     // unknown for "********" in an old list
  std::string date;                      // "1995-05-12", or empty
  std::optional<std::int64_t> modified;  // seconds since 1970 UTC
};

// One folder of the disc, as lists::Folder has it.
struct FolderRecord {
  std::int64_t record = 0;                      // in the folders table, from 1 (the root's)
  std::int64_t parent = 0;                      // 0 for the root
  std::string name;                             // whole, UTF-8; empty for the root
  std::string path;                             // its own whole path, "/DOCS/Émile/"; "/" the root
  std::int64_t files = 0, dirs = 0, bytes = 0;  // all the way down
  std::optional<std::int64_t> modified;         // seconds since 1970 UTC
  bool partial = false;                         // not read whole
};

struct ListRecords {
  std::vector<FileRecord> files;
  std::vector<FolderRecord> folders;  // none when the list has no folders table of its own
};

// The records of DISKINFO\<table> ("CD000042.DBF"), in record order, and
// its folders in theirs. A list that cannot be read raises MessageError
// (DatabaseError).
ListRecords readListRecords(const std::string& table);

// Text as the database takes it: a NUL (which no text column holds) as
// U+FFFD.
std::string databaseText(std::string text);

}  // namespace site
