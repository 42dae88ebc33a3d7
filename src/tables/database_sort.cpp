// Database::sort: the records of an open table put into the order of one
// field inside the data file. Every record goes to the engine's sorter with
// its record number, its key and its whole buffer (deletion mark and memo
// references with it); they come back in key order, equal keys in record
// order, and are written over records 1, 2, ... Only a position whose
// record changes is written, so the file is read once and written at most
// once, and a table already in order is not written at all.

#include <cstring>

#include "errors/message_error.h"
#include "tables/database.h"
#include "tables/database_engine.h"
#include "tables/record_order.h"

namespace {

// Frees the sorter's memory and temporary file on every way out.
class SorterInUse {
 public:
  explicit SorterInUse(engine::Sorter& sorter) : sorter_(sorter) {}
  ~SorterInUse() { sorter_.free(); }
  SorterInUse(const SorterInUse&) = delete;
  SorterInUse& operator=(const SorterInUse&) = delete;

 private:
  engine::Sorter& sorter_;
};

}  // namespace

void Database::sort(const std::string& fieldName, Compare compare) {
  if (engine_->table == nullptr) throw DatabaseError("Attempt to sort an invalid database.");
  engine::Table& table = *engine_->table;
  FieldEngine::aim(dataField, nullptr);
  engine::Field* key = namedField(*this, table, fieldName);
  FieldEngine::aim(dataField, key);
  auto check = [this](const engine::Status& status) {
    if (!status.ok()) failTable(*this, status, " cannot be sorted.");
  };
  {
    RecordOrder byNumber(table);
    engine::Sorter& sorter = engine_->sortState.sorter;
    const unsigned width = table.recWidth();
    // The sorter's failures are reported as the sort's, naming no file.
    auto sorterFailed = [this, &sorter] {
      failTable(*this, sorter.status(), " cannot be sorted.", TableFailure::Subject::kSorting);
    };
    if (sorter.init(key->length(), width + 1, engine_->sortState.memoryBound) != 0) sorterFailed();
    SorterInUse inUse(sorter);
    sorter.setCompare(compare);

    check(table.top());
    while (!table.eof()) {
      if (sorter.put(table.recNo(), key->ptr(), table.record()) != 0) sorterFailed();
      check(table.skip(1));
    }

    if (sorter.getInit() != 0) sorterFailed();
    check(table.top());
    int got;
    while ((got = sorter.get(&engine_->sortState.recordNumber, &engine_->sortState.key,
                             &engine_->sortState.data)) == 0) {
      if (table.recNo() != engine_->sortState.recordNumber) {
        std::memcpy(table.record(), engine_->sortState.data, width);
        table.changed();
      }
      // Writes the record whole before moving on.
      check(table.skip(1));
    }
    engine_->sortState.key = nullptr;
    engine_->sortState.data = nullptr;
    if (got < 0) sorterFailed();
  }
  check(table.reindex());
  check(table.top());
}
