// Field access through a real table: text, numbers, logicals, dates, memos.

#include "tables/data_field.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "errors/message_error.h"
#include "tables/database.h"
#include "tables/memo_field.h"
#include "tables/table_test_support.h"

namespace {

// One field of each kind the tests use; N1 to N4 give the widths the assignInt table runs over,
// and WIDE is a longer text source for copyValue.
const std::vector<engine::FieldSpec> kAllTypes = {
    {"NAME", 'C', 5, 0},   {"N1", 'N', 1, 0},    {"N2", 'N', 2, 0},   {"N3", 'N', 3, 0},
    {"N4", 'N', 4, 0},     {"FLAG", 'L', 1, 0},  {"WHEN", 'D', 8, 0}, {"PRICE", 'F', 8, 2},
    {"NOTES", 'M', 10, 0}, {"WIDE", 'C', 20, 0},
};

class DataFieldTest : public TableTest {
 protected:
  // The table gets one blank record, and top() puts it current, so every test reads and writes
  // record 1.
  void SetUp() override {
    TableTest::SetUp();
    makeTable(db, kAllTypes, {{}});
    db.top();
  }
  TestDatabase db{"T", &ctx};
};

TEST_F(DataFieldTest, StorePadsOrCutsToTheWidth) {
  DataField& name = db.field("NAME");
  name.store("ABC");
  EXPECT_STREQ(name.text(), "ABC  ");
  name.store(std::string("ABCDEFG"));
  EXPECT_STREQ(name.text(), "ABCDE");
  try {
    // The null store throws and leaves the field's earlier text in place, as the check after the
    // catch shows.
    name.store(static_cast<const char*>(nullptr));
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.text(), "Tried to assign a NULL pointer to DataField");
  }
  EXPECT_STREQ(name.text(), "ABCDE");
  EXPECT_EQ(name.firstChar(), 'A');
}

TEST_F(DataFieldTest, AssignIntOverNumericWidths) {
  const long values[] = {0, 42, -5, 999, -99, -100};
  // Row w-1 is for width w: a value that fits is right-aligned with blanks, one that does not
  // becomes all asterisks, e.g. -100 needs four characters, so widths 1 to 3 show stars.
  const char* expected[4][6] = {
      {"0", "*", "*", "*", "*", "*"},
      {" 0", "42", "-5", "**", "**", "**"},
      {"  0", " 42", " -5", "999", "-99", "***"},
      {"   0", "  42", "  -5", " 999", " -99", "-100"},
  };
  for (int w = 1; w <= 4; ++w) {
    for (int i = 0; i < 6; ++i) {
      DataField& f = db.field("N" + std::to_string(w));
      f.assignInt(values[i]);
      EXPECT_STREQ(f.text(), expected[w - 1][i]) << "width " << w << " value " << values[i];
    }
  }
  // Through a close and reopen the value stays.
  db.field("N3").assignInt(-99);
  // The close and reopen read the record back from the file, so -99 is checked as written, not as
  // held in memory.
  db.close();
  db.open();
  EXPECT_EQ(db.field("N3").toInt(), -99);
}

TEST_F(DataFieldTest, LogicalsAreWrittenYOrNAndReadFromYOrT) {
  DataField& flag = db.field("FLAG");
  EXPECT_EQ(flag.type(), 'L');
  // Any nonzero value is written as Y and zero as N; reading gives 1 for Y, y, T and t and 0 for
  // anything else, blank and "?" included.
  flag.assignInt(7);
  EXPECT_STREQ(flag.text(), "Y");
  EXPECT_EQ(flag.toInt(), 1);
  flag.assignInt(0);
  EXPECT_STREQ(flag.text(), "N");
  const struct {
    const char* stored;
    long value;
  } cases[] = {{"Y", 1}, {"y", 1}, {"T", 1}, {"t", 1}, {"N", 0}, {"F", 0}, {" ", 0}, {"?", 0}};
  for (const auto& c : cases) {
    flag.store(c.stored);
    EXPECT_EQ(flag.toInt(), c.value) << c.stored;
  }
}

TEST_F(DataFieldTest, DatesAreStoredCenturyFirstAndReadAsMonthDayYear) {
  DataField& when = db.field("WHEN");
  const struct {
    const char* given;
    const char* stored;
    const char* read;
  } cases[] = {
      {"12/31/95", "19951231", "12/31/95"},
      {"12-31-95", "19951231", "12/31/95"},
      {"20240229", "20240229", "02/29/24"},
      {"12/3", "19  123 ", "12/3 /  "},   // short: missing characters are blanks
      {"1/2/3", "1/2/3   ", "3 /  /2/"},  // no separator third: stored as given
      {"", "        ", "  /  /  "},
  };
  // Each case checks the eight stored characters, then reads through get with mode 3; read starts
  // as "old" so the check shows get replaces its contents.
  for (const auto& c : cases) {
    when.assign(c.given);
    EXPECT_STREQ(when.text(), c.stored) << c.given;
    std::string read = "old";
    when.get(read, 3);
    EXPECT_EQ(read, c.read) << c.given;
  }
}

TEST_F(DataFieldTest, ToDateReadsDateFieldsOnly) {
  DataField& when = db.field("WHEN");
  when.assign("12/31/95");
  EXPECT_EQ(when.toDate(), Date(31, 12, 1995));
  when.assign("");
  EXPECT_FALSE(when.toDate().isValid());
  try {
    db.field("NAME").toDate();
    FAIL() << "no error";
  } catch (const MessageError& e) {
    // The typeid check demands exactly MessageError, not a class derived from it.
    EXPECT_EQ(typeid(e), typeid(MessageError));
    EXPECT_STREQ(e.text(), "Cannot convert field type to RWDate");
  }
}

TEST_F(DataFieldTest, GetStripsBlanksByMode) {
  DataField& name = db.field("NAME");
  name.store("  AB");
  const struct {
    int mode;
    const char* read;
  } cases[] = {{0, "  AB "}, {1, "AB "}, {2, "  AB"}, {3, "AB"}};
  std::string read;
  for (const auto& c : cases) {
    name.get(read, c.mode);
    EXPECT_EQ(read, c.read) << c.mode;
  }
  // An all-blank field reads as empty in mode 3, and a right-aligned number loses its leading
  // blanks the same way.
  name.store("     ");
  name.get(read, 3);
  EXPECT_EQ(read, "");
  db.field("N4").assignInt(42);
  db.field("N4").get(read, 3);
  EXPECT_EQ(read, "42");
}

TEST_F(DataFieldTest, FloatFieldsReadAsNumeric) {
  DataField& price = db.field("PRICE");
  // An F field reports type N with its two decimals, and toInt drops the fraction: "   12.50"
  // gives 12.
  EXPECT_EQ(price.type(), 'N');
  EXPECT_EQ(price.decimals(), 2);
  price.store("   12.50");
  EXPECT_EQ(price.toInt(), 12);
}

TEST_F(DataFieldTest, CopyValueConvertsByTheTargetType) {
  const struct {
    const char* target;
    const char* source;
    const char* sourceValue;
    const char* copied;
  } cases[] = {
      {"NAME", "WIDE", "Hello world", "Hello"},
      {"WHEN", "WIDE", "12/31/95", "19951231"},
      {"FLAG", "WIDE", "yes", "Y"},
      {"FLAG", "WIDE", "no", "N"},
      {"N3", "FLAG", "T", "  1"},
      {"N3", "WIDE", "  42 apples", " 42"},
      {"N2", "WIDE", "123", "**"},
  };
  // The source is copied into its own DataField because every field() call re-aims one shared
  // accessor; the conversion follows the target: text is cut to width, a date goes century-first,
  // yes/no become Y/N, a logical T gives 1, "  42 apples" gives its leading 42, and 123 overflows
  // N2 to stars.
  for (const auto& c : cases) {
    db.field(c.source).store(c.sourceValue);
    DataField source(db.field(c.source));
    DataField& target = db.field(c.target);
    target.copyValue(source);
    EXPECT_STREQ(target.text(), c.copied) << c.target << " <- " << c.sourceValue;
  }
  // A memo target takes nothing.
  DataField notes(db.field("NOTES"));
  std::string before = notes.text();
  notes.copyValue(db.field("NAME"));
  EXPECT_EQ(notes.text(), before);
}

TEST_F(DataFieldTest, FieldsBuiltFromAnotherFieldAimAtTheSameField) {
  DataField& shared = db.field("NAME");
  DataField own(shared);
  db.field("WIDE");  // re-aims the shared one only
  own.store("X");
  EXPECT_STREQ(own.text(), "X    ");
  // A MemoField copy aims at the same memo, so text assigned through it is read back through
  // db.memo.
  MemoField memo(db.memo("NOTES"));
  memo.assign("text");
  EXPECT_STREQ(db.memo("NOTES").text(), "text");
  // A default-built DataField aims at no field: zero length and empty text.
  DataField none;
  EXPECT_EQ(none.length(), 0u);
  EXPECT_STREQ(none.text(), "");
}

TEST_F(DataFieldTest, MemoTextSurvivesACloseAndReopen) {
  // Covers empty, short and over 2000 bytes with CR LF inside, each checked in text and length
  // after a reopen; the last, "x", is what the null assign below must leave.
  const std::string texts[] = {"", "short", std::string(2000, 'm') + "\r\nend", "x"};
  for (const auto& text : texts) {
    db.memo("NOTES").assign(text);
    EXPECT_EQ(db.memo("NOTES").length(), text.size());
    db.close();
    db.open();
    MemoField& notes = db.memo("NOTES");
    EXPECT_EQ(std::string(notes.text()), text);
    EXPECT_EQ(notes.length(), text.size());
  }
  try {
    db.memo("NOTES").assign(static_cast<const char*>(nullptr));
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.text(), "Tried to assign a NULL pointer to MemoField");
  }
  EXPECT_STREQ(db.memo("NOTES").text(), "x");
}

TEST_F(DataFieldTest, MemoLengthChangesWithTheText) {
  MemoField& notes = db.memo("NOTES");
  notes.assign("abc");
  // Growing a three-byte memo to five pads with zero bytes; assignLong then right-aligns -42 in
  // those five, while setMaxLength and a text field's setLength both refuse with -1.
  EXPECT_EQ(notes.setLength(5), 0);
  EXPECT_EQ(std::string(notes.text(), 5), std::string("abc\0\0", 5));
  notes.assignLong(-42);
  EXPECT_STREQ(notes.text(), "  -42");
  EXPECT_EQ(notes.intValue(), -42);
  EXPECT_EQ(notes.setMaxLength(9), -1);
  EXPECT_EQ(db.field("NAME").setLength(9), -1);
}

// A text longer than the pieces the memo file is written and compared in
// (a wide disc's root listing) is taken over, written and read back whole,
// and compared where it lies: a difference in its last byte or its length
// tells, as does one in a short text still in memory.
TEST_F(DataFieldTest, ALongMemoIsWrittenAndComparedInPieces) {
  std::string text;
  // Numbered lines until the text passes 200000 bytes; copy keeps it since assign takes the
  // original by move.
  for (int i = 0; text.size() < 200001; ++i) text += "ENTRY" + std::to_string(i) + "\r\n";
  const std::string copy = text;
  db.memo("NOTES").assign(std::move(text));
  EXPECT_TRUE(db.memo("NOTES").equals(copy));
  // Lent for an append and given back: the record keeps it, the caller too.
  db.startAppend();
  db.memo("NOTES").assign(std::string(copy));
  db.append();
  EXPECT_EQ(db.memo("NOTES").take(), copy);
  EXPECT_TRUE(db.memo("NOTES").equals(copy));
  db.close();
  db.open();
  struct Case {
    std::string text;
    bool equal;
  } cases[] = {
      {copy, true},        {copy.substr(0, copy.size() - 1) + "#", false},
      {copy + "x", false}, {copy.substr(0, copy.size() - 1), false},
      {"", false},
  };
  // Only the exact text compares equal: a changed last byte, one byte more or less, or an empty
  // text all differ.
  for (const Case& c : cases) EXPECT_EQ(db.memo("NOTES").equals(c.text), c.equal) << c.text.size();
  EXPECT_EQ(std::string(db.memo("NOTES").text(), db.memo("NOTES").length()), copy);
  db.memo("NOTES").assign("short");
  EXPECT_TRUE(db.memo("NOTES").equals("short"));
  // After the short assign the long text no longer matches, so the comparison follows the memo's
  // current text.
  EXPECT_FALSE(db.memo("NOTES").equals(copy));
}

}  // namespace
