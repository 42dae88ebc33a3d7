// Two threads at two tables at once: nothing of one table is shared with
// another but immutable data, and a context is only read while its tables
// are in use (the test the ThreadSanitizer build exists for).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "errors/message_error.h"
#include "tables/database.h"
#include "tables/table_scan.h"
#include "tables/table_test_support.h"

namespace {

using Threads = TableTest;

constexpr long kRecords = 3000;

void makeList(TableContext& ctx, const std::string& name, char letter) {
  Database db(name, &ctx);
  db.addField("NAME", 'C', 10);
  db.addField("SIZE", 'N', 8);
  db.addField("NOTE", 'M', 10);
  db.addTag("NAME", "NAME");
  db.create();
  for (long i = 1; i <= kRecords; ++i) {
    db.startAppend();
    db.field("NAME").assign(std::string(1, letter) + std::to_string(kRecords - i));
    db.field("SIZE").assignInt(i);
    if (i % 100 == 0) db.memo("NOTE").assign(std::string(static_cast<size_t>(i / 100), letter));
    db.append();
  }
  db.close();
}

// Reads one table whole, in record order and by its tag, through the table
// object (a missing field asked for on the way), and once more through a
// scan; the sum of its sizes from each, and how many memos it has.
struct Read {
  long byRecord = 0, byTag = 0, byScan = 0, memos = 0, letters = 0;
};

Read readAll(TableContext& ctx, const std::string& name, char letter) {
  Read read;
  Database db(name, &ctx);
  db.open({.readOnly = true});
  for (; !db.endOfTable(); db.skip(1)) {
    read.byRecord += db.field("SIZE").toInt();
    std::string text;
    db.field("NAME").get(text, 3);  // through the thread's own text buffer
    read.letters += text[0] == letter ? 1 : 0;
    if (db.memo("NOTE").length() > 0) ++read.memos;
  }
  try {
    db.field("NOPE");
  } catch (const DatabaseError&) {
  }
  db.selectTag("NAME");
  for (db.top(); !db.endOfTable(); db.skip(1)) read.byTag += db.field("SIZE").toInt();
  // Left open: the context closes it, whichever thread leaves it there.
  TableScan scan(name);
  int size = scan.field("SIZE");
  while (scan.next()) read.byScan += std::stol(std::string(scan.bytes(size)));
  return read;
}

TEST_F(Threads, TwoThreadsReadTwoTablesAtOnce) {
  std::atomic<int> reported{0};
  ctx.reportHook = [&reported](const TableFailure&) { ++reported; };
  makeList(ctx, "A.DBF", 'A');
  makeList(ctx, "B.DBF", 'B');
  const long sum = kRecords * (kRecords + 1) / 2;
  for (int round = 0; round < 3; ++round) {
    Read a, b;
    std::thread other([&] { b = readAll(ctx, "B.DBF", 'B'); });
    a = readAll(ctx, "A.DBF", 'A');
    other.join();
    for (const Read& r : {a, b}) {
      EXPECT_EQ(r.byRecord, sum);
      EXPECT_EQ(r.byTag, sum);
      EXPECT_EQ(r.byScan, sum);
      EXPECT_EQ(r.memos, kRecords / 100);
      EXPECT_EQ(r.letters, kRecords);
    }
  }
  EXPECT_EQ(reported.load(), 6) << "each thread's missing field, each round";
  EXPECT_EQ(ctx.tablesLeftOpen(), 6u);
}

}  // namespace
