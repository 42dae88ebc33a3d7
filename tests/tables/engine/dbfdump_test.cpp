// The dbfdump tool, run as a separate program on fixtures and on tables the
// engine wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "tables/engine/engine.h"

namespace {

using enginetest::copyFixture;
using enginetest::writeFile;
namespace fs = std::filesystem;

struct Output {
  std::string out;
  std::string err;
  int status;
};

class DbfdumpTest : public enginetest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    tool_ = std::string(CDINDEX_BINARY_DIR) + "/dbfdump";
    if (!fs::exists(tool_)) GTEST_SKIP() << tool_ << " is not built";
  }

  Output dump(const std::string& args) {
    Output result;
    std::string command = tool_ + " " + args + " </dev/null 2>stderr.txt";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {"", "", -1};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = enginetest::readFile("stderr.txt");
    return result;
  }

  std::string tool_;
};

TEST_F(DbfdumpTest, PrintsFieldsThenRecordsWithMemoTexts) {
  copyFixture("FPROALL.DBF");
  copyFixture("FPROALL.FPT");
  Output r = dump("FPROALL.DBF");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "Table FPROALL.DBF, 4 records\n"
            "Field      Type Width Dec\n"
            "CHAR       C       20   0\n"
            "BOOLEAN    L        1   0\n"
            "NUMERIC    N       20  17\n"
            "FLOAT      F       20  15\n"
            "DATE       D        8   0\n"
            "MEMO       M       10   0\n"
            "GENERAL    G       10   0\n"
            "\n"
            "      1   first character|T|12.34567890123450000|111.111111111111100|19990610|"
            "This is a string of characters in memo file|\n"
            "      2   Another string|F|100.0000000000000000|10000.00000000000000|19121212|"
            "This is another string of characters in memo|\n"
            "      3   Aa||77.77777777777777000|1010.101010101010000|19010101||\n"
            "      4   ||||||\n");
}

TEST_F(DbfdumpTest, CsvHasAHeaderLineAndReadsVisualFoxProMemos) {
  copyFixture("afox5.dbf");
  copyFixture("afox5.FPT");
  Output r = dump("--csv afox5.dbf");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "RECNO,DELETED,ID,PRICE,NAME,DESC,MESSAGE\r\n"
            "1,,b20,10,John,first desc.,first mess.\r\n"
            "2,,c21,5,Bill,second desc.,second mess.\r\n");
}

// Code page 437 text comes out as UTF-8; memo line ends are escaped in the
// plain form and quoted in CSV; a deleted record carries its mark.
TEST_F(DbfdumpTest, ShowsTextAsUtf8AndMarksDeletedRecords) {
  {
    engine::Context ctx;
    ctx.safety = false;
    engine::Table* t =
        engine::create(ctx, "NOTES", {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}}, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->appendStart(0), 0);
    std::copy_n("M\x81nchen   ", 10, t->field("NAME")->ptr());
    *t->field("TEXT")->memoText() = "one, \"two\"\r\nthree\x01";
    t->field("TEXT")->memoChanged();
    ASSERT_EQ(t->append(), 0);
    ASSERT_EQ(t->appendBlank(), 0);
    t->deleteRecord();
    ASSERT_EQ(engine::close(t), 0);
  }
  Output plain = dump("notes");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_NE(plain.out.find("      1   M\xC3\xBCnchen|one, \"two\"\\r\\nthree\\x01\n"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("      2 * |\n"), std::string::npos) << plain.out;

  Output csv = dump("--csv notes");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "RECNO,DELETED,NAME,TEXT\r\n"
            "1,,M\xC3\xBCnchen,\"one, \"\"two\"\"\r\nthree\x01\"\r\n"
            "2,*,,\r\n");
}

TEST_F(DbfdumpTest, TagOrderFollowsTheIndex) {
  copyFixture("rooms.dbf");
  copyFixture("rooms.cdx");
  Output byRecord = dump("--csv rooms.dbf");
  Output byName = dump("--csv --tag ROOMNAME rooms.dbf");
  ASSERT_EQ(byRecord.status, 0) << byRecord.out << byRecord.err;
  ASSERT_EQ(byName.status, 0) << byName.out << byName.err;
  // The tag's order is the names' byte order, equal names by record number.
  std::vector<std::pair<std::string, int>> expected;
  std::vector<std::string> records;
  size_t start = byRecord.out.find("\r\n") + 2;
  while (start < byRecord.out.size()) {
    size_t end = byRecord.out.find("\r\n", start);
    std::string line = byRecord.out.substr(start, end - start);
    size_t c1 = line.find(','), c2 = line.find(',', c1 + 1), c3 = line.find(',', c2 + 1);
    expected.push_back({line.substr(c2 + 1, c3 - c2 - 1), std::stoi(line.substr(0, c1))});
    records.push_back(line + "\r\n");
    start = end + 2;
  }
  ASSERT_EQ(expected.size(), 42u);
  std::sort(expected.begin(), expected.end());
  std::string want = byRecord.out.substr(0, byRecord.out.find("\r\n") + 2);
  for (const auto& [name, recno] : expected) want += records[recno - 1];
  EXPECT_EQ(byName.out, want);
}

struct BadCase {
  const char* what;
  const char* args;
  std::string bytes;  // written as BAD.DBF unless empty
  int status;
  const char* stdoutHas;
};

TEST_F(DbfdumpTest, FailuresExitWithStatusAndTheEnginesReport) {
  std::string truncated(32, '\0');
  truncated[0] = 0x03;
  truncated[8] = static_cast<char>(0xFF);  // header length far beyond the file
  truncated[10] = 10;
  const std::vector<BadCase> cases = {
      {"missing", "MISSING.DBF", "", 1, "Error Number"},
      {"tooShort", "BAD.DBF", std::string("\x03\x01", 2), 1, "Error Number"},
      {"headerBeyondFile", "BAD.DBF", truncated, 1, "Error Number"},
      {"noTable", "", "", 2, ""},
      {"unknownOption", "--frobnicate BAD.DBF", "", 2, ""},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove("BAD.DBF", ignored);
    if (!c.bytes.empty()) writeFile("BAD.DBF", c.bytes);
    Output r = dump(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find(c.stdoutHas), std::string::npos) << r.out;
    EXPECT_FALSE(r.err.empty());
  }
}

TEST_F(DbfdumpTest, UnknownTagIsAnError) {
  copyFixture("rooms.dbf");
  copyFixture("rooms.cdx");
  Output r = dump("--tag NOSUCHTAG rooms.dbf");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("NOSUCHTAG"), std::string::npos) << r.err;
}

}  // namespace
