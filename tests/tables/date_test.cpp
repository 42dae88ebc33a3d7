/*
 * Checks that Date and Timestamp keep the fields they are built from even when invalid, and that
 * isValid rejects impossible days, months of 0 or 13, an hour of 24 and a minute of 60.
 */
#include "tables/date.h"

#include <gtest/gtest.h>

namespace {

TEST(Date, Validity) {
  struct Case {
    unsigned day, month;
    int year;
    bool valid;
  };
  // Leap rules: 2000 is divisible by 400, so 29 February is valid; 1900 is divisible by 100 only,
  // so it is not.
  const Case cases[] = {
      {1, 1, 1980, true},  {31, 12, 2107, true}, {29, 2, 2000, true},  {29, 2, 1900, false},
      {28, 2, 2001, true}, {29, 2, 2001, false}, {31, 4, 2001, false}, {0, 1, 2000, false},
      {1, 0, 2000, false}, {1, 13, 2000, false}, {32, 1, 2000, false},
  };
  for (const Case& c : cases) {
    Date d(c.day, c.month, c.year);
    EXPECT_EQ(d.isValid(), c.valid) << c.day << "/" << c.month << "/" << c.year;
    EXPECT_EQ(d.day(), c.day);
    EXPECT_EQ(d.month(), c.month);
    EXPECT_EQ(d.year(), c.year);
  }
  // A default-built Date is expected to be invalid.
  EXPECT_FALSE(Date().isValid());
}

TEST(Timestamp, InvalidWithItsDateOrOutOfRange) {
  Timestamp t(Date(1, 9, 2001), 13, 41, 30);
  EXPECT_TRUE(t.isValid());
  EXPECT_EQ(t.date(), Date(1, 9, 2001));
  EXPECT_EQ(t.hour(), 13u);
  EXPECT_EQ(t.minute(), 41u);
  EXPECT_EQ(t.second(), 30u);
  EXPECT_FALSE(Timestamp(Date(0, 9, 2001), 13, 41, 30).isValid());
  EXPECT_FALSE(Timestamp(Date(1, 9, 2001), 24, 0, 0).isValid());
  EXPECT_FALSE(Timestamp(Date(1, 9, 2001), 0, 60, 0).isValid());
}

}  // namespace
