#pragma once
// A fast read-only pass over the live records of one table, in record
// order: the engine's own scan, with the checks its open makes of the
// header (version byte, header length, record width against the file, field
// descriptors), so that what the engine refuses every reader refuses. No
// lock is taken and no index opened; records are read in large reads,
// without an allocation per record. A memo file is read only when asked for
// (openMemo), its values in large reads too. For readers that want every
// record's fields as stored (a file list read whole).
//
//   TableScan scan(hostPath);
//   int name = scan.field("FILENAME");
//   while (scan.next()) use(scan.recordNumber(), scan.bytes(name));
//
// A failure raises a DatabaseError, as the table object's do, naming the
// file by its host path; nothing is reported (the reader decides what to
// show of error.reason()).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

class TableScan {
 public:
  // One field as the header describes it.
  struct Field {
    std::string name;  // upper case
    char type;
    unsigned offset;  // in the record (the deletion byte is 0)
    unsigned length;
    unsigned decimals;
  };

  // Opens the table file at hostPath (a host path, not a DOS name) through
  // files and reads its header: " cannot be opened." when the file or its
  // header cannot be read or is no table's.
  explicit TableScan(const std::string& hostPath,
                     platform::FileSystem& files = platform::hostFileSystem());
  ~TableScan();
  TableScan(const TableScan&) = delete;
  TableScan& operator=(const TableScan&) = delete;

  const std::vector<Field>& fields() const { return fields_; }
  // The index of the named field (upper case, as stored), or -1.
  int field(std::string_view name) const;
  // The file's size and last change (nanoseconds) when it was opened.
  std::uint64_t fileSize() const;
  std::int64_t modifiedNs() const;

  // Goes to the next live record: false after the last. A record that cannot
  // be read raises " cannot be read.".
  bool next() {
    while (at_ < count_) {
      const char* record = records_ + static_cast<size_t>(at_) * width_;
      ++at_;
      if (record[0] != '*') {
        record_ = record;
        return true;
      }
    }
    return nextRecords();
  }
  // The current record's number (from 1), and a field's bytes in it as
  // stored (padding kept).
  std::uint32_t recordNumber() const { return first_ + at_ - 1; }
  std::string_view bytes(int field) const {
    const Field& f = fields_[static_cast<size_t>(field)];
    return {record_ + f.offset, f.length};
  }

  // Opens the table's memo file at hostPath: " cannot be opened." naming it
  // when it cannot be read or is no memo file.
  void openMemo(const std::string& hostPath);
  // The current record's value of a memo field (empty for none), valid
  // until the next call: " cannot be read." naming the memo file when the
  // reference or the value is malformed, or no memo file is open.
  std::string_view memo(int field);

 private:
  bool nextRecords();

  struct Engine;
  std::unique_ptr<Engine> engine_;
  std::string path_;
  std::vector<Field> fields_;
  size_t width_ = 0;
  const char* records_ = nullptr;  // the records read last
  std::uint32_t count_ = 0;        // how many
  std::uint32_t first_ = 1;        // the number of the first of them
  std::uint32_t at_ = 0;           // the next of them to look at
  const char* record_ = nullptr;   // the current record
};
