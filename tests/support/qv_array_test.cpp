/*
 * Tests QvArray over 32-bit ints: at() checks both bounds and throws MessageError with one fixed
 * text, text builds elements from its bytes read as unsigned values, append grows the array by
 * one, and copies and assignment keep their own storage.
 */
#include "support/qv_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using IntArray = QvArray<std::int32_t>;

// Passes only if at() throws MessageError with the range-error text; a returned reference is a
// failure, and any other exception type escapes the test.
void expectRangeError(IntArray& array, std::int32_t index) {
  try {
    array.at(index);
    ADD_FAILURE() << "index " << index << " was accepted";
  } catch (const MessageError& e) {
    EXPECT_STREQ(e.text(), "QvArray: range error");
  }
}

TEST(QvArray, AtChecksBothBounds) {
  IntArray keys("YyNn");
  ASSERT_EQ(keys.count(), 4);
  expectRangeError(keys, -1);
  expectRangeError(keys, 4);
  expectRangeError(keys, INT32_MIN);
  EXPECT_EQ(keys.at(0), 'Y');
  EXPECT_EQ(keys.at(3), 'n');
  keys.at(3) = 7;
  EXPECT_EQ(keys.at(3), 7);
  IntArray empty;
  expectRangeError(empty, 0);
}

TEST(QvArray, TextGivesUnsignedBytes) {
  IntArray yn("YN");
  EXPECT_EQ(yn.at(0), 89);
  EXPECT_EQ(yn.at(1), 78);
  EXPECT_TRUE(yn.lacks(121));
  EXPECT_FALSE(yn.lacks(78));
  // Bytes above 0x7F come back as 130 and 255 rather than negative, so the text is read as
  // unsigned char.
  IntArray high("\x82\xFF");
  EXPECT_EQ(high.at(0), 130);
  EXPECT_EQ(high.at(1), 255);
  IntArray none("");
  EXPECT_EQ(none.count(), 0);
  // An empty text allocates nothing: data() is null and lacks() holds even for zero.
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_TRUE(none.lacks(0));
}

TEST(QvArray, AppendsGrowByOne) {
  IntArray array;
  for (std::int32_t v : {5, -3, 9}) array.append(v);
  ASSERT_EQ(array.count(), 3);
  EXPECT_EQ(array.at(0), 5);
  EXPECT_EQ(array.at(1), -3);
  EXPECT_EQ(array.at(2), 9);
}

TEST(QvArray, CopiesOwnTheirBlocks) {
  const std::int32_t source[] = {1, 2, 3};
  IntArray original(source, 3);
  IntArray copy(original);
  IntArray assigned("x");
  assigned = original;
  original.at(0) = 42;
  original.append(4);
  EXPECT_EQ(copy.count(), 3);
  EXPECT_EQ(copy.at(0), 1);
  EXPECT_EQ(assigned.count(), 3);
  EXPECT_EQ(assigned.at(0), 1);
  // The third element still reading 3 shows that self-assignment keeps the elements.
  assigned = assigned;  // self-assignment keeps the elements
  EXPECT_EQ(assigned.at(2), 3);
}

}  // namespace
