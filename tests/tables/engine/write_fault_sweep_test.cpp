// Every write of an operation fails in turn: for each k, the k-th write of
// an append, a flush, a pack or an index rebuild fails, the table is closed,
// and a fresh open must read it back whole, as before the operation or as
// after it: every record and memo readable, and the index walking exactly
// the records of one of the two in key order. The two agree when nothing
// failed; after a failure the index may stay as it was while the records
// are new (nothing is written once a write failed, the index's keys
// included: a reindex brings it up to date), never torn.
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

// A table as read back: its records, and the record numbers in the order
// of the NAME tag.
struct ReadBack {
  Rows rows;
  std::vector<long> byName;
};

// The record numbers of rows in name order, equal names in record order.
std::vector<long> nameOrder(const Rows& rows) {
  std::vector<long> order(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) order[i] = static_cast<long>(i + 1);
  std::stable_sort(order.begin(), order.end(), [&rows](long a, long b) {
    return rows[static_cast<size_t>(a - 1)].name < rows[static_cast<size_t>(b - 1)].name;
  });
  return order;
}

// The table as a fresh open reads it; none when it is not whole.
std::optional<ReadBack> readBack() {
  why.clear();
  std::unique_ptr<engine::Table> t;
  if (engine::Status opened = engine::open("SWEEP.DBF", {}, t); !opened.ok()) {
    why = ::testing::PrintToString(opened);
    return std::nullopt;
  }
  ReadBack read;
  engine::Field* name = t->field("NAME");
  engine::Field* note = t->field("NOTE");
  engine::Status s = t->top();
  for (; s.ok() && !t->eof(); s = t->skip(1)) {
    std::string* memo = nullptr;
    s = note->memoText(memo);
    if (!s.ok()) break;
    read.rows.push_back({t->deleted(), trimmed(name, *t), *memo});
  }
  bool whole = s.ok();
  if (!whole) why = ::testing::PrintToString(s);
  engine::Tag* tag = t->tag("NAME");
  if (tag == nullptr || !t->selectTag(tag).ok()) whole = false;
  for (s = t->top(); whole && s.ok() && !t->eof(); s = t->skip(1)) {
    read.byName.push_back(t->recNo());
    if (read.byName.size() > read.rows.size() + 1) break;  // a walk that does not end
  }
  if (whole && !s.ok()) {
    why = "the index cannot be walked: " + ::testing::PrintToString(s);
    whole = false;
  }
  if (!t->close().ok()) whole = false;
  if (!whole) return std::nullopt;
  return read;
}

void setField(engine::Table& t, const char* field, const std::string& text) {
  engine::Field* f = t.field(field);
  std::string padded = text;
  padded.resize(f->length(), ' ');
  std::copy(padded.begin(), padded.end(), f->ptr());
  t.changed();
}

engine::Status setNote(engine::Table& t, const std::string& text) {
  std::string* memo = nullptr;
  if (engine::Status read = t.field("NOTE")->memoText(memo); !read.ok()) return read;
  *memo = text;
  return t.field("NOTE")->memoChanged();
}

// Twelve records with memos of several sizes, two marked deleted.
void makeTable() {
  std::vector<engine::TagSpec> tags = {{"NAME", "NAME", "", false, false}};
  auto t = createTable("SWEEP.DBF", {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}, &tags);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 12; ++i) {
    ASSERT_OK(t->appendStart());
    t->blank();  // the buffer keeps the last record's deletion mark otherwise
    setField(*t, "NAME", "R" + std::to_string((i * 7) % 12));
    ASSERT_OK(setNote(*t, std::string(static_cast<size_t>(i * 97), static_cast<char>('a' + i))));
    ASSERT_OK(t->append());
    if (i == 3 || i == 7) t->deleteRecord();
  }
  ASSERT_OK(t->close());
}

struct Operation {
  const char* name;
  std::function<engine::Status(engine::Table&)> run;
  bool changesRecords = true;
};

const Operation kOperations[] = {
    {"append",
     [](engine::Table& t) {
       if (engine::Status s = t.appendStart(); !s.ok()) return s;
       setField(t, "NAME", "NEW");
       if (engine::Status s = setNote(t, std::string(700, 'n')); !s.ok()) return s;
       return t.append();
     }},
    {"flush",
     [](engine::Table& t) {
       if (engine::Status s = t.go(5); !s.ok()) return s;
       setField(t, "NAME", "CHANGED");
       if (engine::Status s = setNote(t, std::string(3000, 'c')); !s.ok()) return s;
       return t.flush();
     }},
    {"pack", [](engine::Table& t) { return t.pack(); }},
    {"reindex", [](engine::Table& t) { return t.reindex(); }, false},
};

class WriteFaultSweep : public ScratchDir, public ::testing::WithParamInterface<Operation> {};

TEST_P(WriteFaultSweep, TableReadsBackWholeOldOrNew) {
  const Operation& op = GetParam();
  ASSERT_NO_FATAL_FAILURE(makeTable());
  std::optional<ReadBack> before = readBack();
  ASSERT_TRUE(before.has_value()) << why;
  ASSERT_EQ(before->byName, nameOrder(before->rows));
  {
    auto t = openTable("SWEEP.DBF");
    ASSERT_NE(t, nullptr);
    ASSERT_OK(op.run(*t));
    ASSERT_OK(t->close());
  }
  std::optional<ReadBack> after = readBack();
  ASSERT_TRUE(after.has_value()) << why;
  ASSERT_EQ(after->byName, nameOrder(after->rows));
  if (op.changesRecords) {
    ASSERT_NE(before->rows, after->rows) << "the operation changes nothing to tell apart";
  }

  for (int k = 1;; ++k) {
    SCOPED_TRACE(std::string(op.name) + ", write " + std::to_string(k) + " fails");
    ASSERT_LT(k, 500) << "the sweep does not end";
    ASSERT_NO_FATAL_FAILURE(makeTable());
    bool failed;
    {
      auto t = openTable("SWEEP.DBF");
      ASSERT_NE(t, nullptr);
      platform::failWriteAfter(k);
      engine::Status ran = op.run(*t);
      engine::Status closed = t->close();
      failed = !platform::writeFailureArmed();
      platform::failWriteAfter(0);
      // A failed write is never reported as success.
      if (failed) {
        EXPECT_TRUE(!ran.ok() || !closed.ok());
      }
    }
    std::optional<ReadBack> got = readBack();
    ASSERT_TRUE(got.has_value()) << "the table does not read back whole: " << why;
    EXPECT_TRUE(got->rows == before->rows || got->rows == after->rows)
        << "neither the old records nor the new ones";
    EXPECT_TRUE(got->byName == before->byName || got->byName == after->byName)
        << "the index is torn";
    if (!failed) {
      EXPECT_EQ(got->rows, after->rows);
      EXPECT_EQ(got->byName, after->byName);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, WriteFaultSweep, ::testing::ValuesIn(kOperations),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace enginetest
