/*
 * Runs fixed-length key and data items through engine::Sorter and checks what comes back. init
 * sets the key length, data length and memory bound, and put adds items. getInit ends the input,
 * get returns items until it reports 1, and free lets the same object start over. The expected
 * order is keys as unsigned bytes with ties broken by record number, built separately with
 * std::stable_sort. Bounds from 1 byte to 16 MiB take the sorter through both in-memory sorting
 * and merging of spilled runs, all compared against the same reference. Further tests cover caller
 * comparisons, calls out of turn and a scratch directory that cannot be created.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tables/engine/engine.h"

namespace {

// One item. Key and data are kept at their full fixed lengths, NUL bytes included.
struct Item {
  long recno;
  std::string key;
  std::string data;
};

// Puts the items, takes them all back out.
std::vector<Item> sortItems(const std::vector<Item>& in, unsigned keyLength, unsigned dataLength,
                            size_t bound, engine::Sorter::Compare compare = nullptr) {
  engine::Sorter sorter;
  EXPECT_EQ(sorter.init(keyLength, dataLength, bound), 0);
  // With no compare given, the sorter keeps its own byte order.
  if (compare) sorter.setCompare(compare);
  for (const Item& item : in) {
    // Only pointers are passed; keyLength and dataLength bytes are taken from them.
    EXPECT_EQ(sorter.put(item.recno, item.key.data(), item.data.data()), 0);
  }
  EXPECT_EQ(sorter.getInit(), 0);
  std::vector<Item> out;
  long recno;
  void* key;
  void* data;
  int rc;
  // get returns 0 for each item and 1 once all are out. Key and data are copied at their fixed
  // lengths before the next call.
  while ((rc = sorter.get(&recno, &key, &data)) == 0) {
    out.push_back({recno, std::string(static_cast<char*>(key), keyLength),
                   std::string(static_cast<char*>(data), dataLength)});
  }
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(sorter.get(&recno, &key, &data), 1) << "stays at the end";
  // Reaching the end is not a failure, so the status stays ok.
  EXPECT_TRUE(sorter.status().ok());
  sorter.free();
  return out;
}

// Keys from a small alphabet, so that many are equal; data holds every byte
// value, NUL included, and names the record it belongs to.
std::vector<Item> makeItems(size_t count, unsigned keyLength, unsigned dataLength, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Item> items;
  for (size_t i = 0; i < count; ++i) {
    Item item;
    item.recno = static_cast<long>(i + 1);
    for (unsigned k = 0; k < keyLength; ++k)
      item.key += static_cast<char>("AB\xC7\x00"[random() % 4]);
    // Data starts with the decimal index and a NUL from resize, then bytes (d + i) & 0xFF. For
    // example, with i = 12 and dataLength 20 it holds "12", a NUL at position 2, then the values
    // 15 to 31 in positions 3 to 19.
    item.data = std::to_string(i);
    item.data.resize(dataLength, '\0');
    for (unsigned d = static_cast<unsigned>(std::to_string(i).size()) + 1; d < dataLength; ++d) {
      item.data[d] = static_cast<char>((d + i) & 0xFF);
    }
    items.push_back(item);
  }
  return items;
}

std::vector<Item> expectedOrder(std::vector<Item> items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    // memcmp compares bytes as unsigned char. Record numbers are unique, so the tie-break gives a
    // total order.
    int c = std::memcmp(a.key.data(), b.key.data(), a.key.size());
    return c != 0 ? c < 0 : a.recno < b.recno;
  });
  return items;
}

void expectSame(const std::vector<Item>& got, const std::vector<Item>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].recno, want[i].recno) << "item " << i;
    ASSERT_EQ(got[i].key, want[i].key) << "item " << i;
    ASSERT_EQ(got[i].data, want[i].data) << "item " << i;
  }
}

struct SortCase {
  const char* what;
  size_t count;
  unsigned keyLength;
  unsigned dataLength;
  size_t bound;
};

class SorterCases : public testing::TestWithParam<SortCase> {};

TEST_P(SorterCases, ComeOutInKeyThenRecordOrderWithTheirData) {
  const SortCase& c = GetParam();
  std::vector<Item> items = makeItems(c.count, c.keyLength, c.dataLength, 7);
  // Seed 7 makes the items the same on every run.
  expectSame(sortItems(items, c.keyLength, c.dataLength, c.bound), expectedOrder(items));
}

// Item size is key + 4 + data. With 64 KiB per merged run a bound below
// 192 KiB merges two runs at a time, so many runs take several passes.
INSTANTIATE_TEST_SUITE_P(
    Bounds, SorterCases,
    testing::Values(SortCase{"empty", 0, 4, 8, 16u << 20}, SortCase{"one", 1, 4, 8, 16u << 20},
                    SortCase{"inMemory", 5000, 3, 20, 16u << 20},
                    SortCase{"boundOfOneItem", 50, 2, 3, 1},
                    SortCase{"twoRuns", 3000, 6, 30, 64u << 10},
                    SortCase{"manyRunsSeveralPasses", 20000, 5, 11, 4096},
                    SortCase{"oneWideMerge", 30000, 8, 40, 1u << 20},
                    SortCase{"noData", 4000, 4, 0, 2048}, SortCase{"noKey", 3000, 0, 6, 1024}),
    [](const testing::TestParamInfo<SortCase>& test) { return test.param.what; });

TEST(Sorter, EqualKeysComeOutInRecordNumberOrderWhateverThePutOrder) {
  std::vector<Item> items;
  // Equal keys are put in the order 9, 3, 7, 1, 5.
  for (long recno : {9L, 3L, 7L, 1L, 5L}) items.push_back({recno, "K", std::to_string(recno)});
  // At 1 + 4 + 1 = 6 bytes per item, the bound of 8 holds a single item, so the second pass sorts
  // by merging.
  for (size_t bound : {size_t{16} << 20, size_t{8}}) {
    std::vector<Item> out = sortItems(items, 1, 1, bound);
    ASSERT_EQ(out.size(), 5u);
    for (size_t i = 0; i < out.size(); ++i) {
      // The expected order is 1, 3, 5, 7, 9: ties come out by record number, not by put order,
      // whether in memory or merged.
      EXPECT_EQ(out[i].recno, static_cast<long>(2 * i + 1)) << "bound " << bound;
      EXPECT_EQ(out[i].data, std::to_string(out[i].recno));
    }
  }
}

int descending(const void* a, const void* b, size_t length) {
  // Negating memcmp reverses the key order. Ties still fall to record number, as the check below
  // expects.
  return -std::memcmp(a, b, length);
}
int allEqual(const void*, const void*, size_t) {
  return 0;
}

TEST(Sorter, UsesTheCallersComparison) {
  std::vector<Item> items = makeItems(3000, 3, 4, 11);
  // At 3 + 4 + 4 = 11 bytes per item, 2000 bytes hold under 200 of the 3000 items, so the second
  // pass merges runs.
  for (size_t bound : {size_t{16} << 20, size_t{2000}}) {
    std::vector<Item> out = sortItems(items, 3, 4, bound, descending);
    ASSERT_EQ(out.size(), items.size());
    for (size_t i = 1; i < out.size(); ++i) {
      int c = std::memcmp(out[i - 1].key.data(), out[i].key.data(), 3);
      ASSERT_TRUE(c > 0 || (c == 0 && out[i - 1].recno < out[i].recno)) << i;
    }
  }
}

TEST(Sorter, ComparisonFindingAllEqualKeepsRecordOrder) {
  // A comparison that finds every pair equal leaves record number as the only order. The output
  // must then equal the input list, which is numbered 1 to 2000.
  std::vector<Item> items = makeItems(2000, 4, 2, 5);
  for (size_t bound : {size_t{16} << 20, size_t{700}}) {
    std::vector<Item> out = sortItems(items, 4, 2, bound, allEqual);
    expectSame(out, items);
  }
}

TEST(Sorter, KeysCompareAsUnsignedBytes) {
  // As a signed char, 0xE9 would sort first; as unsigned it sorts after 'z', and NUL sorts before
  // both.
  std::vector<Item> items = {{1, "\xE9", ""}, {2, "z", ""}, {3, std::string(1, '\0'), ""}};
  std::vector<Item> out = sortItems(items, 1, 0, 1u << 20);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].recno, 3);
  EXPECT_EQ(out[1].recno, 2);
  EXPECT_EQ(out[2].recno, 1);
}

TEST(Sorter, CanBeUsedAgainAfterFree) {
  engine::Sorter sorter;
  for (int round = 0; round < 2; ++round) {
    // Each round calls init again on the same object after free.
    ASSERT_EQ(sorter.init(1, 0, 64), 0);
    // Each key byte's value also serves as its record number. The data pointer is null, which is
    // accepted when dataLength is 0.
    for (char k : std::string("cab")) ASSERT_EQ(sorter.put(k, &k, nullptr), 0);
    ASSERT_EQ(sorter.getInit(), 0);
    std::string keys;
    long recno;
    void* key;
    while (sorter.get(&recno, &key, nullptr) == 0) keys += *static_cast<char*>(key);
    EXPECT_EQ(keys, "abc");
    sorter.free();
  }
}

TEST(Sorter, OperationsOutOfTurnFail) {
  engine::Sorter sorter;
  char k = 'x';
  long recno;
  EXPECT_NE(sorter.put(1, &k, nullptr), 0) << "before init";
  EXPECT_NE(sorter.get(&recno, nullptr, nullptr), 0) << "before init";
  ASSERT_EQ(sorter.init(1, 0), 0);
  // Specifically, get before getInit returns a negative value, not the end value 1.
  EXPECT_LT(sorter.get(&recno, nullptr, nullptr), 0) << "before getInit";
  ASSERT_EQ(sorter.getInit(), 0);
  EXPECT_NE(sorter.put(1, &k, nullptr), 0) << "after getInit";
  EXPECT_TRUE(sorter.status().ok()) << "a call out of turn is no error of the sorter";
}

TEST(Sorter, ScratchFileThatCannotBeMadeIsASortError) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  // The scratch directory does not exist. A bound of 16 bytes makes the sorter spill after a few
  // puts, and creating the scratch file fails there.
  setenv("TMPDIR", "/nonexistent/cdindex-sorter-test", 1);
  engine::Sorter sorter;
  ASSERT_EQ(sorter.init(1, 0, 16), 0);
  int rc = 0;
  // Puts stop at the first one that fails.
  for (long i = 0; i < 100 && rc == 0; ++i) {
    char k = static_cast<char>('a' + i % 26);
    rc = sorter.put(i, &k, nullptr);
  }
  // TMPDIR is restored before any check runs.
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_LT(rc, 0);
  EXPECT_EQ(sorter.status().number(), engine::kErrSort);
  EXPECT_TRUE(sorter.status().isIoError());
  // The detail joins the engine's text with the system's message for ENOENT.
  EXPECT_EQ(sorter.status().detail(), "cannot create a temporary file: No such file or directory");
  // After a failed put, getInit fails as well.
  EXPECT_LT(sorter.getInit(), 0);
}

}  // namespace
