// Every write of an operation fails in turn: for each k, the k-th write of
// an append, a flush, a pack or an index rebuild fails, the table is closed,
// and a fresh open must read it back whole, as before the operation or as
// after it: every record and memo readable, and the index holding exactly
// the table's keys in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "platform/file.h"

namespace enginetest {
namespace {

struct Row {
  bool deleted = false;
  std::string name;
  std::string note;
  bool operator==(const Row&) const = default;
};
using Rows = std::vector<Row>;

std::string trimmed(const engine::Field* f, engine::Table& t) {
  std::string text(t.record() + f->offset(), f->length());
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void PrintTo(const Row& row, std::ostream* out) {
  *out << (row.deleted ? "*" : "") << row.name << ":" << row.note.size();
}

// What the last readBack found wrong.
std::string why;

// The table as a fresh open reads it; none when it is not whole.
std::optional<Rows> readBack() {
  engine::Context ctx;
  ctx.reportHook = [](const std::vector<std::string>& lines) {
    for (const auto& l : lines) why += l + " ";
  };
  why.clear();
  engine::Table* t = engine::open(ctx, "SWEEP");
  if (t == nullptr) return std::nullopt;
  Rows rows;
  std::vector<std::string> names;
  bool whole = true;
  engine::Field* name = t->field("NAME");
  engine::Field* note = t->field("NOTE");
  int rc = t->top();
  for (; rc == engine::kOk && !t->eof(); rc = t->skip(1)) {
    std::string* memo = note->memoText();
    if (memo == nullptr) whole = false;
    rows.push_back({t->deleted(), trimmed(name, *t), memo ? *memo : ""});
    names.push_back(rows.back().name);
  }
  whole = whole && rc >= 0 && t->status().ok();
  // The index: every key of the table, once, in order.
  std::vector<std::string> indexed;
  engine::Tag* tag = t->tag("NAME");
  if (tag == nullptr || t->selectTag(tag) != 0) whole = false;
  for (rc = t->top(); whole && rc == engine::kOk && !t->eof(); rc = t->skip(1))
    indexed.push_back(trimmed(name, *t));
  std::sort(names.begin(), names.end());
  whole = whole && rc >= 0 && t->status().ok() && indexed == names;
  if (indexed != names)
    why += "the index holds " + std::to_string(indexed.size()) + " keys, the table " +
           std::to_string(names.size());
  if (engine::close(t) != 0) whole = false;
  if (!whole) return std::nullopt;
  return rows;
}

void setField(engine::Table& t, const char* field, const std::string& text) {
  engine::Field* f = t.field(field);
  std::string padded = text;
  padded.resize(f->length(), ' ');
  std::copy(padded.begin(), padded.end(), f->ptr());
  t.changed();
}

void setNote(engine::Table& t, const std::string& text) {
  *t.field("NOTE")->memoText() = text;
  t.field("NOTE")->memoChanged();
}

// Twelve records with memos of several sizes, two marked deleted.
void makeTable() {
  engine::Context ctx;
  ctx.safety = false;
  std::vector<engine::TagSpec> tags = {{"NAME", "NAME", "", false, false}};
  engine::Table* t =
      engine::create(ctx, "SWEEP", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}, &tags);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(t->appendStart(), 0);
    t->blank();  // the buffer keeps the last record's deletion mark otherwise
    setField(*t, "NAME", "R" + std::to_string((i * 7) % 12));
    setNote(*t, std::string(static_cast<size_t>(i * 97), static_cast<char>('a' + i)));
    ASSERT_EQ(t->append(), 0);
    if (i == 3 || i == 7) t->deleteRecord();
  }
  ASSERT_EQ(engine::close(t), 0);
}

struct Operation {
  const char* name;
  std::function<int(engine::Table&)> run;
  bool changesRecords = true;
};

const Operation kOperations[] = {
    {"append",
     [](engine::Table& t) {
       if (int r = t.appendStart(); r != 0) return r;
       setField(t, "NAME", "NEW");
       setNote(t, std::string(700, 'n'));
       return t.append();
     }},
    {"flush",
     [](engine::Table& t) {
       if (int r = t.go(5); r != 0) return r;
       setField(t, "NAME", "CHANGED");
       setNote(t, std::string(3000, 'c'));
       return t.flush();
     }},
    {"pack", [](engine::Table& t) { return t.pack(); }},
    {"reindex", [](engine::Table& t) { return t.reindex(); }, false},
};

class WriteFaultSweep : public ScratchDir, public ::testing::WithParamInterface<Operation> {};

TEST_P(WriteFaultSweep, TableReadsBackWholeOldOrNew) {
  const Operation& op = GetParam();
  ASSERT_NO_FATAL_FAILURE(makeTable());
  std::optional<Rows> before = readBack();
  ASSERT_TRUE(before.has_value());
  {
    engine::Context ctx;
    engine::Table* t = engine::open(ctx, "SWEEP");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(op.run(*t), 0);
    ASSERT_EQ(engine::close(t), 0);
  }
  std::optional<Rows> after = readBack();
  ASSERT_TRUE(after.has_value());
  if (op.changesRecords) {
    ASSERT_NE(before, after) << "the operation changes nothing to tell apart";
  }

  for (int k = 1;; ++k) {
    SCOPED_TRACE(std::string(op.name) + ", write " + std::to_string(k) + " fails");
    ASSERT_LT(k, 500) << "the sweep does not end";
    ASSERT_NO_FATAL_FAILURE(makeTable());
    bool failed;
    {
      engine::Context ctx;
      ctx.reportHook = [](const std::vector<std::string>&) {};
      engine::Table* t = engine::open(ctx, "SWEEP");
      ASSERT_NE(t, nullptr);
      platform::failWriteAfter(k);
      int rc = op.run(*t);
      int closed = engine::close(t);
      failed = !platform::writeFailureArmed();
      platform::failWriteAfter(0);
      // A failed write is never reported as success.
      if (failed) {
        EXPECT_TRUE(rc != 0 || closed != 0);
      }
    }
    std::optional<Rows> got = readBack();
    ASSERT_TRUE(got.has_value()) << "the table does not read back whole: " << why;
    EXPECT_TRUE(*got == *before || *got == *after) << "neither the old table nor the new one";
    if (!failed) {
      EXPECT_EQ(*got, *after);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, WriteFaultSweep, ::testing::ValuesIn(kOperations),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace enginetest
