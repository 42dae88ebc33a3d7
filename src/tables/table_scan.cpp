/*
 * Reads one table's records in batches through the engine's scan, skipping deleted ones, and reads
 * memo values on request through a separately opened memo scan. The constructor opens the file and
 * copies the header's fields. next, inline in the header, walks the current batch and falls back
 * to nextRecords for a fresh one; bytes and memo then read the record it left current. Every
 * failure raises a DatabaseError through failScan, marked as not reported.
 */
#include "tables/table_scan.h"

#include "errors/message_error.h"
#include "tables/database_engine.h"
#include "tables/engine/engine_error.h"
#include "tables/engine/memo_scan.h"
#include "tables/engine/memo_value.h"

// Holds the engine objects away from the header. why is reused so that each memo read does not
// allocate anew.
struct TableScan::Engine {
  engine::Scan scan;
  engine::MemoScan memo;
  std::string memoPath;
  platform::FileSystem* files = nullptr;
  std::string why;  // kept: a failure's words, no allocation per value read
};

namespace {

// Raises "<path><what>" with the engine's words; the scan reports nothing.
[[noreturn]] void failScan(const std::string& path, const engine::Status& status,
                           const char* what) {
  // cause(false): the scan reports nothing, and the reader decides what to show.
  TableFailure failure = tableFailure(path, status);
  throw DatabaseError(path + what, failure.kind(), path, failure.cause(false));
}

}  // namespace

TableScan::TableScan(const std::string& hostPath, platform::FileSystem& files)
    : engine_(std::make_unique<Engine>()), path_(hostPath) {
  engine_->files = &files;
  if (engine::Status status = engine_->scan.open(hostPath, files); !status.ok())
    failScan(path_, status, " cannot be opened.");
  const engine::DbfHeader& header = engine_->scan.header();
  // Used to step from one record to the next within a batch.
  width_ = header.recordLength;
  fields_.reserve(header.fields.size());
  for (const engine::FieldInfo& f : header.fields)
    fields_.push_back({f.name, f.type, f.offset, f.length, f.decimals});
}

TableScan::~TableScan() = default;

// A linear, case-sensitive match against the names as stored.
int TableScan::field(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].name == name) return static_cast<int>(i);
  return -1;
}

std::uint64_t TableScan::fileSize() const {
  return engine_->scan.fileSize();
}

std::int64_t TableScan::modifiedNs() const {
  return engine_->scan.modifiedNs();
}

// Loops because a whole batch may be deleted records. An empty batch ends the scan.
bool TableScan::nextRecords() {
  for (;;) {
    std::uint32_t count = 0, first = 0;
    if (engine::Status status = engine_->scan.next(records_, count, first); !status.ok())
      failScan(path_, status, " cannot be read.");
    count_ = count;
    first_ = first;
    at_ = 0;
    if (count == 0) return false;
    while (at_ < count_) {
      // With width 50, the record at index 2 starts 100 bytes into the batch. at_ is advanced
      // first, so recordNumber's first_ + at_ - 1 names this record.
      const char* record = records_ + static_cast<size_t>(at_) * width_;
      ++at_;
      if (record[0] != '*') {
        record_ = record;
        return true;
      }
    }
  }
}

void TableScan::openMemo(const std::string& hostPath) {
  engine_->memoPath = hostPath;
  std::string why;
  if (int r = engine_->memo.open(*engine_->files, hostPath, why); r != 0)
    failScan(hostPath, engine::errorStatus(r, engine::Part::kMemo, hostPath, why),
             " cannot be opened.");
}

std::string_view TableScan::memo(int field) {
  const Field& f = fields_[static_cast<size_t>(field)];
  std::string& why = engine_->why;
  std::string_view text;
  // Starts as the memo error, so both failed pre-checks raise it with their own words.
  int r = engine::kErrMemo;
  std::uint32_t block = 0;
  if (!engine_->memo.isOpen())
    why = "Memo file is not open";
  else if (!engine::memoReference(record_ + f.offset, f.length, block))
    why = "Memo reference is not a block number";
  else
    r = engine_->memo.read(block, text, why);
  if (r != 0) {
    // Falls back to the table's path when no memo file was ever opened.
    const std::string& path = engine_->memoPath.empty() ? path_ : engine_->memoPath;
    failScan(path, engine::errorStatus(r, engine::Part::kMemo, path, why), " cannot be read.");
  }
  // The view stays valid only until the next call.
  return text;
}
