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
  engine::Field* key = engine_->table->field(fieldName);
  FieldEngine::aim(dataField, key);
  if (key == nullptr) throw DatabaseError(fieldName + ": Invalid Field.");

  {
    RecordOrder byNumber(*engine_->table);
    engine::Sorter& sorter = engine_->sortState.sorter;
    const unsigned width = engine_->table->recWidth();
    // A sorter that cannot start has shown the engine's report; nothing moved.
    if (sorter.init(&engine_->table->context(), key->length(), width + 1,
                    engine_->sortState.memoryBound) != 0)
      failTable(fileName, sorter.status(), " cannot be sorted.");
    SorterInUse inUse(sorter);
    sorter.setCompare(compare);

    int moved = engine_->table->top();
    while (moved == engine::kOk && !engine_->table->eof()) {
      if (sorter.put(engine_->table->recNo(), key->ptr(), engine_->table->record()) != 0)
        failTable(fileName, sorter.status(), " cannot be sorted.");
      moved = engine_->table->skip(1);
    }
    if (moved < 0) fail(" cannot be sorted.");

    if (sorter.getInit() != 0) failTable(fileName, sorter.status(), " cannot be sorted.");
    if (engine_->table->top() < 0) fail(" cannot be sorted.");
    int got;
    while ((got = sorter.get(&engine_->sortState.recordNumber, &engine_->sortState.key,
                             &engine_->sortState.data)) == 0) {
      if (engine_->table->recNo() != engine_->sortState.recordNumber) {
        std::memcpy(engine_->table->record(), engine_->sortState.data, width);
        engine_->table->changed();
      }
      // Writes the record whole before moving on.
      if (engine_->table->skip(1) < 0) fail(" cannot be sorted.");
    }
    engine_->sortState.key = nullptr;
    engine_->sortState.data = nullptr;
    if (got < 0) failTable(fileName, sorter.status(), " cannot be sorted.");
  }
  if (engine_->table->reindex() != engine::kOk) fail(" cannot be sorted.");
  engine_->table->top();
}
