#pragma once
// The table engine's front door: dBASE tables (DBF) with FoxPro memo files
// (FPT) and FoxPro compact compound indexes (CDX), one Table object per
// open table and nothing shared between them. open and create make a table,
// Scan reads one fast from end to end; the types they speak are in
// vocabulary.h, the record sorter in sorter.h. Nothing inside the engine
// includes this header but the files that implement it.
//
// Paths are host paths, opened as given: finding a file whose name differs
// in case, or what a DOS name stands for, is the caller's work (the memo
// file's and the index's paths through OpenOptions::companion).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tables/engine/dbf_header.h"
#include "tables/engine/sorter.h"
#include "tables/engine/vocabulary.h"

namespace engine {

// Opens the table at path; on success table holds it.
Status open(const std::string& path, const OpenOptions& options, std::unique_ptr<Table>& table);

// Creates a table (and its FPT when a field is a memo, and its production
// index when tags is given and not empty) and leaves it open with no current
// record, as open with options would.
Status create(const std::string& path, const std::vector<FieldSpec>& fields,
              const std::vector<TagSpec>* tags, const OpenOptions& options,
              std::unique_ptr<Table>& table);

// The status of asking table for a field it lacks (kErrFieldName, the name
// as asked for as its detail).
Status unknownField(const Table& table, std::string_view name);

// The text the engine has for an error number ("Table File is Damaged"), or
// none.
const char* errorText(int number);

// A read-only pass over the records of one table file, in record order and
// in large reads: the header checked as open checks it, no lock taken, no
// memo file or index opened, no allocation per record.
class Scan {
 public:
  Scan() = default;
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  Status open(const std::string& path);
  const DbfHeader& header() const { return header_; }
  // The file's size and last change as they stood when it was opened.
  std::uint64_t fileSize() const { return fileSize_; }
  std::int64_t modifiedNs() const { return modifiedNs_; }

  // The next records, deleted ones among them: count records of
  // header().recordLength bytes at records, the first numbered first (from
  // 1). Valid until the next call; count 0 at the end.
  Status next(const char*& records, std::uint32_t& count, std::uint32_t& first);

 private:
  std::string path_;
  platform::File file_;
  DbfHeader header_;
  std::uint64_t fileSize_ = 0;
  std::int64_t modifiedNs_ = 0;
  std::uint32_t nextRecord_ = 1;  // the first record the next call reads
  std::unique_ptr<char[]> buffer_;
  std::uint32_t bufferRecords_ = 0;
};

}  // namespace engine
