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

// Memo values across the scan's reads of the memo file (1 MiB), one
// longer than a read, one referred to again from a later record (out of
// order), and references the file does not hold.
TEST_F(TableScanTest, ReadsMemosInAndOutOfOrder) {
  const long count = 20000;
  auto text = [](long i) {
    return "name-" + std::to_string(i) + std::string(static_cast<size_t>(i % 90), '.');
  };
  const std::string huge(3u << 20, 'h');
  {
    TestDatabase db("LIST", &ctx);
    makeTable(db, {{"N", 'N', 8, 0}, {"NAME", 'M', 10, 0}});
    for (long i = 1; i <= count; ++i) {
      db.appendBlank();
      db.field("N").assignInt(i);
      if (i % 5 != 0) db.memo("NAME").assign(i == 777 ? huge : text(i));
    }
    db.close();
  }
  // Record 3 refers to record 19999's value, record 4 beyond the file.
  std::string bytes;
  {
    std::ifstream in("LIST.DBF", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  TableScan header("LIST.DBF");
  const auto& name = header.fields()[static_cast<size_t>(header.field("NAME"))];
  size_t width = 1 + 8 + name.length;
  size_t start = bytes.size() - 1 - static_cast<size_t>(count) * width;
  auto reference = [&](long record) {
    return start + static_cast<size_t>(record - 1) * width + name.offset;
  };
  bytes.replace(reference(3), name.length, bytes.substr(reference(19999), name.length));
  bytes.replace(reference(4), name.length, "  99999999");
  std::ofstream("LIST.DBF", std::ios::binary | std::ios::trunc) << bytes;

  TableScan scan("LIST.DBF");
  scan.openMemo("LIST.FPT");
  int field = scan.field("NAME");
  long seen = 0;
  while (scan.next()) {
    long i = scan.recordNumber();
    ++seen;
    if (i == 4) {
      EXPECT_THROW(scan.memo(field), DatabaseError);
      continue;
    }
    std::string expected = i % 5 == 0 ? "" : i == 777 ? huge : i == 3 ? text(19999) : text(i);
    ASSERT_EQ(scan.memo(field), expected) << i;
  }
  EXPECT_EQ(seen, count);
  EXPECT_THROW(TableScan("LIST.DBF").openMemo("NONE.FPT"), DatabaseError);
}

}  // namespace
