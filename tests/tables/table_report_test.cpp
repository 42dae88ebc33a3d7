// A failure the engine met, as the tables layer shows it: the report's lines
// through the context (the console report by default), which failures are
// reported, and the engine's words an error carries for a caller that shows
// them itself.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "errors/message_error.h"
#include "platform/file.h"
#include "tables/database.h"
#include "tables/table_context.h"
#include "tables/table_lock.h"
#include "tables/table_test_support.h"

namespace {

using Lines = std::vector<std::string>;

using TableReportTest = TableTest;

// Runs action and returns the DatabaseError it raises (its text "(none)"
// when it raises none).
template <typename Action>
DatabaseError raised(Action action) {
  try {
    action();
  } catch (const DatabaseError& e) {
    return e;
  }
  return DatabaseError("(none)");
}

// Each failure's report and error: the lines as the engine's console report
// showed them, the file named by its DOS name in upper case.
TEST_F(TableReportTest, EachFailureReportsTheLinesItAlwaysHad) {
  {
    TestDatabase db("T", &ctx);
    db.addTag("NAME", "NAME");
    makeTable(db, {{"NAME", 'C', 10, 0}, {"NOTE", 'M', 10, 0}}, {{"Alice", "a note"}});
    db.close();
  }
  {
    std::ifstream in("T.DBF", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    bytes[0] = 'P';  // the version byte
    std::ofstream("BAD.DBF", std::ios::binary) << bytes;
  }
  struct Case {
    const char* what;
    std::function<void()> action;
    std::string text;
    Lines lines;
    std::string reason;
  };
  TestDatabase db("t", &ctx);
  const Case cases[] = {
      {"a damaged table",
       [&] { TestDatabase("bad", &ctx).open(); },
       "bad.DBF cannot be opened.",
       {"Error Number   -80", "Table File is Damaged", "File Name:", "BAD.DBF", "Not a table file"},
       "Table File is Damaged: Not a table file"},
      {"a missing field, named alone",
       [&] {
         db.open();
         db.field("Nope");
       },
       "Nope: Invalid Field.",
       {"Error Number  -210", "Unrecognized Field Name", "Nope"},
       "Unrecognized Field Name: Nope"},
      {"a missing index: quiet, as a failed open is",
       [&] {
         db.close();
         std::filesystem::remove("T.CDX");
         db.open();
       },
       "t.DBF cannot be opened.",
       {},
       "Opening File"},
      {"a memo file cut short, named by its own name",
       [&] {
         std::filesystem::resize_file("T.FPT", 100);
         db.open();
       },
       "t.DBF cannot be opened.",
       {"Error Number   -90", "Memo File is Damaged", "File Name:", "T.FPT",
        "Memo file is shorter than its header"},
       "Memo File is Damaged: Memo file is shorter than its header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    DatabaseError error = raised(c.action);
    EXPECT_STREQ(error.text(), c.text.c_str());
    EXPECT_EQ(error.reason(), c.reason);
    EXPECT_EQ(error.cause().reported, !c.lines.empty());
    if (c.lines.empty()) {
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0], c.lines);
    }
  }
}

// A failed open is quiet in the program's context (the error says it); a
// context that reports it shows the console report's very bytes.
TEST_F(TableReportTest, AFailedOpenIsQuietUnlessItsSwitchIsOn) {
  DatabaseError quiet = raised([&] { TestDatabase("none", &ctx).open(); });
  EXPECT_STREQ(quiet.text(), "none.DBF cannot be opened.");
  EXPECT_EQ(quiet.kind(), DatabaseError::Kind::kNotFound);
  EXPECT_FALSE(quiet.cause().reported);
  EXPECT_EQ(quiet.reason(), "Opening File");
  EXPECT_TRUE(reports.empty());

  TableContext console;  // the console report, every failure reported
  testing::internal::CaptureStdout();
  DatabaseError shown = raised([&] { Database("none", &console).open(); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r\n\r\nError Number   -70\r\nOpening File\r\nFile Name:\r\nNONE.DBF");
  EXPECT_TRUE(shown.cause().reported);
}

// Once a write failed, the table takes no more changes: the failure is
// reported once, and every later change (and the close) fails without
// showing it again.
TEST_F(TableReportTest, AFailedWriteIsReportedOnceAndTheTableTakesNoMoreChanges) {
  TestDatabase db("T", &ctx);
  makeTable(db, {{"NAME", 'C', 10, 0}}, {{"Alice"}, {"Bob"}});
  db.go(2);
  db.field("NAME").assign("Carol");
  platform::failWriteAfter(1);
  DatabaseError first = raised([&] { db.flush(); });
  platform::failWriteAfter(0);
  EXPECT_STREQ(first.text(), "T.DBF cannot be written.");
  EXPECT_EQ(first.kind(), DatabaseError::Kind::kIo);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (Lines{"Error Number  -130", "Writing to File", "File Name:", "T.DBF"}));

  db.go(1);  // reading goes on
  EXPECT_STREQ(db.field("NAME").text(), "Alice     ");
  EXPECT_STREQ(raised([&] { db.appendBlank(); }).text(), "T.DBF cannot be written.");
  EXPECT_STREQ(raised([&] { db.close(); }).text(), "T.DBF cannot be closed.");
  EXPECT_EQ(reports.size(), 1u) << "reported once";
  EXPECT_FALSE(db.isOpen());
}

// A table holds no error: the next operation after a failure is tried
// afresh (the locate the table's held error once ended now reads on).
TEST_F(TableReportTest, AFailureHoldsNothing) {
  TestDatabase db("T", &ctx);
  makeTable(db, {{"NAME", 'C', 10, 0}}, {{"Alice"}, {"Bob"}});
  EXPECT_STREQ(raised([&] { db.field("NOPE"); }).text(), "NOPE: Invalid Field.");
  db.top();
  EXPECT_FALSE(db.locate("NAME", "Bob", false));
  EXPECT_EQ(db.recordNumber(), 2);
  {
    TableLock lock(db);
    db.field("NAME").assign("Bert");
  }
  db.close();
  db.open();
  db.go(2);
  EXPECT_STREQ(db.field("NAME").text(), "Bert      ");
}

// Opening goes to the first record; one that cannot be read is an error now
// (it was once left for the next operation to stumble on).
TEST_F(TableReportTest, OpenRaisesAFirstRecordThatCannotBeRead) {
  TestDatabase db("T", &ctx);
  makeTable(db, {{"NAME", 'C', 10, 0}}, {{"Alice"}});
  std::filesystem::resize_file("T.DBF", std::filesystem::file_size("T.DBF") - 5);
  DatabaseError error = raised([&] { db.open(); });
  EXPECT_STREQ(error.text(), "T.DBF cannot be read.");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][1], "Reading File");
}

// The sorter's failures name the sort, not a file.
TEST_F(TableReportTest, ASortThatCannotStartReportsSorting) {
  TestDatabase db("T", &ctx);
  makeTable(db, {{"NAME", 'C', 10, 0}}, {{"b"}, {"a"}, {"c"}});
  db.engine().sortState.memoryBound = 16;  // to the scratch file at once
  const char* old = std::getenv("TMPDIR");
  std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", "/nonexistent/cdindex-sort-report", 1);
  DatabaseError error = raised([&] { db.sort("NAME"); });
  if (old != nullptr)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_STREQ(error.text(), "T.DBF cannot be sorted.");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (Lines{"Error Number  -930", "Sorting", "Sorting",
                               "cannot create a temporary file: No such file or directory"}));
}

}  // namespace
