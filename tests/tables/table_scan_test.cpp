// The fast read of a whole table: every live record's fields as stored, in
// record order across the scan's large reads, and the same refusals as the
// table's open.

#include "tables/table_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "errors/message_error.h"
#include "tables/table_test_support.h"

namespace {

using TableScanTest = TableTest;

const std::vector<engine::FieldSpec> kList = {
    {"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 8, 0}};

// More records than one of the scan's reads takes (4 MiB), every seventh
// deleted, and the last.
TEST_F(TableScanTest, GivesEveryLiveRecordInOrder) {
  const long count = 60000;
  {
    TestDatabase db("LIST", &ctx);
    for (const auto& f : kList) db.addField(f.name, f.type, f.length, f.decimals);
    db.create();
    for (long i = 1; i <= count; ++i) {
      db.startAppend();
      db.field("FILENAME").assign("F" + std::to_string(i));
      db.field("SIZE").assignInt(i);
      db.append();
      if (i % 7 == 0 || i == count) db.deleteRecord();
    }
    db.close();
  }
  TableScan scan("LIST.DBF");
  ASSERT_EQ(scan.fields().size(), 4u);
  EXPECT_EQ(scan.fields()[1].name, "PATH");
  EXPECT_EQ(scan.fields()[1].offset, 13u);
  EXPECT_EQ(scan.fields()[1].length, 45u);
  int name = scan.field("FILENAME"), size = scan.field("SIZE");
  EXPECT_EQ(scan.field("NOPE"), -1);
  EXPECT_EQ(scan.fileSize(), std::filesystem::file_size("LIST.DBF"));
  long seen = 0, expected = 0;
  while (scan.next()) {
    do ++expected;
    while (expected % 7 == 0);
    ++seen;
    ASSERT_EQ(scan.recordNumber(), static_cast<std::uint32_t>(expected));
    ASSERT_EQ(scan.bytes(name), ("F" + std::to_string(expected)).append(12, ' ').substr(0, 12));
    ASSERT_EQ(std::stol(std::string(scan.bytes(size))), expected);
  }
  EXPECT_EQ(seen, count - count / 7 - 1);
  EXPECT_FALSE(scan.next()) << "stays at its end";
}

// What the table's open refuses the scan refuses, with the engine's words.
TEST_F(TableScanTest, RefusesWhatOpenRefuses) {
  {
    TestDatabase db("LIST", &ctx);
    makeTable(db, kList, {{"A.TXT", "\\", "1", "20010203"}});
    db.close();
  }
  std::string bytes;
  {
    std::ifstream in("LIST.DBF", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  bytes[0] = 'X';  // the version byte
  std::ofstream("LIST.DBF", std::ios::binary | std::ios::trunc) << bytes;
  auto failure = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const DatabaseError& e) {
      return e;
    }
    return DatabaseError("(none)");
  };
  DatabaseError scanned = failure([] { TableScan("LIST.DBF"); });
  DatabaseError opened = failure([&] { TestDatabase("LIST", &ctx).open(); });
  EXPECT_EQ(scanned.reason(), "Table File is Damaged: Not a table file");
  EXPECT_EQ(scanned.reason(), opened.reason());
  EXPECT_EQ(scanned.kind(), DatabaseError::Kind::kCorruption);
  EXPECT_STREQ(scanned.text(), "LIST.DBF cannot be opened.");
  EXPECT_TRUE(reports.size() == 1u) << "the open reports; the scan reports nothing";

  DatabaseError missing = failure([] { TableScan("NONE.DBF"); });
  EXPECT_EQ(missing.kind(), DatabaseError::Kind::kNotFound);
  std::filesystem::create_directory("DIR.DBF");
  EXPECT_EQ(failure([] { TableScan("DIR.DBF"); }).kind(), DatabaseError::Kind::kIo);
}

}  // namespace
