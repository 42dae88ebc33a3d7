// Tables the engine creates and changes: layout on disk, round trips of
// every field type and of memos, navigation codes, appends and pack.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "platform/file.h"

namespace enginetest {
namespace {

using engine::FieldSpec;

std::vector<FieldSpec> fileListFields() {
  return {{"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 0, 0}};
}

std::vector<FieldSpec> allTypes() {
  return {{"name", 'C', 10, 0}, {"count", 'N', 6, 0}, {"ratio", 'F', 9, 3},
          {"day", 'D', 3, 0},   {"flag", 'L', 7, 0},  {"notes", 'M', 1, 0}};
}

class TableTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ctx_.errOpen = false;
    ctx_.safety = false;
  }
  engine::Context ctx_;
};

TEST_F(TableTest, CreatedFileListHeaderIsByteExact) {
  engine::Table* t = engine::create(ctx_, "list", fileListFields(), nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name(), "LIST.DBF");
  const char* rows[][4] = {{"README.", "\\", "1234", "19950512"},
                           {"A.TXT", "\\DOCS\\", "5", "20011231"},
                           {"B.", "\\", "0", "19800101"}};
  for (auto& row : rows) {
    ASSERT_EQ(t->appendStart(), 0);
    put(t, "FILENAME", row[0]);
    put(t, "PATH", row[1]);
    put(t, "SIZE", std::string(8 - std::string(row[2]).size(), ' ') + row[2]);
    put(t, "DATE", row[3]);
    ASSERT_EQ(t->append(), 0);
  }
  ASSERT_EQ(engine::close(t), 0);

  std::string bytes = readFile("LIST.DBF");
  ASSERT_EQ(bytes.size(), 384u);
  platform::LocalDate date = platform::today();
  std::string fixed = std::string("\x03", 1) + char(date.year - 1900) + char(date.month) +
                      char(date.day) + std::string("\x03\x00\x00\x00\xA1\x00\x4A\x00", 8) +
                      std::string(16, '\0') + std::string("\x00\x01\x00\x00", 4);
  EXPECT_EQ(bytes.substr(0, 32), fixed);
  auto descriptor = [](const char* name, char type, int offset, int length) {
    std::string d(32, '\0');
    std::copy(name, name + std::strlen(name), d.begin());
    d[11] = type;
    d[12] = static_cast<char>(offset);
    d[16] = static_cast<char>(length);
    return d;
  };
  EXPECT_EQ(bytes.substr(32, 32), descriptor("FILENAME", 'C', 1, 12));
  EXPECT_EQ(bytes.substr(64, 32), descriptor("PATH", 'C', 13, 45));
  EXPECT_EQ(bytes.substr(96, 32), descriptor("SIZE", 'N', 58, 8));
  EXPECT_EQ(bytes.substr(128, 32), descriptor("DATE", 'D', 66, 8));
  EXPECT_EQ(bytes[160], '\x0D');
  EXPECT_EQ(bytes.substr(161, 74), " README.     \\" + std::string(44, ' ') + "    123419950512");
  EXPECT_EQ(bytes[383], '\x1A');
}

TEST_F(TableTest, EveryFieldTypeSurvivesCloseAndReopen) {
  engine::Table* t = engine::create(ctx_, "types.dbf", allTypes(), nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recWidth(), 1u + 10 + 6 + 9 + 8 + 1 + 10);
  EXPECT_EQ(t->field("DAY")->length(), 8u);
  EXPECT_EQ(t->field("FLAG")->length(), 1u);
  EXPECT_EQ(t->field("NOTES")->length(), 10u);
  ASSERT_EQ(t->appendStart(), 0);
  put(t, "NAME", "Alpha");
  put(t, "COUNT", "   -42");
  put(t, "RATIO", "   12.345");
  put(t, "DAY", "19991231");
  put(t, "FLAG", "T");
  *t->field("NOTES")->memoText() = "line one\r\nline two";
  t->field("NOTES")->memoChanged();
  ASSERT_EQ(t->append(), 0);
  ASSERT_EQ(t->appendBlank(), 0);
  ASSERT_EQ(engine::close(t), 0);
  EXPECT_EQ(static_cast<unsigned char>(readFile("TYPES.DBF")[0]), 0xF5);

  t = engine::open(ctx_, "TYPES");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), 2);
  ASSERT_EQ(t->top(), 0);
  EXPECT_EQ(value(t, "name"), "Alpha     ");
  EXPECT_EQ(value(t, "count"), "   -42");
  EXPECT_EQ(value(t, "ratio"), "   12.345");
  EXPECT_EQ(value(t, "day"), "19991231");
  EXPECT_EQ(value(t, "flag"), "T");
  EXPECT_EQ(value(t, "notes"), "         8");
  EXPECT_EQ(*t->field("notes")->memoText(), "line one\r\nline two");
  ASSERT_EQ(t->skip(1), 0);
  EXPECT_EQ(std::string(t->record(), t->recWidth()), std::string(t->recWidth(), ' '));
  EXPECT_EQ(*t->field("notes")->memoText(), "");
  EXPECT_EQ(engine::close(t), 0);
}

// Memo sizes around the 64-byte block: each value is written, read back,
// then rewritten shorter and longer.
TEST_F(TableTest, MemoTextsOfEveryLengthRoundTrip) {
  const std::vector<std::string> texts = {"", "x", std::string(56, 'a'), std::string(57, 'b'),
                                          std::string(5000, 'c')};
  engine::Table* t = engine::create(ctx_, "memo", {{"N", 'N', 3, 0}, {"M", 'M', 10, 0}}, nullptr);
  ASSERT_NE(t, nullptr);
  for (const std::string& text : texts) {
    ASSERT_EQ(t->appendStart(), 0);
    *t->field("M")->memoText() = text;
    t->field("M")->memoChanged();
    ASSERT_EQ(t->append(), 0);
  }
  ASSERT_EQ(engine::close(t), 0);
  // 8 header blocks, then 1 + 1 + 2 + 79 blocks; the empty memo takes none.
  EXPECT_EQ(readFile("MEMO.FPT").size(), 64u * (8 + 1 + 1 + 2 + 79));

  t = engine::open(ctx_, "MEMO");
  ASSERT_NE(t, nullptr);
  for (long i = 1; i <= 5; ++i) {
    ASSERT_EQ(t->go(i), 0);
    EXPECT_EQ(*t->field("M")->memoText(), texts[static_cast<size_t>(i - 1)]) << i;
  }
  EXPECT_EQ(value(t, "M"), "        12");
  // Shorter stays in its blocks; longer moves to the end.
  ASSERT_EQ(t->go(4), 0);
  *t->field("M")->memoText() = "short now";
  t->field("M")->memoChanged();
  ASSERT_EQ(t->go(2), 0);
  *t->field("M")->memoText() = std::string(200, 'L');
  t->field("M")->memoChanged();
  ASSERT_EQ(t->go(1), 0);
  *t->field("M")->memoText() = "was empty";
  t->field("M")->memoChanged();
  ASSERT_EQ(engine::close(t), 0);

  t = engine::open(ctx_, "MEMO");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->go(4), 0);
  EXPECT_EQ(value(t, "M"), "        10");
  EXPECT_EQ(*t->field("M")->memoText(), "short now");
  ASSERT_EQ(t->go(2), 0);
  EXPECT_EQ(value(t, "M"), "        91");
  EXPECT_EQ(*t->field("M")->memoText(), std::string(200, 'L'));
  ASSERT_EQ(t->go(1), 0);
  EXPECT_EQ(value(t, "M"), "        95");
  EXPECT_EQ(*t->field("M")->memoText(), "was empty");
  ASSERT_EQ(t->go(5), 0);
  EXPECT_EQ(*t->field("M")->memoText(), texts[4]);
  EXPECT_EQ(engine::close(t), 0);
}

// A flipped byte in the memo header's next free block: values still read,
// but a write fails as a damaged memo file and the file does not grow.
TEST_F(TableTest, AMemoHeaderPointingPastTheFileWritesNothing) {
  engine::Table* t = engine::create(ctx_, "flip", {{"M", 'M', 10, 0}}, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->appendStart(), 0);
  *t->field("M")->memoText() = "kept";
  t->field("M")->memoChanged();
  ASSERT_EQ(t->append(), 0);
  ASSERT_EQ(engine::close(t), 0);
  std::string fpt = readFile("FLIP.FPT");
  std::string damaged = fpt;
  damaged[0] = '\x7F';  // next free block 0x7F000009: some 130 GB on
  writeFile("FLIP.FPT", damaged);

  ctx_.reportHook = [](const std::vector<std::string>&) {};
  t = engine::open(ctx_, "FLIP");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->top(), 0);
  EXPECT_EQ(*t->field("M")->memoText(), "kept");
  ASSERT_EQ(t->appendStart(), 0);
  *t->field("M")->memoText() = "new value";
  t->field("M")->memoChanged();
  EXPECT_NE(t->append(), 0);
  EXPECT_EQ(t->status().code(), -engine::kErrMemo);
  EXPECT_TRUE(t->status().isCorruption());
  engine::close(t);
  EXPECT_EQ(readFile("FLIP.FPT"), damaged);

  // The header's value at the file's end is right, and writes go on there.
  writeFile("FLIP.FPT", fpt);
  t = engine::open(ctx_, "FLIP");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->appendStart(), 0);
  *t->field("M")->memoText() = "new value";
  t->field("M")->memoChanged();
  EXPECT_EQ(t->append(), 0);
  EXPECT_EQ(engine::close(t), 0);
  EXPECT_EQ(readFile("FLIP.FPT").size(), fpt.size() + 64);
}

TEST_F(TableTest, SkipReturnCodesAtBothEnds) {
  engine::Table* t = engine::create(ctx_, "nav", {{"N", 'N', 3, 0}}, nullptr);
  ASSERT_NE(t, nullptr);
  ctx_.errSkip = false;
  EXPECT_EQ(t->skip(1), -1) << "no current record after create";
  EXPECT_EQ(t->status().code(), engine::kErrSkip) << "quiet: not held";
  EXPECT_EQ(t->top(), engine::kEof);
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t->appendBlank(), 0);
  EXPECT_EQ(t->top(), 0);
  EXPECT_EQ(t->recNo(), 1);
  EXPECT_EQ(t->skip(-1), engine::kBof);
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->recNo(), 1);
  EXPECT_EQ(t->skip(2), 0);
  EXPECT_EQ(t->recNo(), 3);
  EXPECT_EQ(t->skip(1), engine::kEof);
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recNo(), 0);
  EXPECT_EQ(t->skip(1), engine::kEof);
  EXPECT_EQ(t->skip(-1), 0);
  EXPECT_EQ(t->recNo(), 3);
  EXPECT_EQ(t->skip(-5), engine::kBof);
  EXPECT_EQ(t->recNo(), 1);
  EXPECT_EQ(t->bottom(), 0);
  EXPECT_EQ(t->recNo(), 3);
  EXPECT_EQ(t->go(4), engine::kEof);
  EXPECT_EQ(engine::close(t), 0) << "a quiet error of another operation is no failure of close";
}

TEST_F(TableTest, ChangedRecordIsWrittenWhenLeftAndAppendsFollowReopen) {
  ctx_.errCreate = false;
  engine::Status why;
  engine::Table* t = engine::create(ctx_, "CTL\\_MDC", {{"DRIVELTR", 'C', 1, 0}}, nullptr, {}, why);
  EXPECT_EQ(t, nullptr) << "directory CTL does not exist";
  EXPECT_EQ(why.code(), engine::kErrCreate);
  EXPECT_TRUE(why.isIoError());
  EXPECT_EQ(why.systemError(), ENOENT);
  fs::create_directory("CTL");
  t = engine::create(ctx_, "ctl\\_mdc", {{"DRIVELTR", 'C', 1, 0}}, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->hostPath(), "CTL/_MDC.DBF");
  ASSERT_EQ(t->appendBlank(), 0);
  put(t, "DRIVELTR", "D");
  ASSERT_EQ(t->appendBlank(), 0);  // writes record 1 first
  put(t, "DRIVELTR", "E");
  ASSERT_EQ(engine::close(t), 0);  // writes record 2

  t = engine::open(ctx_, "Ctl\\_Mdc.Dbf");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->appendStart(), 0);
  put(t, "DRIVELTR", "F");
  ASSERT_EQ(t->append(), 0);
  EXPECT_EQ(t->recNo(), 3);
  ASSERT_EQ(engine::close(t), 0);

  t = engine::open(ctx_, "CTL\\_MDC");
  ASSERT_NE(t, nullptr);
  std::string seen;
  for (int r = t->top(); r == 0; r = t->skip(1)) seen += value(t, "DRIVELTR");
  EXPECT_EQ(seen, "DEF");
  EXPECT_EQ(engine::close(t), 0);
}

TEST_F(TableTest, ManyAppendsReachTheFileInOrder) {
  engine::Table* t = engine::create(ctx_, "big", fileListFields(), nullptr);
  ASSERT_NE(t, nullptr);
  const long n = 5000;  // several batches of buffered records
  for (long i = 1; i <= n; ++i) {
    ASSERT_EQ(t->appendStart(), 0);
    put(t, "SIZE", std::to_string(i));
    ASSERT_EQ(t->append(), 0);
  }
  ASSERT_EQ(t->go(1234), 0);  // read back while some records are still buffered
  EXPECT_EQ(value(t, "SIZE"), "1234    ");
  ASSERT_EQ(t->go(n), 0);
  put(t, "PATH", "changed");
  ASSERT_EQ(engine::close(t), 0);
  std::string bytes = readFile("BIG.DBF");
  EXPECT_EQ(bytes.size(), 161u + 74u * n + 1);
  EXPECT_EQ(bytes.back(), '\x1A');

  t = engine::open(ctx_, "big");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), n);
  ASSERT_EQ(t->go(n), 0);
  EXPECT_EQ(value(t, "SIZE"), "5000    ");
  EXPECT_EQ(value(t, "PATH").substr(0, 7), "changed");
  EXPECT_EQ(engine::close(t), 0);
}

struct PackCase {
  const char* name;
  std::vector<int> deleted;  // record numbers of 1..4
  std::string kept;          // the remaining records' letters, in order
};

class PackTest : public TableTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackTest, RemovesDeletedRecordsAndKeepsMemos) {
  engine::Table* t = engine::create(ctx_, "pk", {{"L", 'C', 1, 0}, {"M", 'M', 10, 0}}, nullptr);
  ASSERT_NE(t, nullptr);
  const std::string letters = "ABCD";
  for (char c : letters) {
    ASSERT_EQ(t->appendStart(), 0);
    put(t, "L", std::string(1, c));
    *t->field("M")->memoText() = c == 'C' ? "" : std::string(100, c);
    t->field("M")->memoChanged();
    ASSERT_EQ(t->append(), 0);
  }
  for (int recno : GetParam().deleted) {
    ASSERT_EQ(t->go(recno), 0);
    t->deleteRecord();
    EXPECT_TRUE(t->deleted());
  }
  ASSERT_EQ(t->pack(), 0);
  EXPECT_EQ(t->recCount(), static_cast<long>(GetParam().kept.size()));
  ASSERT_EQ(engine::close(t), 0);
  EXPECT_EQ(packLeftovers(), std::vector<std::string>{});

  t = engine::open(ctx_, "PK");
  ASSERT_NE(t, nullptr);
  std::string seen;
  for (int r = t->top(); r == 0; r = t->skip(1)) {
    char c = value(t, "L")[0];
    seen += c;
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(*t->field("M")->memoText(), c == 'C' ? "" : std::string(100, c));
  }
  EXPECT_EQ(seen, GetParam().kept);
  EXPECT_EQ(engine::close(t), 0);
  size_t memos = 0;
  for (char c : GetParam().kept) memos += c != 'C';
  EXPECT_EQ(readFile("PK.FPT").size(), 64u * (8 + 2 * memos)) << "packed memo file";
  EXPECT_EQ(readFile("PK.DBF").size(), 97u + 12u * GetParam().kept.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackTest,
                         ::testing::Values(PackCase{"None", {}, "ABCD"},
                                           PackCase{"First", {1}, "BCD"},
                                           PackCase{"Last", {4}, "ABC"},
                                           PackCase{"Middle", {2, 3}, "AD"},
                                           PackCase{"All", {1, 2, 3, 4}, ""}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TableTest, FailedWriteDuringPackLeavesTheOldTableWhole) {
  engine::Table* t = engine::create(ctx_, "keep", {{"L", 'C', 1, 0}, {"M", 'M', 10, 0}}, nullptr);
  ASSERT_NE(t, nullptr);
  for (char c : std::string("ABC")) {
    ASSERT_EQ(t->appendStart(), 0);
    put(t, "L", std::string(1, c));
    *t->field("M")->memoText() = std::string(3, c);
    t->field("M")->memoChanged();
    ASSERT_EQ(t->append(), 0);
  }
  ASSERT_EQ(t->go(1), 0);
  t->deleteRecord();
  ASSERT_EQ(t->flush(), 0);
  std::string dbf = readFile("KEEP.DBF"), fpt = readFile("KEEP.FPT");
  testing::internal::CaptureStdout();
  platform::failWriteAfter(3);
  EXPECT_EQ(t->pack(), -1);
  platform::failWriteAfter(0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Writing to File"), std::string::npos);
  EXPECT_EQ(t->status().code(), -engine::kErrWrite);
  EXPECT_TRUE(t->status().isIoError());
  EXPECT_EQ(t->top(), -1) << "held error blocks the table";
  engine::close(t);
  EXPECT_EQ(readFile("KEEP.DBF"), dbf);
  EXPECT_EQ(readFile("KEEP.FPT"), fpt);
  EXPECT_EQ(packLeftovers(), std::vector<std::string>{});
}

// What a pack that died leaves: its files carry the packing process's id
// (or none, from earlier versions).
TEST_F(TableTest, OpenFinishesOrUndoesAPackThatDied) {
  struct Case {
    const char* name;
    const char* memoTemp;   // the new memo file's leftover name
    const char* tableTemp;  // a new table file's leftover, if any
    const char* expected;   // the memo text read after the open
  };
  const Case cases[] = {
      {"between the renames", "HALF.FPT.12345.pack", nullptr, "new memo file"},
      {"between the renames, earlier version", "HALF.FPT.pack", nullptr, "new memo file"},
      {"before the first rename", "HALF.FPT.12345.pack", "HALF.DBF.12345.pack", "old memo file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Table* t = engine::create(ctx_, "half", {{"M", 'M', 10, 0}}, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->appendStart(), 0);
    *t->field("M")->memoText() = "new memo file";
    t->field("M")->memoChanged();
    ASSERT_EQ(t->append(), 0);
    ASSERT_EQ(engine::close(t), 0);
    // The memo file in place holds other text at the referenced block.
    fs::rename("HALF.FPT", c.memoTemp);
    std::string stale = readFile(c.memoTemp);
    stale.replace(512 + 8, 13, "old memo file");
    writeFile("HALF.FPT", stale);
    if (c.tableTemp != nullptr) writeFile(c.tableTemp, readFile("HALF.DBF"));
    writeFile("HALF.FPT.notes.pack", "not a pack's");  // not a pack's name: kept
    t = engine::open(ctx_, "half");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->top(), 0);
    EXPECT_EQ(*t->field("M")->memoText(), c.expected);
    EXPECT_EQ(packLeftovers(), std::vector<std::string>{"HALF.FPT.notes.pack"});
    EXPECT_EQ(engine::close(t), 0);
    fs::remove("HALF.FPT.notes.pack");
  }
}

// The index is renamed into place last: a pack that died after the table's
// rename has its memo file's and index's renames finished, one that died
// before it has all its files removed.
TEST_F(TableTest, OpenFinishesOrUndoesAPackOfAnIndexedTable) {
  struct Case {
    const char* name;
    bool tableLeft, memoLeft;  // the index is always left
    bool newSet;               // the index and memo file in place after the open are new
  };
  const Case cases[] = {
      {"between the memo file's and the index's renames", false, false, true},
      {"between the table's and the memo file's renames", false, true, true},
      {"before the first rename", true, true, false},
  };
  const std::vector<engine::TagSpec> tags = {{"NAME", "NAME", "", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old set holds one record, the new one two: each name once.
    std::string oldCdx, oldFpt;
    engine::Table* t =
        engine::create(ctx_, "keyed", {{"NAME", 'C', 8, 0}, {"M", 'M', 10, 0}}, &tags);
    for (const char* name : {"OLD", "NEW"}) {
      ASSERT_NE(t, nullptr);
      ASSERT_EQ(t->appendStart(), 0);
      std::memset(t->field("NAME")->ptr(), ' ', 8);
      std::memcpy(t->field("NAME")->ptr(), name, 3);
      *t->field("M")->memoText() = name;
      t->field("M")->memoChanged();
      ASSERT_EQ(t->append(), 0);
      ASSERT_EQ(engine::close(t), 0);
      if (oldCdx.empty()) {
        oldCdx = readFile("KEYED.CDX");
        oldFpt = readFile("KEYED.FPT");
        t = engine::open(ctx_, "keyed");
      }
    }
    const std::string cdx = readFile("KEYED.CDX"), fpt = readFile("KEYED.FPT");
    const std::string dbf = readFile("KEYED.DBF");
    ASSERT_NE(cdx, oldCdx);
    writeFile("KEYED.CDX.12345.pack", cdx);
    writeFile("KEYED.CDX", oldCdx);
    if (c.memoLeft) {
      writeFile("KEYED.FPT.12345.pack", fpt);
      writeFile("KEYED.FPT", oldFpt);
    }
    if (c.tableLeft) writeFile("KEYED.DBF.12345.pack", dbf);
    t = engine::open(ctx_, "keyed");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(packLeftovers(), std::vector<std::string>{});
    EXPECT_EQ(engine::close(t), 0);
    EXPECT_EQ(readFile("KEYED.CDX"), c.newSet ? cdx : oldCdx);
    EXPECT_EQ(readFile("KEYED.FPT"), c.newSet || !c.memoLeft ? fpt : oldFpt);
    EXPECT_EQ(readFile("KEYED.DBF"), dbf);
  }
}

TEST_F(TableTest, CreateRulesForNamesTypesAndSafety) {
  std::vector<FieldSpec> fields = {
      {"averyveryLongName", 'c', 5, 0}, {"", 'N', 3, 0}, {"X", 'Q', 1, 0}};
  engine::Table* t = engine::create(ctx_, "names", fields, nullptr);
  ASSERT_NE(t, nullptr) << "the entry without a name ends the list";
  EXPECT_EQ(t->fieldCount(), 1);
  EXPECT_EQ(t->field(0)->name(), "AVERYVERYL");
  EXPECT_NE(t->field("averyveryl  "), nullptr);
  EXPECT_EQ(engine::close(t), 0);

  testing::internal::CaptureStdout();
  ctx_.safety = true;
  engine::Status why;
  EXPECT_EQ(engine::create(ctx_, "names", {{"A", 'C', 1, 0}}, nullptr, {}, why), nullptr);
  EXPECT_EQ(why.code(), -engine::kErrCreate);
  EXPECT_EQ(why.systemError(), EEXIST);
  ctx_.safety = false;
  struct Bad {
    std::vector<FieldSpec> fields;
    int code;
  };
  std::vector<FieldSpec> many;
  for (int i = 0; i < 256; ++i) many.push_back({"F" + std::to_string(i), 'C', 1, 0});
  const Bad bad[] = {{{{"A", 'X', 1, 0}}, engine::kErrFieldType},
                     {{{"A", 'C', 0, 0}}, engine::kErrFieldType},
                     {{{"A", 'C', 255, 0}}, engine::kErrFieldType},
                     {{{"A", 'C', 1, 0}, {"a", 'N', 2, 0}}, engine::kErrFieldType},
                     {{}, engine::kErrFieldType},
                     {many, engine::kErrTooManyFields}};
  for (const Bad& b : bad) {
    EXPECT_EQ(engine::create(ctx_, "bad", b.fields, nullptr, {}, why), nullptr);
    EXPECT_EQ(why.code(), -b.code);
    EXPECT_EQ(why.kind(), engine::Status::Kind::kInvalidArgument);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\r\nCreating File\r\nFile Name:\r\nNAMES.DBF"), std::string::npos) << out;
  EXPECT_NE(out.find("Too Many Fields"), std::string::npos);
  EXPECT_FALSE(fs::exists("BAD.DBF"));
}

TEST_F(TableTest, AHeldErrorBlocksItsTableUntilClosedOrForgotten) {
  engine::Table* t = engine::create(ctx_, "held", {{"A", 'C', 1, 0}}, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->appendBlank(), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(t->field("NOPE"), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\r\n\r\nError Number  -210\r\nUnrecognized Field Name\r\nNOPE");
  EXPECT_EQ(t->status().code(), -engine::kErrFieldName);
  EXPECT_EQ(t->status().file(), "HELD.DBF");
  EXPECT_EQ(t->status().detail(), "NOPE");
  EXPECT_EQ(t->top(), -1);
  EXPECT_EQ(t->recCount(), -1);
  EXPECT_TRUE(t->eof());
  t->forgetError();
  EXPECT_TRUE(t->status().ok());
  EXPECT_EQ(t->top(), 0) << "forgotten, the error holds nothing";
  testing::internal::CaptureStdout();
  EXPECT_EQ(t->field("NOPE"), nullptr);
  testing::internal::GetCapturedStdout();
  engine::Status why;
  EXPECT_EQ(engine::close(t, why), -engine::kErrFieldName) << "close passes the held code on";
  EXPECT_EQ(why.number(), engine::kErrFieldName);

  EXPECT_EQ(engine::open(ctx_, "missing", {}, why), nullptr);
  EXPECT_EQ(why.code(), engine::kErrOpen) << "quiet while errOpen is off";
  EXPECT_TRUE(why.isNotFound());
  EXPECT_EQ(why.file(), "MISSING.DBF");
  EXPECT_EQ(why.systemError(), ENOENT);
  t = engine::open(ctx_, "held", {}, why);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(why.ok());
  EXPECT_TRUE(t->status().ok());
  EXPECT_EQ(t->top(), 0);
  EXPECT_EQ(engine::close(t), 0);
}

TEST_F(TableTest, ContextTearDownWritesOpenTables) {
  {
    engine::Context ctx;
    ctx.safety = false;
    engine::Table* t = engine::create(ctx, "left", {{"A", 'C', 3, 0}}, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->appendBlank(), 0);
    put(t, "A", "abc");
    EXPECT_EQ(ctx.openTables.size(), 1u);
  }
  std::string bytes = readFile("LEFT.DBF");
  EXPECT_EQ(bytes[4], 1) << "record count written";
  EXPECT_EQ(bytes.substr(65, 4), " abc");
}

}  // namespace
}  // namespace enginetest
