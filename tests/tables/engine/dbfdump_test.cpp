// The dbfdump tool, run as a separate program on fixtures and on tables the
// engine wrote.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "tables/engine/engine.h"

namespace {

using enginetest::copyFixture;
using enginetest::writeFile;
namespace fs = std::filesystem;

// One tool run: standard output, the whole of standard error, and the exit status, or -1 when the
// tool did not exit normally or could not be started.
struct Output {
  std::string out;
  std::string err;
  int status;
};

class DbfdumpTest : public enginetest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    // The path comes from the build directory macro; each test is skipped, not failed, when the
    // tool has not been built.
    tool_ = std::string(CDINDEX_BINARY_DIR) + "/dbfdump";
    if (!fs::exists(tool_)) GTEST_SKIP() << tool_ << " is not built";
  }

  Output dump(const std::string& args) {
    Output result;
    // Arguments pass through the shell unquoted. Standard input is /dev/null, so the tool can
    // never wait on the terminal. Standard error goes to stderr.txt, which is read only after
    // pclose, once the tool has finished.
    std::string command = tool_ + " " + args + " </dev/null 2>stderr.txt";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {"", "", -1};
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
    // A run killed by a signal reports -1, which matches no expected status.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = enginetest::readFile("stderr.txt");
    return result;
  }

  std::string tool_;
};

TEST_F(DbfdumpTest, PrintsFieldsThenRecordsWithMemoTexts) {
  SKIP_WITHOUT_FIXTURES();
  copyFixture("FPROALL.DBF");
  copyFixture("FPROALL.FPT");
  Output r = dump("FPROALL.DBF");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Plain form: a title, the field table and a blank line. Each record follows as its number
  // right-aligned in seven columns, a deletion-mark column between single blanks, and its fields
  // joined by bars with trailing blanks cut. Memo fields show their text.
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
  SKIP_WITHOUT_FIXTURES();
  copyFixture("afox5.dbf");
  copyFixture("afox5.FPT");
  Output r = dump("--csv afox5.dbf");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // CSV form puts RECNO and DELETED before the field names, ends lines with CRLF, and trims values
  // as the plain form does.
  EXPECT_EQ(r.out,
            "RECNO,DELETED,ID,PRICE,NAME,DESC,MESSAGE\r\n"
            "1,,b20,10,John,first desc.,first mess.\r\n"
            "2,,c21,5,Bill,second desc.,second mess.\r\n");
}

// Code page 437 text comes out as UTF-8; memo line ends show as glyphs in
// the plain form and stay inside a quoted field in CSV; a deleted record
// carries its mark.
TEST_F(DbfdumpTest, ShowsTextAsUtf8AndMarksDeletedRecords) {
  {
    // The inner scope closes and releases the table before the tool reads it.
    auto t = enginetest::createTable("NOTES.DBF", {{"NAME", 'C', 10, 0}, {"TEXT", 'M', 10, 0}});
    ASSERT_NE(t, nullptr);
    ASSERT_OK(t->appendStart());
    // Byte 0x81 is u-umlaut in code page 437 and must come out as the UTF-8 pair C3 BC.
    std::copy_n("M\x81nchen   ", 10, t->field("NAME")->ptr());
    enginetest::setMemo(*t, "TEXT", "one, \"two\"\r\nthree\x01");
    ASSERT_OK(t->append());
    // A blank second record, then marked deleted, must show the "*" mark with empty fields.
    ASSERT_OK(t->appendBlank());
    t->deleteRecord();
    ASSERT_OK(t->close());
  }
  // The test expects the lowercase name without extension to find NOTES.DBF.
  Output plain = dump("notes");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  // In the plain form, the memo's CR, LF and 0x01 become their screen glyphs, so the record stays
  // on one line.
  EXPECT_NE(plain.out.find("      1   M\xC3\xBCnchen|one, \"two\"\u266A\u25D9three\u263A\n"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("      2 * |\n"), std::string::npos) << plain.out;

  Output csv = dump("--csv notes");
  ASSERT_EQ(csv.status, 0) << csv.err;
  // CSV quotes the memo for its comma, doubles its quotes and keeps its CRLF, while 0x01 still
  // becomes a glyph.
  EXPECT_EQ(csv.out,
            "RECNO,DELETED,NAME,TEXT\r\n"
            "1,,M\xC3\xBCnchen,\"one, \"\"two\"\"\r\nthree\u263A\"\r\n"
            "2,*,,\r\n");
}

TEST_F(DbfdumpTest, TagOrderFollowsTheIndex) {
  SKIP_WITHOUT_FIXTURES();
  copyFixture("rooms.dbf");
  copyFixture("rooms.cdx");
  Output byRecord = dump("--csv rooms.dbf");
  Output byName = dump("--csv --tag ROOMNAME rooms.dbf");
  ASSERT_EQ(byRecord.status, 0) << byRecord.out << byRecord.err;
  ASSERT_EQ(byName.status, 0) << byName.out << byName.err;
  // The tag's order is the names' byte order, equal names by record number.
  std::vector<std::pair<std::string, int>> expected;
  std::vector<std::string> records;
  // Column one is the record number and column three, after DELETED, the first field; each row is
  // kept whole for reassembly.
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
  // Sorting the pairs orders by name bytes, then by record number, which is the order the tag must
  // give.
  std::sort(expected.begin(), expected.end());
  std::string want = byRecord.out.substr(0, byRecord.out.find("\r\n") + 2);
  // records is indexed by record number, so the by-record dump must number its rows 1 to 42 in
  // turn.
  for (const auto& [name, recno] : expected) want += records[static_cast<size_t>(recno - 1)];
  EXPECT_EQ(byName.out, want);
}

struct BadCase {
  const char* what;
  const char* args;
  std::string bytes;  // written as BAD.DBF unless empty
  int status;
  const char* stderrIs;  // the whole of standard error
};

// A failure is one line on standard error naming the table as typed, and
// nothing on standard output; a wrong argument is one line naming it and
// status 2.
TEST_F(DbfdumpTest, FailuresAreOneLineOnStandardError) {
  // A 32-byte file whose little-endian header length at byte 8 reads 255, past the file's end.
  std::string truncated(32, '\0');
  truncated[0] = 0x03;
  truncated[8] = static_cast<char>(0xFF);  // header length far beyond the file
  truncated[10] = 10;
  // A directory named like a table must be refused rather than read.
  fs::create_directory("DIR.DBF");
  const std::vector<BadCase> cases = {
      {"missing", "missing.dbf", "", 1, "dbfdump: missing.dbf: cannot be opened: no such file\n"},
      {"directory", "DIR.DBF", "", 1, "dbfdump: DIR.DBF: cannot be opened: is a directory\n"},
      {"tooShort", "BAD.DBF", std::string("\x03\x01", 2), 1,
       "dbfdump: BAD.DBF: is damaged: File is shorter than a table header\n"},
      {"headerBeyondFile", "./BAD.DBF", truncated, 1,
       "dbfdump: ./BAD.DBF: is damaged: Header length beyond the end of the file\n"},
      {"noTable", "", "", 2, "dbfdump: TABLE is required (see dbfdump --help)\n"},
      {"unknownOption", "--frobnicate BAD.DBF", "", 2,
       "dbfdump: The following argument was not expected: --frobnicate (see dbfdump --help)\n"},
      {"twoTables", "A.DBF B.DBF", "", 2,
       "dbfdump: The following argument was not expected: B.DBF (see dbfdump --help)\n"},
      {"tagWithoutIndex", "--tag X --no-index BAD.DBF", "", 2,
       "dbfdump: --tag excludes --no-index (see dbfdump --help)\n"},
      {"tagWithoutName", "BAD.DBF --tag", "", 2,
       "dbfdump: --tag: 1 required TEXT missing (see dbfdump --help)\n"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Each case starts without BAD.DBF; the error_code overload keeps an absent file from
    // throwing. Cases with no bytes leave it absent, so their argument errors cannot come from
    // opening the file.
    fs::remove("BAD.DBF", ignored);
    if (!c.bytes.empty()) writeFile("BAD.DBF", c.bytes);
    Output r = dump(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.stderrIs);
  }
  Output help = dump("--help");
  EXPECT_EQ(help.status, 0);
  // rfind at position 0 tests that the output starts with the prefix.
  EXPECT_EQ(help.out.rfind("usage: dbfdump", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  Output version = dump("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("dbfdump ", 0), 0u) << version.out;
}

// Values that would drive a terminal: a title change, a screen clear, a
// carriage return that would overwrite the line, line ends in a memo.
const std::vector<std::pair<std::string, std::string>> kHostile = {
    {"\x1b]0;owned\x07", "\x1b[2J\x1b[H"},
    {"over\rwrite", "line one\r\nline two\nthree"},
    {"tab\there", "quote \" and, comma"},
};

// Writes the three kHostile pairs as records 1 to 3, each name blank-padded to the 20-byte field.
void writeHostileTable() {
  auto t = enginetest::createTable("HOSTILE.DBF", {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  for (const auto& [name, note] : kHostile) {
    ASSERT_OK(t->appendStart());
    std::string padded = name;
    padded.resize(20, ' ');
    std::copy(padded.begin(), padded.end(), t->field("NAME")->ptr());
    enginetest::setMemo(*t, "NOTE", note);
    ASSERT_OK(t->append());
  }
  ASSERT_OK(t->close());
}

// The PC screen's glyphs for the control characters; CSV keeps line ends.
std::string glyphs(const std::string& text, bool keepLineEnds) {
  // Replaces ESC, BEL, CR, LF and tab with the glyphs the PC screen shows for them. With
  // keepLineEnds, LF and a CR directly before LF stay raw, but a lone CR still becomes the note
  // glyph: "a\rb" gives a, U+266A, b in both modes.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    bool lineEnd =
        text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if (keepLineEnds && lineEnd) {
      out += text[i];
      continue;
    }
    switch (text[i]) {
      case '\x1b':
        out += "\u2190";
        break;
      case '\x07':
        out += "\u2022";
        break;
      case '\r':
        out += "\u266A";
        break;
      case '\n':
        out += "\u25D9";
        break;
      case '\t':
        out += "\u25CB";
        break;
      default:
        out += text[i];
    }
  }
  return out;
}

bool holdsControlBytes(const std::string& text, const char* allowed) {
  for (char c : text)
    if ((static_cast<unsigned char>(c) < 0x20 || c == 0x7F) && std::strchr(allowed, c) == nullptr)
      return true;
  return false;
}

TEST_F(DbfdumpTest, ControlCharactersNeverReachTheOutputRaw) {
  writeHostileTable();
  Output plain = dump("hostile.dbf");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Plain output may hold no control byte other than its line ends.
  EXPECT_FALSE(holdsControlBytes(plain.out, "\n")) << plain.out;
  // The records begin after the blank line that ends the field table.
  std::string records = plain.out.substr(plain.out.find("\n\n") + 2);
  std::string listed;
  int number = 0;
  for (const auto& [name, note] : kHostile)
    listed += "      " + std::to_string(++number) + "   " + glyphs(name, false) + "|" +
              glyphs(note, false) + "\n";
  EXPECT_EQ(records, listed);

  Output csv = dump("--csv hostile.dbf");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_FALSE(holdsControlBytes(csv.out, "\r\n")) << csv.out;
  // A lone carriage return would overwrite a line on a terminal.
  for (size_t at = csv.out.find('\r'); at != std::string::npos; at = csv.out.find('\r', at + 1))
    EXPECT_EQ(csv.out[at + 1], '\n');
  // Python's csv module reads every value back, line ends inside a field kept.
  writeFile("out.csv", csv.out);
  // The script prints each parsed row as space-separated hex of each value's UTF-8 bytes, so
  // glyphs and line ends inside values compare exactly.
  writeFile("read.py",
            "import csv, sys\n"
            "with open('out.csv', newline='', encoding='utf-8') as f:\n"
            "    rows = list(csv.reader(f))\n"
            "for row in rows: print(' '.join(v.encode().hex() for v in row))\n");
  FILE* pipe = popen("python3 read.py", "r");
  ASSERT_NE(pipe, nullptr);
  std::string parsed;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) parsed.append(buffer, n);
  // A missing python3 or a failed parse gives a nonzero status here and stops the test.
  ASSERT_EQ(pclose(pipe), 0) << parsed;
  auto hexRow = [](const std::vector<std::string>& values) {
    std::string line;
    char two[3];
    for (const std::string& v : values) {
      if (!line.empty()) line += ' ';
      for (char c : v) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        line += two;
      }
    }
    return line + "\n";
  };
  std::string want = hexRow({"RECNO", "DELETED", "NAME", "NOTE"});
  int recno = 0;
  for (const auto& [name, note] : kHostile)
    want += hexRow({std::to_string(++recno), "", glyphs(name, true), glyphs(note, true)});
  EXPECT_EQ(parsed, want);
}

TEST_F(DbfdumpTest, UnknownTagIsAnError) {
  SKIP_WITHOUT_FIXTURES();
  copyFixture("rooms.dbf");
  copyFixture("rooms.cdx");
  Output r = dump("--tag NOSUCHTAG rooms.dbf");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("NOSUCHTAG"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Standard output of a shell command: empty if popen fails, with the exit status ignored.
std::string commandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// The record numbers of a CSV dump, in the order listed.
std::vector<long> csvRecordNumbers(const std::string& csv) {
  // Each CRLF that is not the last starts a line, and stol reads that line's leading number up to
  // its comma; the header is skipped because its CRLF only opens the first row.
  // "RECNO,...\r\n3,,x\r\n1,,y\r\n" gives 3 and 1.
  std::vector<long> numbers;
  for (size_t at = csv.find("\r\n"); at != std::string::npos && at + 2 < csv.size();
       at = csv.find("\r\n", at + 2))
    numbers.push_back(std::stol(csv.substr(at + 2)));
  return numbers;
}

TEST_F(DbfdumpTest, ReadsATableItsUserCannotWrite) {
  {
    auto t = enginetest::createTable("FROZEN.DBF", {{"NAME", 'C', 8, 0}});
    ASSERT_NE(t, nullptr);
    ASSERT_OK(t->appendStart());
    std::copy_n("kept    ", 8, t->field("NAME")->ptr());
    ASSERT_OK(t->append());
    ASSERT_OK(t->close());
  }
  // The file moves into a directory so both can be made read-only; the directory keeps its execute
  // bits so the file stays reachable.
  fs::create_directory("ro");
  fs::rename("FROZEN.DBF", "ro/FROZEN.DBF");
  // Contents and modification time are taken first, to show afterwards that the tool wrote
  // nothing, not even a timestamp.
  std::string before = enginetest::readFile("ro/FROZEN.DBF");
  auto time = fs::last_write_time("ro/FROZEN.DBF");
  fs::permissions("ro/FROZEN.DBF",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // Root writes whatever the modes say: run as nobody then.
  std::string prefix =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  // A trial run of true with the same prefix skips the test where setpriv cannot switch to user
  // and group 65534.
  if (!prefix.empty() && std::system((prefix + "true").c_str()) != 0)
    GTEST_SKIP() << "running as root, and setpriv cannot drop to nobody here";
  std::string tool = tool_;
  // dump builds its command from tool_, so the prefix goes in for this one run, and the plain path
  // comes back right after it.
  tool_ = prefix + tool;
  Output r = dump("ro/FROZEN.DBF");
  tool_ = tool;
  // Write permission returns to the directory so its entries can be removed later.
  fs::permissions("ro", fs::perms::owner_all);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("      1   kept\n"), std::string::npos) << r.out;
  EXPECT_EQ(enginetest::readFile("ro/FROZEN.DBF"), before);
  EXPECT_EQ(fs::last_write_time("ro/FROZEN.DBF"), time);
}

// CALL_ID is a tag over an integer field: the engine cannot keep it current
// on a change, but walks it in the order an independent reader gives.
TEST_F(DbfdumpTest, WalksATagTheEngineCannotMaintain) {
  SKIP_WITHOUT_FIXTURES();
  // index_dump is an outside reader of CDX files; without it on the PATH, the test is skipped.
  if (std::system("command -v index_dump >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "index_dump (Perl XBase, libdbd-xbase-perl) is not installed";
  copyFixture("calls.dbf");
  copyFixture("calls.FPT");
  copyFixture("calls.CDX");
  Output r = dump("--csv --tag CALL_ID calls.dbf");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<long> perl;
  std::string listing = commandOutput("index_dump -type=num calls.CDX CALL_ID");
  // Only lines containing a blank count; each gives the record number after its last blank.
  for (size_t start = 0; start < listing.size();) {
    size_t end = listing.find('\n', start);
    std::string line = listing.substr(start, end - start);
    if (line.find(' ') != std::string::npos)
      perl.push_back(std::stol(line.substr(line.rfind(' '))));
    start = end == std::string::npos ? listing.size() : end + 1;
  }
  ASSERT_EQ(perl.size(), 16u) << listing;
  // The tool must list records in exactly the order the outside reader gives.
  EXPECT_EQ(csvRecordNumbers(r.out), perl);
}

// The title names the table as given, in the singular for one record; a
// table whose index file is missing or is no file (a FIFO) is read without
// it with a warning; a FIFO in the table's place is refused, never waited on.
TEST_F(DbfdumpTest, TitleMissingIndexAndFilesThatAreNoFiles) {
  {
    // A table with one tag, so closing it leaves PEOPLE.CDX beside it.
    std::vector<engine::TagSpec> tags = {{"NAME", "NAME", "", false, false}};
    auto t = enginetest::createTable("PEOPLE.DBF", {{"NAME", 'C', 10, 0}}, &tags);
    ASSERT_NE(t, nullptr);
    ASSERT_OK(t->appendStart());
    std::copy_n("Ann       ", 10, t->field("NAME")->ptr());
    ASSERT_OK(t->append());
    ASSERT_OK(t->close());
  }
  ASSERT_TRUE(fs::exists("PEOPLE.CDX"));
  const std::string records = "      1   Ann\n";
  Output whole = dump("./people.dbf");
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The title keeps the path as typed, ./people.dbf, and says "1 record" in the singular.
  EXPECT_EQ(whole.out.substr(0, whole.out.find('\n')), "Table ./people.dbf, 1 record");
  EXPECT_TRUE(whole.out.ends_with(records)) << whole.out;

  // With the index renamed away, the table is still read in record order with a warning and status
  // 0, but asking for a tag fails with status 1.
  fs::rename("PEOPLE.CDX", "PEOPLE.KEEP");
  Output missing = dump("PEOPLE.DBF");
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_TRUE(missing.out.ends_with(records)) << missing.out;
  EXPECT_EQ(missing.err,
            "dbfdump: PEOPLE.DBF: warning: index PEOPLE.CDX is missing; read without it\n");
  Output tag = dump("--tag NAME PEOPLE.DBF");
  EXPECT_EQ(tag.status, 1);
  EXPECT_EQ(tag.err,
            "dbfdump: PEOPLE.DBF: has no index to list tag NAME by (PEOPLE.CDX is missing)\n");

  // Opening a FIFO for reading would block with no writer, so the tool must recognise it and read
  // the table without it.
  ASSERT_EQ(::mkfifo("PEOPLE.CDX", 0600), 0);
  Output fifoIndex = dump("PEOPLE.DBF");
  EXPECT_EQ(fifoIndex.status, 0) << fifoIndex.err;
  EXPECT_TRUE(fifoIndex.out.ends_with(records)) << fifoIndex.out;
  EXPECT_EQ(fifoIndex.err,
            "dbfdump: PEOPLE.DBF: warning: index PEOPLE.CDX is a FIFO; read without it\n");

  // A FIFO in the table's own place is refused with status 1.
  ASSERT_EQ(::mkfifo("PIPE.DBF", 0600), 0);
  Output fifoTable = dump("PIPE.DBF");
  EXPECT_EQ(fifoTable.status, 1);
  EXPECT_EQ(fifoTable.err, "dbfdump: PIPE.DBF: cannot be opened: is a FIFO\n");
}

}  // namespace
