#include "tables/table_scan.h"

#include "errors/message_error.h"
#include "tables/database_engine.h"

struct TableScan::Engine {
  engine::Scan scan;
};

namespace {

// Raises "<path><what>" with the engine's words; the scan reports nothing.
[[noreturn]] void failScan(const std::string& path, const engine::Status& status,
                           const char* what) {
  TableFailure failure = tableFailure(path, status);
  throw DatabaseError(path + what, failure.kind(), path, failure.cause(false));
}

}  // namespace

TableScan::TableScan(const std::string& hostPath)
    : engine_(std::make_unique<Engine>()), path_(hostPath) {
  if (engine::Status status = engine_->scan.open(hostPath); !status.ok())
    failScan(path_, status, " cannot be opened.");
  const engine::DbfHeader& header = engine_->scan.header();
  width_ = header.recordLength;
  fields_.reserve(header.fields.size());
  for (const engine::FieldInfo& f : header.fields)
    fields_.push_back({f.name, f.type, f.offset, f.length, f.decimals});
}

TableScan::~TableScan() = default;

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
      const char* record = records_ + static_cast<size_t>(at_) * width_;
      ++at_;
      if (record[0] != '*') {
        record_ = record;
        return true;
      }
    }
  }
}
