// Opens a table with a production index made of fuzzed bytes and walks
// every tag both ways, then seeks a few keys. Any outcome but a crash, a
// hang or an unbounded allocation is acceptable.

#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_files.h"
#include "tables/engine/engine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Parts parts = fuzz::split(data, size);
  std::string table(parts.table);
  // Header byte 28 says the production index exists; without it the index
  // would not be looked at.
  if (table.size() > 28) table[28] = static_cast<char>(table[28] | 1);
  fuzz::put("T.DBF", table);
  fuzz::put("T.CDX", parts.companion);
  fuzz::put("T.FPT", {});

  std::unique_ptr<engine::Table> t;
  if (!engine::open(fuzz::tableName("T"), {}, t).ok()) return 0;
  // A tag holds at most one key per two bytes of its file; more steps than
  // that mean a walk that loops.
  long limit = static_cast<long>(parts.companion.size()) / 2 + t->recCount() + 2;
  for (int i = 0; i < t->tagCount(); ++i) {
    engine::Tag* tag = t->tag(i);
    if (!tag || !t->selectTag(tag).ok()) break;
    long steps = 0;
    for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
      if (++steps > limit) std::abort();
    }
    steps = 0;
    for (engine::Status s = t->bottom(); s.ok() && !t->bof(); s = t->skip(-1)) {
      if (++steps > limit) std::abort();
    }
    engine::SeekResult found;
    for (const char* key : {"", "A", "M", "\xFF\xFF"}) (void)t->seek(key, found);
    std::string longKey(tag->keyLength() + 3, 'z');
    (void)t->seek(longKey, found);
  }
  (void)t->selectTag(nullptr);
  (void)t->close();
  return 0;
}
