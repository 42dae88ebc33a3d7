#pragma once
// A disc's file list as publishing takes it: each live record as
// lists::readWholeList gives it (whole name and path where the list has
// them, else its stored values), as the database's text.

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

// The records of DISKINFO\<table> ("CD000042.DBF"), in record order. A
// list that cannot be read raises MessageError (DatabaseError).
std::vector<FileRecord> readListRecords(const std::string& table);

// Text as the database takes it: a NUL (which no text column holds) as
// U+FFFD.
std::string databaseText(std::string text);

}  // namespace site
