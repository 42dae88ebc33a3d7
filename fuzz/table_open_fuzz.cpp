// Opens a table (with its memo file) made of fuzzed bytes and reads every
// record and every memo text, forwards and backwards. Any outcome but a
// crash, a hang or an unbounded allocation is acceptable.

#include <cstdlib>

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
      const std::string* text = field->memoText();
      if (text && !text->empty()) {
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

  engine::Context ctx;
  ctx.errOpen = true;  // the report path is part of what is tested
  engine::Table* table = engine::open(ctx, fuzz::tableName("T"), {.openIndex = false});
  if (!table) return 0;
  long count = table->recCount();
  long steps = 0;
  for (int rc = table->top(); rc == engine::kOk && !table->eof(); rc = table->skip(1)) {
    readRecord(*table);
    // One step per record: more means navigation lost its way.
    if (++steps > count + 1) std::abort();
  }
  steps = 0;
  for (int rc = table->bottom(); rc == engine::kOk && !table->bof(); rc = table->skip(-1)) {
    readRecord(*table);
    if (++steps > count + 1) std::abort();
  }
  table->go(count);
  table->field("MEMO");
  engine::close(table);
  return 0;
}
