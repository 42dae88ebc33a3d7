// Tables written by FoxPro 2.6 and Visual FoxPro, read field by field.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace enginetest {
namespace {

// These tests read the tables, not their indexes; the memo files' names
// differ from the tables' in case.
std::unique_ptr<engine::Table> openFixture(const std::string& path) {
  // Only openIndex is set here, so every other option keeps its default before anyCase adds the
  // companion lookup for the memo file.
  return openTable(path, anyCase(path, {.openIndex = false}));
}

class FixtureTest : public ScratchDir {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so each test, even a skipped one, has its own scratch directory
    // as the working directory, which TearDown restores and removes.
    ScratchDir::SetUp();
    SKIP_WITHOUT_FIXTURES();
  }
};

TEST_F(FixtureTest, FoxPro26TableWithMemos) {
  // Both files go into the scratch directory because the table is opened by a path relative to it.
  copyFixture("FPROALL.DBF");
  copyFixture("FPROALL.FPT");
  auto t = openFixture("FPROALL.DBF");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), 4);
  EXPECT_EQ(t->recWidth(), 90u);
  ASSERT_EQ(t->fieldCount(), 7);
  const char* names = "CHAR BOOLEAN NUMERIC FLOAT DATE MEMO GENERAL";
  std::string seen;
  // The names are joined with single spaces, so one comparison checks all seven names and their
  // order.
  for (int i = 0; i < 7; ++i) seen += (i ? " " : "") + t->field(i)->name();
  EXPECT_EQ(seen, names);
  EXPECT_EQ(t->field("NUMERIC")->decimals(), 17u);
  EXPECT_EQ(t->field("FLOAT")->type(), 'F');
  // GENERAL is the last of the seven names, so offset 80 against the record width of 90 is where
  // the final field starts.
  EXPECT_EQ(t->field("GENERAL")->offset(), 80u);

  ASSERT_OK(t->top());
  // value returns a field's raw bytes with their stored padding: trailing blanks for character
  // data, a leading blank in FLOAT, and all 20 digits of NUMERIC with its 17 decimals.
  EXPECT_EQ(value(*t, "CHAR"), "first character     ");
  EXPECT_EQ(value(*t, "BOOLEAN"), "T");
  EXPECT_EQ(value(*t, "NUMERIC"), "12.34567890123450000");
  EXPECT_EQ(value(*t, "FLOAT"), " 111.111111111111100");
  EXPECT_EQ(value(*t, "DATE"), "19990610");
  EXPECT_EQ(memo(*t, "MEMO"), "This is a string of characters in memo file");
  ASSERT_OK(t->skip(1));
  EXPECT_EQ(value(*t, "BOOLEAN"), "F");
  EXPECT_EQ(value(*t, "DATE"), "19121212");
  EXPECT_EQ(memo(*t, "MEMO"), "This is another string of characters in memo");
  ASSERT_OK(t->skip(1));
  // A record with no memo text reads back as an empty string, not as a failure.
  EXPECT_EQ(memo(*t, "MEMO"), "");
  ASSERT_OK(t->skip(1));
  // The fourth record is blank throughout, so the whole 90-byte record is compared raw through
  // record().
  EXPECT_EQ(std::string(t->record(), 90), std::string(90, ' '));
  EXPECT_OK(t->close());
}

TEST_F(FixtureTest, VisualFoxProTablesWithBinaryMemoReferences) {
  copyFixture("afox5.dbf");
  copyFixture("afox5.FPT");
  auto t = openFixture("afox5.dbf");
  ASSERT_NE(t, nullptr);
  // The path reads back exactly as it was given to the open.
  EXPECT_EQ(t->path(), "afox5.dbf");
  EXPECT_EQ(t->recCount(), 2);
  ASSERT_OK(t->top());
  EXPECT_EQ(value(*t, "ID"), "b20       ");
  EXPECT_EQ(value(*t, "PRICE"), "         10");
  EXPECT_EQ(value(*t, "NAME"), "John                ");
  EXPECT_EQ(memo(*t, "DESC"), "first desc.");
  EXPECT_EQ(memo(*t, "MESSAGE"), "first mess.");
  ASSERT_OK(t->skip(1));
  EXPECT_EQ(value(*t, "ID"), "c21       ");
  EXPECT_EQ(memo(*t, "DESC"), "second desc.");
  EXPECT_EQ(memo(*t, "MESSAGE"), "second mess.");
  EXPECT_OK(t->close());

  copyFixture("calls.dbf");
  copyFixture("calls.FPT");
  t = openFixture("calls.dbf");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), 16);
  EXPECT_EQ(t->field("CALL_DATE")->type(), 'T');
  EXPECT_EQ(t->field("SUBJECT")->length(), 254u);
  ASSERT_OK(t->go(2));
  // CALL_ID holds binary bytes rather than text, so four raw bytes are compared with an explicit
  // length that keeps the embedded zero bytes.
  EXPECT_EQ(std::string(t->field("CALL_ID")->ptr(), 4), std::string("\x02\0\0\0", 4));
  // SUBJECT is 254 bytes wide, so only the first 19 bytes are compared.
  EXPECT_EQ(value(*t, "SUBJECT").substr(0, 19), "Buy espresso beans.");
  EXPECT_EQ(memo(*t, "NOTES"), "Usual monthly order.");
  ASSERT_OK(t->go(16));
  EXPECT_EQ(memo(*t, "NOTES"), "Margaret's shipment went to Steven, oops.");
  EXPECT_OK(t->close());

  copyFixture("setup.dbf");
  t = openFixture("setup.dbf");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->bottom());
  EXPECT_EQ(value(*t, "KEY_NAME").substr(0, 14), "CONTACT_TYPES ");
  EXPECT_EQ(std::string(t->field("VALUE")->ptr(), 4), std::string("\x02\0\0\0", 4));
  EXPECT_OK(t->close());
}

TEST_F(FixtureTest, RoomsWithLineFeedTerminator) {
  copyFixture("rooms.dbf");
  auto t = openFixture("rooms.dbf");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), 42);
  ASSERT_OK(t->top());
  EXPECT_EQ(value(*t, "ROOMNAME"), " None     ");
  ASSERT_OK(t->skip(1));
  EXPECT_EQ(value(*t, "ROOMNAME"), "Bay  1    ");
  EXPECT_EQ(value(*t, "FACILITY"), "Main      ");
  EXPECT_OK(t->close());
}

TEST_F(FixtureTest, ChangedFixtureMemoGoesToNewBlocksAndReadsBack) {
  copyFixture("afox5.dbf");
  copyFixture("afox5.FPT");
  auto t = openFixture("afox5.dbf");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->top());
  // The 300-character text is far longer than the record's original "first desc.".
  setMemo(*t, "DESC", std::string(300, 'z'));
  ASSERT_OK(t->appendStart(true));  // a copy of record 1, memos included
  ASSERT_OK(t->append());
  ASSERT_OK(t->close());
  // Reopening makes every value below come from the files on disk.
  t = openFixture("afox5.dbf");
  ASSERT_NE(t, nullptr);
  ASSERT_OK(t->top());
  EXPECT_EQ(memo(*t, "DESC"), std::string(300, 'z'));
  EXPECT_EQ(memo(*t, "MESSAGE"), "first mess.");
  ASSERT_OK(t->bottom());
  // The appended copy is record 3, after the fixture's two records.
  EXPECT_EQ(t->recNo(), 3);
  EXPECT_EQ(memo(*t, "DESC"), std::string(300, 'z'));
  EXPECT_EQ(memo(*t, "MESSAGE"), "first mess.");
  ASSERT_OK(t->go(2));
  // Record 2's memo stays intact after record 1's memo was rewritten.
  EXPECT_EQ(memo(*t, "DESC"), "second desc.");
  EXPECT_OK(t->close());
}

}  // namespace
}  // namespace enginetest
