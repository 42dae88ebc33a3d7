/*
 * Checks decimalText at zero and at the signed and unsigned 32-bit limits. It also checks that
 * every call returns a pointer into one shared buffer, so a later call overwrites earlier text.
 */
#include "app/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(DecimalText, Values) {
  EXPECT_STREQ(decimalText(std::int32_t{0}), "0");
  EXPECT_STREQ(decimalText(std::int32_t{7}), "7");
  EXPECT_STREQ(decimalText(std::int32_t{-1}), "-1");
  EXPECT_STREQ(decimalText(std::int32_t{1000}), "1000");
  EXPECT_STREQ(decimalText(INT32_MAX), "2147483647");
  EXPECT_STREQ(decimalText(INT32_MIN), "-2147483648");
  EXPECT_STREQ(decimalText(std::uint32_t{0}), "0");
  EXPECT_STREQ(decimalText(UINT32_MAX), "4294967295");
}

// The text ends at the same place in the buffer each time, so "12" sits two characters before the
// end. Writing "345" then leaves the first pointer reading "45". Only a std::string copy keeps the
// older text.
TEST(DecimalText, OneBufferForEveryCall) {
  const char* first = decimalText(std::int32_t{12});
  std::string kept = first;
  const char* second = decimalText(std::uint32_t{345});
  EXPECT_STREQ(first, "45");  // the tail of the newer text
  EXPECT_STREQ(second, "345");
  EXPECT_EQ(kept, "12");
  // "-9" is written over the same buffer, so the text at second's address is no longer "345".
  decimalText(std::int32_t{-9});
  EXPECT_STRNE(second, "345");
}

}  // namespace
