// Tables the engine creates and changes: layout on disk, round trips of
// every field type and of memos, navigation at both ends, appends and pack,
// and what a failure leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "platform/file.h"

namespace enginetest {
namespace {

using engine::FieldSpec;

// The record width is 1 + 12 + 45 + 8 + 8 = 74 (0x4A in the header). The date's given length of 0
// is stored as 8.
std::vector<FieldSpec> fileListFields() {
  return {{"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 0, 0}};
}

// Not every given length is kept: D becomes 8, L becomes 1 and M becomes 10, as the next test
// checks. Names are found regardless of case.
std::vector<FieldSpec> allTypes() {
  return {{"name", 'C', 10, 0}, {"count", 'N', 6, 0}, {"ratio", 'F', 9, 3},
          {"day", 'D', 3, 0},   {"flag", 'L', 7, 0},  {"notes", 'M', 1, 0}};
}

using TableTest = ScratchDir;

TEST_F(TableTest, CreatedFileListHeaderIsByteExact) {
  auto t = createTable("LIST.DBF", fileListFields());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->path(), "LIST.DBF");
  const char* rows[][4] = {{"README.", "\\", "1234", "19950512"},
                           {"A.TXT", "\\DOCS\\", "5", "20011231"},
                           {"B.", "\\", "0", "19800101"}};
  for (auto& row : rows) {
    ASSERT_OK(t->appendStart());
    put(*t, "FILENAME", row[0]);
    put(*t, "PATH", row[1]);
    // SIZE is right-aligned by hand, so "5" becomes seven spaces then "5".
    put(*t, "SIZE", std::string(8 - std::string(row[2]).size(), ' ') + row[2]);
    put(*t, "DATE", row[3]);
    ASSERT_OK(t->append());
  }
  ASSERT_OK(t->close());

  std::string bytes = readFile("LIST.DBF");
  // The header is 161 bytes (32 fixed, four 32-byte descriptors, the 0x0D terminator). Adding 3 ×
  // 74-byte records and one end byte gives 161 + 222 + 1 = 384.
  ASSERT_EQ(bytes.size(), 384u);
  platform::LocalDate date = platform::today();
  // The fixed part holds type byte 0x03, then today's date as years since 1900, month and day.
  // Next come record count 3, then header length 161 and record width 74 as little-endian 16-bit
  // values. Byte 28 is 0; the missing-index test sets it to 1 to claim an index.
  std::string fixed = std::string("\x03", 1) + char(date.year - 1900) + char(date.month) +
                      char(date.day) + std::string("\x03\x00\x00\x00\xA1\x00\x4A\x00", 8) +
                      std::string(16, '\0') + std::string("\x00\x01\x00\x00", 4);
  EXPECT_EQ(bytes.substr(0, 32), fixed);
  // Builds an expected 32-byte descriptor: the name NUL-padded, the type at 11, the offset in the
  // record at 12 and the length at 16. Offsets start at 1 because byte 0 of each record is the
  // deletion flag.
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
  // Record 1 starts at 161 with its deletion flag, a space for a live record, followed by the
  // fields padded with spaces.
  EXPECT_EQ(bytes.substr(161, 74), " README.     \\" + std::string(44, ' ') + "    123419950512");
  // The byte 0x1A ends the file after the last record.
  EXPECT_EQ(bytes[383], '\x1A');
}

TEST_F(TableTest, EveryFieldTypeSurvivesCloseAndReopen) {
  auto t = createTable("types.dbf", allTypes());
  ASSERT_NE(t, nullptr);
  // The total is 45 with the stored widths: 1 flag + 10 + 6 + 9 + 8 (D) + 1 (L) + 10 (M).
  EXPECT_EQ(t->recWidth(), 1u + 10 + 6 + 9 + 8 + 1 + 10);
  EXPECT_EQ(t->field("DAY")->length(), 8u);
  EXPECT_EQ(t->field("FLAG")->length(), 1u);
  EXPECT_EQ(t->field("NOTES")->length(), 10u);
  ASSERT_OK(t->appendStart());
  put(*t, "NAME", "Alpha");
  put(*t, "COUNT", "   -42");
  put(*t, "RATIO", "   12.345");
  put(*t, "DAY", "19991231");
  put(*t, "FLAG", "T");
  setMemo(*t, "NOTES", "line one\r\nline two");
  ASSERT_OK(t->append());
  ASSERT_OK(t->appendBlank());
  ASSERT_OK(t->close());
  // The memo file beside it, its extension in the table's case.
  EXPECT_TRUE(fs::exists("types.fpt"));
  // A table with a memo field gets first byte 0xF5, where the memo-less list got 0x03.
  EXPECT_EQ(static_cast<unsigned char>(readFile("types.dbf")[0]), 0xF5);

  t = openTable("types.dbf");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), 2);
  ASSERT_OK(t->top());
  EXPECT_EQ(value(*t, "name"), "Alpha     ");
  EXPECT_EQ(value(*t, "count"), "   -42");
  EXPECT_EQ(value(*t, "ratio"), "   12.345");
  EXPECT_EQ(value(*t, "day"), "19991231");
  EXPECT_EQ(value(*t, "flag"), "T");
  // The memo field stores its block number right-aligned: 8, the first block after the memo file's
  // 8 header blocks.
  EXPECT_EQ(value(*t, "notes"), "         8");
  EXPECT_EQ(memo(*t, "notes"), "line one\r\nline two");
  ASSERT_OK(t->skip(1));
  // A blank append is spaces throughout, deletion flag included, and its memo reads back empty.
  EXPECT_EQ(std::string(t->record(), t->recWidth()), std::string(t->recWidth(), ' '));
  EXPECT_EQ(memo(*t, "notes"), "");
  EXPECT_OK(t->close());
}

// Memo sizes around the 64-byte block: each value is written, read back,
// then rewritten shorter and longer.
TEST_F(TableTest, MemoTextsOfEveryLengthRoundTrip) {
  // A 64-byte block holds an 8-byte memo header plus text. So 56 characters fit one block, 57 need
  // two, and 5000 need (5000 + 8) / 64 rounded up = 79.
  const std::vector<std::string> texts = {"", "x", std::string(56, 'a'), std::string(57, 'b'),
                                          std::string(5000, 'c')};
  auto t = createTable("MEMO.DBF", {{"N", 'N', 3, 0}, {"M", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  for (const std::string& text : texts) {
    ASSERT_OK(t->appendStart());
    setMemo(*t, "M", text);
    ASSERT_OK(t->append());
  }
  ASSERT_OK(t->close());
  // 8 header blocks, then 1 + 1 + 2 + 79 blocks; the empty memo takes none.
  EXPECT_EQ(readFile("MEMO.FPT").size(), 64u * (8 + 1 + 1 + 2 + 79));

  t = openTable("MEMO.DBF");
  ASSERT_NE(t, nullptr);
  // Blocks were given out in order: record 2 at 8, record 3 at 9, record 4 at 10–11 and record 5
  // at 12–90.
  for (long i = 1; i <= 5; ++i) {
    ASSERT_OK(t->go(i));
    EXPECT_EQ(memo(*t, "M"), texts[static_cast<size_t>(i - 1)]) << i;
  }
  // The loop ends on record 5, whose reference is block 12.
  EXPECT_EQ(value(*t, "M"), "        12");
  // Shorter stays in its blocks; longer moves to the end.
  ASSERT_OK(t->go(4));
  // Record 4's 57 bytes held two blocks. "short now" fits in them, so it keeps block 10.
  setMemo(*t, "M", "short now");
  ASSERT_OK(t->go(2));
  // 200 bytes plus the 8-byte header need 4 blocks, but record 2 had only one. The memo therefore
  // moves to the end, at blocks 91 to 94.
  setMemo(*t, "M", std::string(200, 'L'));
  ASSERT_OK(t->go(1));
  // Record 1 had no block, so its text goes after the others, at block 95.
  setMemo(*t, "M", "was empty");
  ASSERT_OK(t->close());

  t = openTable("MEMO.DBF");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->go(4));
  EXPECT_EQ(value(*t, "M"), "        10");
  EXPECT_EQ(memo(*t, "M"), "short now");
  ASSERT_OK(t->go(2));
  EXPECT_EQ(value(*t, "M"), "        91");
  EXPECT_EQ(memo(*t, "M"), std::string(200, 'L'));
  ASSERT_OK(t->go(1));
  EXPECT_EQ(value(*t, "M"), "        95");
  EXPECT_EQ(memo(*t, "M"), "was empty");
  ASSERT_OK(t->go(5));
  // Record 5's long memo is untouched by the rewrites.
  EXPECT_EQ(memo(*t, "M"), texts[4]);
  EXPECT_OK(t->close());
}

// A flipped byte in the memo header's next free block: values still read,
// but a write fails as a damaged memo file and the file does not grow.
TEST_F(TableTest, AMemoHeaderPointingPastTheFileWritesNothing) {
  auto t = createTable("FLIP.DBF", {{"M", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->appendStart());
  setMemo(*t, "M", "kept");
  ASSERT_OK(t->append());
  ASSERT_OK(t->close());
  // The undamaged bytes are kept to restore the file later.
  std::string fpt = readFile("FLIP.FPT");
  std::string damaged = fpt;
  damaged[0] = '\x7F';  // next free block 0x7F000009: some 130 GB on
  writeFile("FLIP.FPT", damaged);

  t = openTable("FLIP.DBF");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->top());
  // Reading an existing memo does not depend on the header's next free block.
  EXPECT_EQ(memo(*t, "M"), "kept");
  ASSERT_OK(t->appendStart());
  setMemo(*t, "M", "new value");
  // The new memo would go at the block the header names, far past the end of the file, so the
  // append fails as a memo corruption.
  engine::Status appended = t->append();
  EXPECT_EQ(appended.number(), engine::kErrMemo);
  EXPECT_TRUE(appended.isCorruption());
  EXPECT_OK(t->close()) << "nothing was written: no change failed";
  EXPECT_EQ(readFile("FLIP.FPT"), damaged);

  // The header's value at the file's end is right, and writes go on there.
  writeFile("FLIP.FPT", fpt);
  t = openTable("FLIP.DBF");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->appendStart());
  setMemo(*t, "M", "new value");
  EXPECT_OK(t->append());
  EXPECT_OK(t->close());
  // The new memo takes one 64-byte block at the end of the file.
  EXPECT_EQ(readFile("FLIP.FPT").size(), fpt.size() + 64);
}

TEST_F(TableTest, NavigationAtBothEnds) {
  auto t = createTable("NAV.DBF", {{"N", 'N', 3, 0}});
  ASSERT_NE(t, nullptr);
  // A freshly created table has no current record, so a relative move is refused as an invalid
  // argument.
  engine::Status skipped = t->skip(1);
  EXPECT_EQ(skipped.number(), engine::kErrSkip) << "no current record after create";
  EXPECT_EQ(skipped.kind(), engine::Status::Kind::kInvalidArgument);
  ASSERT_OK(t->top()) << "the failure held nothing";
  // With no records, the table is at both end and beginning.
  EXPECT_TRUE(t->eof());
  EXPECT_TRUE(t->bof());
  for (int i = 0; i < 3; ++i) ASSERT_OK(t->appendBlank());
  // Each move: where it leaves the table (record 0: at the end), and
  // whether it went back past the first record.
  struct Move {
    const char* what;
    std::function<engine::Status()> move;
    long recno;
    bool eof, bof;
  };
  engine::Table& table = *t;
  // The moves run in order, each starting where the one before left the table. On three records:
  // skipping back from 1 stays on 1 with bof set, skipping past 3 gives record 0 with eof, and
  // go(4) ends the same way.
  const Move moves[] = {
      {"top", [&] { return table.top(); }, 1, false, false},
      {"back past the first", [&] { return table.skip(-1); }, 1, false, true},
      {"two on", [&] { return table.skip(2); }, 3, false, false},
      {"past the last", [&] { return table.skip(1); }, 0, true, false},
      {"on from the end", [&] { return table.skip(1); }, 0, true, false},
      {"back from the end", [&] { return table.skip(-1); }, 3, false, false},
      {"far back", [&] { return table.skip(-5); }, 1, false, true},
      {"bottom", [&] { return table.bottom(); }, 3, false, false},
      {"beyond the records", [&] { return table.go(4); }, 0, true, false},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.what);
    ASSERT_OK(m.move());
    EXPECT_EQ(t->recNo(), m.recno);
    EXPECT_EQ(t->eof(), m.eof);
    EXPECT_EQ(t->bof(), m.bof);
  }
  EXPECT_OK(t->close()) << "another operation's failure is no failure of close";
}

TEST_F(TableTest, ChangedRecordIsWrittenWhenLeftAndAppendsFollowReopen) {
  std::unique_ptr<engine::Table> t;
  // The directory is missing, so create fails with the system's ENOENT and names the path it
  // tried.
  engine::Status made = engine::create("CTL/_MDC.DBF", {{"DRIVELTR", 'C', 1, 0}}, nullptr, {}, t);
  EXPECT_EQ(t, nullptr) << "directory CTL does not exist";
  EXPECT_EQ(made.number(), engine::kErrCreate);
  EXPECT_TRUE(made.isIoError());
  EXPECT_EQ(made.systemError(), ENOENT);
  EXPECT_EQ(made.part(), engine::Part::kTable);
  EXPECT_EQ(made.path(), "CTL/_MDC.DBF");
  fs::create_directory("CTL");
  t = createTable("CTL/_MDC.DBF", {{"DRIVELTR", 'C', 1, 0}});
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->appendBlank());
  put(*t, "DRIVELTR", "D");
  ASSERT_OK(t->appendBlank());  // writes record 1 first
  put(*t, "DRIVELTR", "E");
  ASSERT_OK(t->close());  // writes record 2

  t = openTable("CTL/_MDC.DBF");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->appendStart());
  put(*t, "DRIVELTR", "F");
  ASSERT_OK(t->append());
  // The append after a reopen follows the two records already on disk.
  EXPECT_EQ(t->recNo(), 3);
  ASSERT_OK(t->close());

  t = openTable("CTL/_MDC.DBF");
  ASSERT_NE(t, nullptr);
  std::string seen;
  // The loop stops at the first failed move or at end of file.
  for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1))
    seen += value(*t, "DRIVELTR");
  EXPECT_EQ(seen, "DEF");
  EXPECT_OK(t->close());
}

TEST_F(TableTest, ManyAppendsReachTheFileInOrder) {
  auto t = createTable("BIG.DBF", fileListFields());
  ASSERT_NE(t, nullptr);
  const long n = 5000;  // several batches of buffered records
  for (long i = 1; i <= n; ++i) {
    ASSERT_OK(t->appendStart());
    // The value is placed left-aligned and reads back padded with spaces to width 8.
    put(*t, "SIZE", std::to_string(i));
    ASSERT_OK(t->append());
  }
  ASSERT_OK(t->go(1234));  // read back while some records are still buffered
  EXPECT_EQ(value(*t, "SIZE"), "1234    ");
  ASSERT_OK(t->go(n));
  // This change to the last record reaches the file through close.
  put(*t, "PATH", "changed");
  ASSERT_OK(t->close());
  std::string bytes = readFile("BIG.DBF");
  // The size is the 161-byte header, 74 bytes per record and the end byte.
  EXPECT_EQ(bytes.size(), 161u + 74u * n + 1);
  EXPECT_EQ(bytes.back(), '\x1A');

  t = openTable("BIG.DBF");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), n);
  ASSERT_OK(t->go(n));
  EXPECT_EQ(value(*t, "SIZE"), "5000    ");
  EXPECT_EQ(value(*t, "PATH").substr(0, 7), "changed");
  EXPECT_OK(t->close());
}

struct PackCase {
  const char* name;
  std::vector<int> deleted;  // record numbers of 1..4
  std::string kept;          // the remaining records' letters, in order
};

class PackTest : public TableTest, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackTest, RemovesDeletedRecordsAndKeepsMemos) {
  auto t = createTable("PK.DBF", {{"L", 'C', 1, 0}, {"M", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  const std::string letters = "ABCD";
  for (char c : letters) {
    ASSERT_OK(t->appendStart());
    put(*t, "L", std::string(1, c));
    // C gets an empty memo, which takes no block, so only the other letters count toward the memo
    // file's size.
    setMemo(*t, "M", c == 'C' ? "" : std::string(100, c));
    ASSERT_OK(t->append());
  }
  for (int recno : GetParam().deleted) {
    ASSERT_OK(t->go(recno));
    t->deleteRecord();
    EXPECT_TRUE(t->deleted());
  }
  ASSERT_OK(t->pack());
  EXPECT_EQ(t->recCount(), static_cast<long>(GetParam().kept.size()));
  ASSERT_OK(t->close());
  // After a successful pack, no files of the pack's own remain beside the table.
  EXPECT_EQ(packLeftovers(), std::vector<std::string>{});

  t = openTable("PK.DBF");
  ASSERT_NE(t, nullptr);
  std::string seen;
  for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
    char c = value(*t, "L")[0];
    seen += c;
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(memo(*t, "M"), c == 'C' ? "" : std::string(100, c));
  }
  EXPECT_EQ(seen, GetParam().kept);
  EXPECT_OK(t->close());
  size_t memos = 0;
  for (char c : GetParam().kept) memos += c != 'C';
  // Each 100-character memo takes two blocks (108 bytes) after the 8 header blocks. Blocks of
  // deleted records are not carried over.
  EXPECT_EQ(readFile("PK.FPT").size(), 64u * (8 + 2 * memos)) << "packed memo file";
  // The header is 32 + 2 × 32 + 1 = 97 bytes and the record width 1 + 1 + 10 = 12, plus the end
  // byte.
  EXPECT_EQ(readFile("PK.DBF").size(), 97u + 12u * GetParam().kept.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackTest,
                         ::testing::Values(PackCase{"None", {}, "ABCD"},
                                           PackCase{"First", {1}, "BCD"},
                                           PackCase{"Last", {4}, "ABC"},
                                           PackCase{"Middle", {2, 3}, "AD"},
                                           PackCase{"All", {1, 2, 3, 4}, ""}),
                         [](const auto& test) { return std::string(test.param.name); });

// A pack writes new files beside the table: one that fails leaves the
// table whole, and the table goes on taking changes.
TEST_F(TableTest, FailedWriteDuringPackLeavesTheOldTableWhole) {
  auto t = createTable("KEEP.DBF", {{"L", 'C', 1, 0}, {"M", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  for (char c : std::string("ABC")) {
    ASSERT_OK(t->appendStart());
    put(*t, "L", std::string(1, c));
    setMemo(*t, "M", std::string(3, c));
    ASSERT_OK(t->append());
  }
  ASSERT_OK(t->go(1));
  t->deleteRecord();
  // Flushing first puts the deletion on disk, so the snapshots taken next are the state the failed
  // pack must leave.
  ASSERT_OK(t->flush());
  std::string dbf = readFile("KEEP.DBF"), fpt = readFile("KEEP.FPT");
  // Write failure is armed only for this pack and disarmed right after it.
  platform::failWriteAfter(3);
  engine::Status packed = t->pack();
  platform::failWriteAfter(0);
  EXPECT_EQ(packed.number(), engine::kErrWrite);
  EXPECT_TRUE(packed.isIoError());
  EXPECT_EQ(readFile("KEEP.DBF"), dbf);
  EXPECT_EQ(readFile("KEEP.FPT"), fpt);
  EXPECT_EQ(packLeftovers(), std::vector<std::string>{});
  // The failure left no lasting state: a second pack works and drops record 1.
  ASSERT_OK(t->pack()) << "tried afresh";
  EXPECT_EQ(t->recCount(), 2);
  EXPECT_OK(t->close());
}

// Once a write of the table's own files failed, the table takes no more
// changes: each gives the first failure again, close too, and the file
// keeps a count of the records it holds. Reading goes on.
TEST_F(TableTest, AFailedWriteStopsChangesButNotReads) {
  auto t = createTable("STOP.DBF", {{"A", 'C', 3, 0}});
  ASSERT_NE(t, nullptr);
  for (const char* text : {"one", "two"}) {
    ASSERT_OK(t->appendStart());
    put(*t, "A", text);
    ASSERT_OK(t->append());
  }
  // The first two records are on disk before the failure.
  ASSERT_OK(t->flush());
  ASSERT_OK(t->appendStart());
  put(*t, "A", "new");
  ASSERT_OK(t->append());  // waits in memory
  platform::failWriteAfter(1);
  engine::Status first = t->flush();
  platform::failWriteAfter(0);
  ASSERT_EQ(first.number(), engine::kErrWrite);
  EXPECT_FALSE(first.repeated());
  EXPECT_EQ(t->recCount(), 2) << "the record that never reached the file is gone";

  // Every change now fails with the first failure, repeated.
  engine::Table& table = *t;
  // Each change is tried in turn, and each must give kErrWrite marked repeated.
  const std::pair<const char*, std::function<engine::Status()>> changes[] = {
      {"append", [&] { return table.appendBlank(); }},
      {"flush", [&] { return table.flush(); }},
      {"changed record left",
       [&] {
         // The edit itself is not checked. Leaving record 1 is the change that has to write, and
         // that write fails.
         EXPECT_OK(table.go(1));
         put(table, "A", "ONE");
         return table.go(2);
       }},
      {"pack", [&] { return table.pack(); }},
      {"unlock", [&] { return table.unlock(); }},
  };
  for (const auto& [what, change] : changes) {
    engine::Status again = change();
    EXPECT_EQ(again.number(), engine::kErrWrite) << what;
    EXPECT_TRUE(again.repeated()) << what;
  }
  // Reading is not a change.
  ASSERT_OK(t->go(2));
  EXPECT_EQ(value(*t, "A"), "two");
  // Locking still works, but unlocking counts as a change and repeats the failure.
  ASSERT_OK(t->lockAll());
  EXPECT_TRUE(t->unlock().repeated());
  engine::Status closed = t->close();
  EXPECT_EQ(closed.number(), engine::kErrWrite);
  EXPECT_TRUE(closed.repeated());

  t = openTable("STOP.DBF");
  ASSERT_NE(t, nullptr);
  // Only the two flushed records are on disk. Record 1 keeps "one" because its edit was never
  // written.
  EXPECT_EQ(t->recCount(), 2);
  ASSERT_OK(t->go(1));
  EXPECT_EQ(value(*t, "A"), "one");
  EXPECT_OK(t->close());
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
  // Leftover names are the file's name, the packing process's id and ".pack", or the same without
  // the id.
  const Case cases[] = {
      {"between the renames", "HALF.FPT.12345.pack", nullptr, "new memo file"},
      {"between the renames, earlier version", "HALF.FPT.pack", nullptr, "new memo file"},
      {"before the first rename", "HALF.FPT.12345.pack", "HALF.DBF.12345.pack", "old memo file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new table whose memo at block 8 holds "new memo file".
    auto t = createTable("HALF.DBF", {{"M", 'M', 10, 0}});
    ASSERT_NE(t, nullptr);
    ASSERT_OK(t->appendStart());
    setMemo(*t, "M", "new memo file");
    ASSERT_OK(t->append());
    ASSERT_OK(t->close());
    // The memo file in place holds other text at the referenced block.
    fs::rename("HALF.FPT", c.memoTemp);
    std::string stale = readFile(c.memoTemp);
    stale.replace(512 + 8, 13, "old memo file");
    writeFile("HALF.FPT", stale);
    // A leftover table means the pack died before renaming the table in, so the old memo file must
    // stay. Without one, the open has to finish the memo file's rename.
    if (c.tableTemp != nullptr) writeFile(c.tableTemp, readFile("HALF.DBF"));
    writeFile("HALF.FPT.notes.pack", "not a pack's");  // not a pack's name: kept
    t = openTable("HALF.DBF");
    ASSERT_NE(t, nullptr);
    ASSERT_OK(t->top());
    EXPECT_EQ(memo(*t, "M"), c.expected);
    // Only the file whose name does not match a pack's survives.
    EXPECT_EQ(packLeftovers(), std::vector<std::string>{"HALF.FPT.notes.pack"});
    EXPECT_OK(t->close());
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
    auto t = createTable("KEYED.DBF", {{"NAME", 'C', 8, 0}, {"M", 'M', 10, 0}}, &tags);
    // The first pass writes OLD and keeps its index and memo file as the old set. The second pass
    // reopens, appends NEW and leaves the new set in place.
    for (const char* name : {"OLD", "NEW"}) {
      ASSERT_NE(t, nullptr);
      ASSERT_OK(t->appendStart());
      std::memset(t->field("NAME")->ptr(), ' ', 8);
      std::memcpy(t->field("NAME")->ptr(), name, 3);
      setMemo(*t, "M", name);
      ASSERT_OK(t->append());
      ASSERT_OK(t->close());
      if (oldCdx.empty()) {
        oldCdx = readFile("KEYED.CDX");
        oldFpt = readFile("KEYED.FPT");
        t = openTable("KEYED.DBF");
      }
    }
    const std::string cdx = readFile("KEYED.CDX"), fpt = readFile("KEYED.FPT");
    const std::string dbf = readFile("KEYED.DBF");
    ASSERT_NE(cdx, oldCdx);
    // Builds a half-done pack: the new index waits under its pack name with the old one in place.
    // The memo file gets the same treatment when memoLeft, and a copy of the table is left when
    // tableLeft.
    writeFile("KEYED.CDX.12345.pack", cdx);
    writeFile("KEYED.CDX", oldCdx);
    if (c.memoLeft) {
      writeFile("KEYED.FPT.12345.pack", fpt);
      writeFile("KEYED.FPT", oldFpt);
    }
    if (c.tableLeft) writeFile("KEYED.DBF.12345.pack", dbf);
    t = openTable("KEYED.DBF");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(packLeftovers(), std::vector<std::string>{});
    EXPECT_OK(t->close());
    // The index is new after the open if the pack had passed the table's rename, and old if it had
    // not.
    EXPECT_EQ(readFile("KEYED.CDX"), c.newSet ? cdx : oldCdx);
    // Without memoLeft the new memo file was never moved aside, so it stays whatever happened to
    // the table.
    EXPECT_EQ(readFile("KEYED.FPT"), c.newSet || !c.memoLeft ? fpt : oldFpt);
    // The table in place is the same in every case, so it must come out unchanged.
    EXPECT_EQ(readFile("KEYED.DBF"), dbf);
  }
}

// The engine prints nothing of a failure: each is the status its caller gets.
TEST_F(TableTest, CreateRulesForNamesTypesAndSafety) {
  // Output is captured to show that neither the create nor the failures below print anything.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<FieldSpec> fields = {
      {"averyveryLongName", 'c', 5, 0}, {"", 'N', 3, 0}, {"X", 'Q', 1, 0}};
  auto t = createTable("NAMES.DBF", fields);
  ASSERT_NE(t, nullptr) << "the entry without a name ends the list";
  EXPECT_EQ(t->fieldCount(), 1);
  // The long name is cut to 10 characters and stored upper-case.
  EXPECT_EQ(t->field(0)->name(), "AVERYVERYL");
  // Lookup ignores case and trailing spaces.
  EXPECT_NE(t->field("averyveryl  "), nullptr);
  EXPECT_EQ(t->field("NOPE"), nullptr);
  engine::Status unknown = engine::unknownField(*t, "NOPE");
  EXPECT_EQ(unknown.number(), engine::kErrFieldName);
  EXPECT_EQ(unknown.detail(), "NOPE");
  EXPECT_OK(t->close());

  std::unique_ptr<engine::Table> none;
  // Without replaceExisting, an existing file makes create fail with EEXIST.
  engine::Status made = engine::create("NAMES.DBF", {{"A", 'C', 1, 0}}, nullptr, {}, none);
  EXPECT_EQ(made.number(), engine::kErrCreate) << "an existing table is not replaced";
  EXPECT_EQ(made.systemError(), EEXIST);
  struct Bad {
    std::vector<FieldSpec> fields;
    int number;
  };
  std::vector<FieldSpec> many;
  for (int i = 0; i < 256; ++i) many.push_back({"F" + std::to_string(i), 'C', 1, 0});
  // The rejected layouts are an unknown type, widths 0 and 255, two names equal but for case, no
  // fields at all, and 256 fields.
  const Bad bad[] = {{{{"A", 'X', 1, 0}}, engine::kErrFieldType},
                     {{{"A", 'C', 0, 0}}, engine::kErrFieldType},
                     {{{"A", 'C', 255, 0}}, engine::kErrFieldType},
                     {{{"A", 'C', 1, 0}, {"a", 'N', 2, 0}}, engine::kErrFieldType},
                     {{}, engine::kErrFieldType},
                     {many, engine::kErrTooManyFields}};
  for (const Bad& b : bad) {
    // replaceExisting is set so that only the field list can cause the failure.
    made = engine::create("BAD.DBF", b.fields, nullptr, {.replaceExisting = true}, none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(made.number(), b.number);
    EXPECT_EQ(made.kind(), engine::Status::Kind::kInvalidArgument);
  }
  // No rejected create leaves a file behind.
  EXPECT_FALSE(fs::exists("BAD.DBF"));
  made = engine::open("MISSING.DBF", {}, none);
  EXPECT_EQ(made.number(), engine::kErrOpen);
  EXPECT_TRUE(made.isNotFound());
  EXPECT_EQ(made.path(), "MISSING.DBF");
  EXPECT_EQ(made.systemError(), ENOENT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(TableTest, ATableDestroyedUnclosedWritesItsChanges) {
  {
    // The table is destroyed at the closing brace without a call to close.
    auto t = createTable("LEFT.DBF", {{"A", 'C', 3, 0}});
    ASSERT_NE(t, nullptr);
    ASSERT_OK(t->appendBlank());
    put(*t, "A", "abc");
  }
  std::string bytes = readFile("LEFT.DBF");
  // Byte 4 holds the record count.
  EXPECT_EQ(bytes[4], 1) << "record count written";
  // The header is 32 + 32 + 1 = 65 bytes, so record 1 starts at 65: a space for the deletion flag,
  // then "abc".
  EXPECT_EQ(bytes.substr(65, 4), " abc");
}

}  // namespace
}  // namespace enginetest
