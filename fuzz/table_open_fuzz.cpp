// Opens a table (with its memo file) made of fuzzed bytes and reads every
// record and every memo text, forwards and backwards, then reads the table
// once more through the scan. Any outcome but a crash, a hang or an
// unbounded allocation is acceptable.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz_files.h"
#include "tables/engine/engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  return 0;
}

namespace {

void readRecord(engine::Table& table) {
  for (int i = 0; i < table.fieldCount(); ++i) {
    engine::Field* field = table.field(i);
    if (!field) std::abort();  // fieldCount promised it
    volatile char first = field->length() ? field->ptr()[0] : 0;
    (void)first;
    if (field->isMemo()) {
      std::string* text = nullptr;
      if (field->memoText(text).ok() && text && !text->empty()) {
        volatile char last = text->back();
        (void)last;
      }
    }
  }
  (void)table.deleted();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Parts parts = fuzz::split(data, size);
  fuzz::put("T.DBF", parts.table);
  fuzz::put("T.FPT", parts.companion);
  fuzz::put("T.CDX", {});

  engine::Scan scan;
  if (scan.open(fuzz::tableName("T")).ok()) {
    const char* records = nullptr;
    std::uint32_t count = 0, first = 0;
    std::uint64_t seen = 0;
    while (scan.next(records, count, first).ok() && count > 0) {
      volatile char last = records[std::size_t(count) * scan.header().recordLength - 1];
      (void)last;
      seen += count;
      if (seen > scan.header().recordCount) std::abort();
    }
  }

  std::unique_ptr<engine::Table> table;
  if (!engine::open(fuzz::tableName("T"), {.openIndex = false}, table).ok()) return 0;
  long count = table->recCount();
  long steps = 0;
  for (engine::Status s = table->top(); s.ok() && !table->eof(); s = table->skip(1)) {
    readRecord(*table);
    // One step per record: more means navigation lost its way.
    if (++steps > count + 1) std::abort();
  }
  steps = 0;
  for (engine::Status s = table->bottom(); s.ok() && !table->bof(); s = table->skip(-1)) {
    readRecord(*table);
    if (++steps > count + 1) std::abort();
  }
  (void)table->go(count);
  (void)table->field("MEMO");
  (void)table->close();
  return 0;
}
