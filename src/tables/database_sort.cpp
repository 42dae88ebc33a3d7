// Database::sort: the records of an open table put into the order of one
// field inside the data file. Every record goes to the engine's sorter with
// its record number, its key and its whole buffer (deletion mark and memo
// references with it); they come back in key order, equal keys in record
// order, and are written over records 1, 2, ... Only a position whose
// record changes is written, so the file is read once and written at most
// once, and a table already in order is not written at all.

#include <cstring>

#include "support/message_error.h"
#include "tables/database.h"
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
  if (handle == nullptr) throw DatabaseError("Attempt to sort an invalid database.");
  engine::Field* key = handle->field(fieldName);
  dataField.aim(key);
  if (key == nullptr) throw DatabaseError(fieldName + ": Invalid Field.");

  {
    RecordOrder byNumber(*handle);
    engine::Sorter& sorter = sortState.sorter;
    const unsigned width = handle->recWidth();
    // A sorter that cannot start has shown the engine's report; nothing moved.
    if (sorter.init(handle->context(), key->length(), width + 1, sortState.memoryBound) != 0)
      return;
    SorterInUse inUse(sorter);
    sorter.setCompare(compare);

    int moved = handle->top();
    while (moved == engine::kOk && !handle->eof()) {
      if (sorter.put(handle->recNo(), key->ptr(), handle->record()) != 0)
        fail(" cannot be sorted.");
      moved = handle->skip(1);
    }
    if (moved < 0) fail(" cannot be sorted.");

    if (sorter.getInit() != 0 || handle->top() < 0) fail(" cannot be sorted.");
    int got;
    while ((got = sorter.get(&sortState.recordNumber, &sortState.key, &sortState.data)) == 0) {
      if (handle->recNo() != sortState.recordNumber) {
        std::memcpy(handle->record(), sortState.data, width);
        handle->changed();
      }
      // Writes the record whole before moving on.
      if (handle->skip(1) < 0) fail(" cannot be sorted.");
    }
    sortState.key = nullptr;
    sortState.data = nullptr;
    if (got < 0) fail(" cannot be sorted.");
  }
  if (handle->reindex() != engine::kOk) fail(" cannot be sorted.");
  handle->top();
}
