// Database::sort: the records of a table put in the order of one field
// inside the data file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tables/database.h"
#include "tables/table_test_support.h"

namespace {

// The NOTES memo is there so tests can check that each record's memo moves with it when the sort
// reorders records.
const std::vector<engine::FieldSpec> kItems = {
    {"KEY", 'C', 4, 0},
    {"ID", 'N', 6, 0},
    {"NOTES", 'M', 10, 0},
};

class SortTest : public TableTest {
 protected:
  // Makes T.DBF with one record per key; ID holds the record's first number.
  void makeItems(const std::vector<std::string>& keys) {
    // ID holds the record's number before sorting, so ids() after a sort lists where each record
    // came from.
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < keys.size(); ++i)
      rows.push_back({keys[i], std::to_string(i + 1), "memo of " + std::to_string(i + 1)});
    makeTable(db, kItems, rows);
  }

  // Goes by record number 1 to recordCount, so it reads the order inside the data file.
  std::vector<long> ids() {
    std::vector<long> values;
    for (long r = 1; r <= db.recordCount(); ++r) {
      db.go(r);
      values.push_back(db.field("ID").toInt());
    }
    return values;
  }

  static std::string fileBytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Closes the table with its file's time set back an hour; sorting it again
  // must leave both bytes and time alone when no record needs to move.
  void expectSortWritesNothing(Database::Compare compare) {
    // Closing first means nothing is still waiting to be written after the file time is set.
    db.close();
    // Moving the time back an hour makes any later write show as a changed time.
    auto old = std::filesystem::last_write_time("T.DBF") - std::chrono::hours(1);
    std::filesystem::last_write_time("T.DBF", old);
    std::string before = fileBytes("T.DBF");
    db.open();
    db.sort("KEY", compare);
    db.close();
    EXPECT_EQ(fileBytes("T.DBF"), before);
    EXPECT_EQ(std::filesystem::last_write_time("T.DBF"), old);
    db.open();
  }

  TestDatabase db{"T", &ctx};
};

// Reports every pair of keys as equal, so an order-keeping sort has nothing to move.
int allEqual(const void*, const void*, size_t) {
  return 0;
}

TEST_F(SortTest, AnEmptyTableStaysEmpty) {
  makeItems({});
  db.sort("KEY");
  EXPECT_EQ(db.recordCount(), 0);
  expectSortWritesNothing(nullptr);
}

TEST_F(SortTest, EqualKeysKeepTheirOrderAndTheTableStandsOnItsFirstRecord) {
  makeItems({"B", "A", "C", "A", "B", "A"});
  db.go(4);
  // The field name is given as "key " with a trailing blank and still finds KEY. Equal keys keep
  // their order: A from 2, 4, 6, then B from 1, 5, then C from 3.
  db.sort("key ");
  EXPECT_EQ(ids(), (std::vector<long>{2, 4, 6, 1, 5, 3}));
  db.top();
  // Reopening shows the new order was written to the file, not just held open.
  db.close();
  db.open();
  EXPECT_EQ(ids(), (std::vector<long>{2, 4, 6, 1, 5, 3}));
}

TEST_F(SortTest, AfterSortTheFirstRecordIsCurrent) {
  makeItems({"B", "A"});
  db.go(2);
  db.sort("KEY");
  EXPECT_EQ(db.recordNumber(), 1);
  EXPECT_STREQ(db.field("KEY").text(), "A   ");
}

TEST_F(SortTest, ATableAlreadyInOrderIsNotWritten) {
  makeItems({"A", "A", "B", "C"});
  expectSortWritesNothing(nullptr);
  EXPECT_EQ(ids(), (std::vector<long>{1, 2, 3, 4}));
}

TEST_F(SortTest, AComparisonFindingAllKeysEqualLeavesEveryRecordInPlace) {
  makeItems({"D", "C", "B", "A"});
  expectSortWritesNothing(allEqual);
  EXPECT_EQ(ids(), (std::vector<long>{1, 2, 3, 4}));
}

// Negating the byte comparison sorts descending, so A C B becomes C, B, A, which came from records
// 2, 3 and 1.
TEST_F(SortTest, ACallersComparisonDecides) {
  makeItems({"A", "C", "B"});
  db.sort("KEY", [](const void* a, const void* b, size_t n) {
    return -std::string_view(static_cast<const char*>(a), n)
                .compare(std::string_view(static_cast<const char*>(b), n));
  });
  EXPECT_EQ(ids(), (std::vector<long>{2, 3, 1}));
}

// C at record 1 is marked deleted; after sorting it is record 3, so the mark and "memo of 1" must
// be found there.
TEST_F(SortTest, DeletionMarksAndMemosTravelWithTheirRecords) {
  makeItems({"C", "B", "A"});
  db.go(1);
  db.deleteRecord();
  db.sort("KEY");
  EXPECT_EQ(ids(), (std::vector<long>{3, 2, 1}));
  for (long r = 1; r <= 3; ++r) {
    db.go(r);
    EXPECT_EQ(db.isDeleted(), r == 3) << r;
    EXPECT_EQ(std::string(db.memo("NOTES").text()), "memo of " + std::to_string(4 - r));
  }
}

// ID is right-aligned in six characters, and a blank compares below a digit. So "     7" sorts
// before "   100" by plain bytes.
TEST_F(SortTest, NonNegativeNumbersSortInNumericOrder) {
  makeItems({"x", "x", "x", "x"});
  const long values[] = {100, 7, 42, 0};
  for (long r = 1; r <= 4; ++r) {
    db.go(r);
    db.field("ID").assignInt(values[r - 1]);
  }
  db.sort("ID");
  EXPECT_EQ(ids(), (std::vector<long>{0, 7, 42, 100}));
}

// 3000 keys drawn from four letters repeat often. With the small memory bound, the sorter works in
// runs, and equal keys must still keep record order across them.
TEST_F(SortTest, ATableBeyondTheSortersMemoryBoundSortsWhole) {
  const int count = 3000;
  std::mt19937 random(7);
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) {
    std::string key(4, ' ');
    for (char& c : key) c = static_cast<char>('A' + random() % 4);
    keys.push_back(key);
  }
  makeItems(keys);
  db.engine().sortState.memoryBound = 8 * 1024;  // a few hundred items per run
  db.sort("KEY");

  std::vector<size_t> order(count);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<long> expected;
  for (size_t i : order) expected.push_back(static_cast<long>(i + 1));
  EXPECT_EQ(ids(), expected);
  // The last record's memo must belong to the record that sorted last.
  db.go(count);
  EXPECT_EQ(std::string(db.memo("NOTES").text()), "memo of " + std::to_string(order.back() + 1));
}

}  // namespace
