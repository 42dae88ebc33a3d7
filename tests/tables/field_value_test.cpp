// The conversions every field kind shares, over a plain fixed-width buffer.

#include "tables/field_value.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// A fixed-width value like a data field, without a table behind it.
class BufferValue : public FieldValue {
 public:
  // Whatever string the test passes sets the field's width; the buffer is never resized
  // afterwards, so length() keeps reporting that width.
  explicit BufferValue(std::string initial) : buffer_(std::move(initial)) {}
  // The const_cast hands FieldValue a writable pointer from a const method; the assign and fill
  // calls in these tests write through it.
  char* pointer() const override { return const_cast<char*>(buffer_.data()); }
  size_t length() const override { return buffer_.size(); }
  // Counts change notifications, so a test can check that an assignment reported itself.
  void changed() override { ++changes; }
  const std::string& value() const { return buffer_; }
  int changes = 0;

 private:
  std::string buffer_;
};

// One assignLong case: the buffer width, the value assigned, and the exact text expected in the
// buffer.
struct LongCase {
  size_t width;
  long value;
  const char* stored;
};

// A value that fits is right-aligned with blanks; one that does not fit becomes stars across the
// whole width. For example, -100 needs four characters, so at width 3 it stores "***".
TEST(FieldValue, AssignLongRightAlignsOrFillsWithStars) {
  const LongCase cases[] = {
      {1, 0, "0"},        {1, 42, "*"},    {1, -5, "*"},     {1, 999, "*"},    {1, -99, "*"},
      {1, -100, "*"},     {2, 0, " 0"},    {2, 42, "42"},    {2, -5, "-5"},    {2, 999, "**"},
      {2, -99, "**"},     {2, -100, "**"}, {3, 0, "  0"},    {3, 42, " 42"},   {3, -5, " -5"},
      {3, 999, "999"},    {3, -99, "-99"}, {3, -100, "***"}, {3, 1000, "***"}, {4, 0, "   0"},
      {4, 42, "  42"},    {4, -5, "  -5"}, {4, 999, " 999"}, {4, -99, " -99"}, {4, -100, "-100"},
      {4, 10000, "****"},
  };
  for (const auto& c : cases) {
    // Starting with 'x' makes any byte the assignment leaves untouched show up in the comparison.
    BufferValue v(std::string(c.width, 'x'));
    v.assignLong(c.value);
    EXPECT_EQ(v.value(), c.stored) << "width " << c.width << " value " << c.value;
    EXPECT_GE(v.changes, 1);
  }
}

TEST(FieldValue, AssignLongReachesTheEndsOfLong) {
  // Width 20 is exactly the length of "-9223372036854775808", so LONG_MIN fills the field with no
  // blank and reads back unchanged.
  BufferValue big(std::string(20, ' '));
  big.assignLong(LONG_MIN);
  EXPECT_EQ(big.value(), "-9223372036854775808");
  EXPECT_EQ(big.intValue(), LONG_MIN);
  big.assignLong(5000000000L);  // a file size beyond 32 bits
  EXPECT_EQ(big.value(), "          5000000000");
  EXPECT_EQ(big.intValue(), 5000000000L);
}

// Leading blanks and tabs are skipped, one sign is allowed, reading stops at the first non-digit,
// no digits gives 0, and overflow clamps to LONG_MAX or LONG_MIN. In the last case only "1" falls
// within the first 127 characters.
TEST(FieldValue, IntValueReadsALeadingInteger) {
  const struct {
    std::string text;
    long value;
  } cases[] = {
      {"   42", 42},
      {" -12abc", -12},
      {"+7", 7},
      {"\t 3 4", 3},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"99999999999999999999999", LONG_MAX},
      {"-99999999999999999999999", LONG_MIN},
      // Only the first 127 characters count.
      {std::string(126, ' ') + "12", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(BufferValue(c.text).intValue(), c.value) << c.text;
}

// 'E' is the 256th character, so a text cut at 256 ends with it.
TEST(FieldValue, TextIsCutAt256AndKeepsTrailingBlanks) {
  std::string wide(300, 'w');
  wide[255] = 'E';
  BufferValue v(wide);
  std::string text = v.text();
  EXPECT_EQ(text.size(), 256u);
  EXPECT_EQ(text.back(), 'E');
  EXPECT_STREQ(BufferValue("AB  ").text(), "AB  ");
}

// Each text() call overwrites one buffer shared by every value, so the pointer from a now reads
// "two"; copy the result before calling text() again.
TEST(FieldValue, TextComesFromOneSharedBuffer) {
  BufferValue a("one"), b("two");
  const char* first = a.text();
  EXPECT_EQ(b.text(), first);
  EXPECT_STREQ(first, "two");
}

// A 0 return means the bytes fit and the rest was padded with blanks. A -1 return means the source
// was cut to the field's five bytes.
TEST(FieldValue, AssignBytesPadsOrCuts) {
  BufferValue v("xxxxx");
  EXPECT_EQ(v.assignBytes("ABC", 3), 0);
  EXPECT_EQ(v.value(), "ABC  ");
  EXPECT_EQ(v.assignBytes("ABCDEFG", 7), -1);  // a fixed width cannot grow
  EXPECT_EQ(v.value(), "ABCDE");
  v.fill('-');
  EXPECT_EQ(v.value(), "-----");
}

// A zero-width value gives '\0' instead of a byte from the buffer.
TEST(FieldValue, FirstCharOfEmptyIsNul) {
  EXPECT_EQ(BufferValue("D").firstChar(), 'D');
  EXPECT_EQ(BufferValue("").firstChar(), '\0');
}

}  // namespace
