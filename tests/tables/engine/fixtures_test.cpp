// Tables written by FoxPro 2.6 and Visual FoxPro, read field by field.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace enginetest {
namespace {

// These tests read the tables, not their indexes.
const engine::OpenOptions kTablesOnly{.openIndex = false};

class FixtureTest : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    SKIP_WITHOUT_FIXTURES();
  }
  engine::Context ctx_;
};

TEST_F(FixtureTest, FoxPro26TableWithMemos) {
  copyFixture("FPROALL.DBF");
  copyFixture("FPROALL.FPT");
  engine::Table* t = engine::open(ctx_, "fproall", kTablesOnly);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), 4);
  EXPECT_EQ(t->recWidth(), 90u);
  ASSERT_EQ(t->fieldCount(), 7);
  const char* names = "CHAR BOOLEAN NUMERIC FLOAT DATE MEMO GENERAL";
  std::string seen;
  for (int i = 0; i < 7; ++i) seen += (i ? " " : "") + t->field(i)->name();
  EXPECT_EQ(seen, names);
  EXPECT_EQ(t->field("NUMERIC")->decimals(), 17u);
  EXPECT_EQ(t->field("FLOAT")->type(), 'F');
  EXPECT_EQ(t->field("GENERAL")->offset(), 80u);

  ASSERT_EQ(t->top(), 0);
  EXPECT_EQ(value(t, "CHAR"), "first character     ");
  EXPECT_EQ(value(t, "BOOLEAN"), "T");
  EXPECT_EQ(value(t, "NUMERIC"), "12.34567890123450000");
  EXPECT_EQ(value(t, "FLOAT"), " 111.111111111111100");
  EXPECT_EQ(value(t, "DATE"), "19990610");
  EXPECT_EQ(*t->field("MEMO")->memoText(), "This is a string of characters in memo file");
  ASSERT_EQ(t->skip(1), 0);
  EXPECT_EQ(value(t, "BOOLEAN"), "F");
  EXPECT_EQ(value(t, "DATE"), "19121212");
  EXPECT_EQ(*t->field("MEMO")->memoText(), "This is another string of characters in memo");
  ASSERT_EQ(t->skip(1), 0);
  EXPECT_EQ(*t->field("MEMO")->memoText(), "");
  ASSERT_EQ(t->skip(1), 0);
  EXPECT_EQ(std::string(t->record(), 90), std::string(90, ' '));
  EXPECT_EQ(engine::close(t), 0);
}

TEST_F(FixtureTest, VisualFoxProTablesWithBinaryMemoReferences) {
  copyFixture("afox5.dbf");
  copyFixture("afox5.FPT");
  engine::Table* t = engine::open(ctx_, "AFOX5", kTablesOnly);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->hostPath(), "afox5.dbf");
  EXPECT_EQ(t->recCount(), 2);
  ASSERT_EQ(t->top(), 0);
  EXPECT_EQ(value(t, "ID"), "b20       ");
  EXPECT_EQ(value(t, "PRICE"), "         10");
  EXPECT_EQ(value(t, "NAME"), "John                ");
  EXPECT_EQ(*t->field("DESC")->memoText(), "first desc.");
  EXPECT_EQ(*t->field("MESSAGE")->memoText(), "first mess.");
  ASSERT_EQ(t->skip(1), 0);
  EXPECT_EQ(value(t, "ID"), "c21       ");
  EXPECT_EQ(*t->field("DESC")->memoText(), "second desc.");
  EXPECT_EQ(*t->field("MESSAGE")->memoText(), "second mess.");
  EXPECT_EQ(engine::close(t), 0);

  copyFixture("calls.dbf");
  copyFixture("calls.FPT");
  t = engine::open(ctx_, "calls", kTablesOnly);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), 16);
  EXPECT_EQ(t->field("CALL_DATE")->type(), 'T');
  EXPECT_EQ(t->field("SUBJECT")->length(), 254u);
  ASSERT_EQ(t->go(2), 0);
  EXPECT_EQ(std::string(t->field("CALL_ID")->ptr(), 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(value(t, "SUBJECT").substr(0, 19), "Buy espresso beans.");
  EXPECT_EQ(*t->field("NOTES")->memoText(), "Usual monthly order.");
  ASSERT_EQ(t->go(16), 0);
  EXPECT_EQ(*t->field("NOTES")->memoText(), "Margaret's shipment went to Steven, oops.");
  EXPECT_EQ(engine::close(t), 0);

  copyFixture("setup.dbf");
  t = engine::open(ctx_, "SETUP.DBF", kTablesOnly);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->bottom(), 0);
  EXPECT_EQ(value(t, "KEY_NAME").substr(0, 14), "CONTACT_TYPES ");
  EXPECT_EQ(std::string(t->field("VALUE")->ptr(), 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(engine::close(t), 0);
}

TEST_F(FixtureTest, RoomsWithLineFeedTerminator) {
  copyFixture("rooms.dbf");
  engine::Table* t = engine::open(ctx_, "ROOMS", kTablesOnly);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->recCount(), 42);
  ASSERT_EQ(t->top(), 0);
  EXPECT_EQ(value(t, "ROOMNAME"), " None     ");
  ASSERT_EQ(t->skip(1), 0);
  EXPECT_EQ(value(t, "ROOMNAME"), "Bay  1    ");
  EXPECT_EQ(value(t, "FACILITY"), "Main      ");
  EXPECT_EQ(engine::close(t), 0);
}

TEST_F(FixtureTest, ChangedFixtureMemoGoesToNewBlocksAndReadsBack) {
  copyFixture("afox5.dbf");
  copyFixture("afox5.FPT");
  engine::Table* t = engine::open(ctx_, "afox5", kTablesOnly);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->top(), 0);
  *t->field("DESC")->memoText() = std::string(300, 'z');
  t->field("DESC")->memoChanged();
  ASSERT_EQ(t->appendStart(1), 0);  // a copy of record 1, memos included
  ASSERT_EQ(t->append(), 0);
  ASSERT_EQ(engine::close(t), 0);
  t = engine::open(ctx_, "afox5", kTablesOnly);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->top(), 0);
  EXPECT_EQ(*t->field("DESC")->memoText(), std::string(300, 'z'));
  EXPECT_EQ(*t->field("MESSAGE")->memoText(), "first mess.");
  ASSERT_EQ(t->bottom(), 0);
  EXPECT_EQ(t->recNo(), 3);
  EXPECT_EQ(*t->field("DESC")->memoText(), std::string(300, 'z'));
  EXPECT_EQ(*t->field("MESSAGE")->memoText(), "first mess.");
  ASSERT_EQ(t->go(2), 0);
  EXPECT_EQ(*t->field("DESC")->memoText(), "second desc.");
  EXPECT_EQ(engine::close(t), 0);
}

}  // namespace
}  // namespace enginetest
