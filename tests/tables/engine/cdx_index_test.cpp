/*
 * Builds indexes over in-memory tables and checks every tag against an order computed
 * independently. Each test creates or opens an Index on a MemorySource and reports each appended
 * or rewritten record through recordWritten with its old and new images. It then walks the tag
 * forwards and backwards and compares the result with expectedOrder, which sorts key bytes and
 * record numbers directly. After flush, Checker reads the written file and must report no
 * problems; many tests then rebuild or reopen and expect the same walk. The fixture gives each
 * test its own temporary directory, removed afterwards.
 */
#include "tables/engine/cdx_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cdx_test_support.h"
#include "tables/engine/cdx_key.h"
#include "tables/engine/index.h"

namespace {

namespace fs = std::filesystem;
using cdxtest::Checker;
using cdxtest::KeyRecord;
using cdxtest::MemorySource;
using engine::Index;
using engine::TagSpec;

// Gives each test a fresh directory named by process id and test name; path() names a file in it,
// T.CDX by default.
class CdxIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("cdx-index-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name = "T.CDX") const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Record numbers of a whole walk, first to last; a negative number ends it.
std::vector<long> walk(Index& index, engine::Tag* tag, bool backwards = false) {
  std::vector<long> out;
  long r = backwards ? index.last(tag) : index.first(tag);
  for (size_t guard = 0; r > 0 && guard < 10000000; ++guard) {
    out.push_back(r);
    r = backwards ? index.prev(tag) : index.next(tag);
  }
  if (r < 0) out.push_back(r);
  return out;
}

// The order a tag must give: key bytes then record; unique keeps the first
// record of each key; descending walks it all backwards.
std::vector<long> expectedOrder(MemorySource& source, unsigned offset, unsigned length, bool unique,
                                bool descending) {
  // Pairs each record's key bytes with its 1-based record number.
  std::vector<KeyRecord> all;
  for (size_t i = 0; i < source.records.size(); ++i)
    all.push_back({source.records[i].substr(offset, length), uint32_t(i + 1)});
  // Equal keys keep record order, so keys B, A, B in records 1 to 3 give 2, 1, 3.
  std::sort(all.begin(), all.end(), [](const KeyRecord& a, const KeyRecord& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
  });
  std::vector<long> out;
  // After the sort, the first of each run of equal keys has the lowest record number, so unique
  // keeps 2, 1 in that example.
  for (size_t i = 0; i < all.size(); ++i)
    if (!unique || i == 0 || all[i].key != all[i - 1].key) out.push_back(all[i].recno);
  // Descending reverses the whole list, record ties included, so the example gives 3, 1, 2.
  if (descending) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<std::string> checkFile(const std::string& path, long records,
                                   bool everyPageReachable = true) {
  Checker checker(cdxtest::readBytes(path), records);
  // Tests that changed records in place pass false to relax this Checker rule.
  checker.everyPageReachable = everyPageReachable;
  checker.run();
  return checker.problems;
}

// One table to index: a key width, the keys in record order, and whether the tag is unique or
// descending.
struct KeySet {
  const char* name;
  unsigned width;
  std::vector<std::string> keys;
  bool unique = false;
  bool descending = false;
};

// Each key is blank-padded to width and begins with 1 to width letters drawn from the first
// alphabet capitals; a small alphabet gives many equal keys, and the seed fixes the sequence.
std::vector<std::string> randomKeys(size_t n, unsigned width, unsigned seed, unsigned alphabet) {
  std::mt19937 rng(seed);
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) {
    std::string k(width, ' ');
    auto len = static_cast<unsigned>(1 + rng() % width);  // at most width
    for (unsigned j = 0; j < len; ++j) k[j] = char('A' + rng() % alphabet);
    keys.push_back(k);
  }
  return keys;
}

std::vector<KeySet> keySets() {
  std::vector<KeySet> sets;
  sets.push_back({"empty", 12, {}});
  sets.push_back({"one key", 12, {"README."}});
  sets.push_back({"duplicates", 12, std::vector<std::string>(300, "SAME.TXT")});
  sets.push_back({"blanks and common beginnings",
                  12,
                  {"ABC", "ABCDEFGHIJKL", "", "A", "ABC DEF", "AB", "ABCD", " A", "  ", "ABC",
                   "ABCDEFGHIJK", "A B"}});
  // For each byte b there is a three-byte key b, 255 - b, blank and a two-byte key "X" then b, so
  // every byte value appears in the first and the second position.
  std::vector<std::string> bytes;
  for (int b = 0; b < 256; ++b) {
    bytes.push_back(std::string(1, char(b)) + std::string(1, char(255 - b)) + " ");
    bytes.push_back(std::string("X") + char(b));
  }
  sets.push_back({"all byte values", 3, bytes});
  sets.push_back({"three levels", 12, randomKeys(30000, 12, 7, 26)});
  // An alphabet of 3 over 3000 keys leaves many duplicates for the unique tag to drop.
  sets.push_back({"unique", 12, randomKeys(3000, 12, 8, 3), true});
  sets.push_back({"descending", 12, randomKeys(3000, 12, 9, 26), false, true});
  std::vector<std::string> sorted;
  char buf[16];
  // F0000000.TXT to F0004999.TXT: each is 12 bytes and appended already in ascending order.
  for (int i = 0; i < 5000; ++i) {
    std::snprintf(buf, sizeof buf, "F%07d.TXT", i);
    sorted.push_back(buf);
  }
  sets.push_back({"sorted appends", 12, sorted});
  return sets;
}

TEST_F(CdxIndex, KeySetsWalkInSortedOrderBuiltByAppendsAndByRebuild) {
  // Appends put in one at a time, in small batches, and in one batch; or
  // only sorted (in runs of the batch) and the file written whole at the
  // first read.
  struct Way {
    size_t batch;
    bool atEnd;
  };
  // A batch of 1 sends each append on its own, 97 * 16 sends them in batches, and 1 << 30 sends
  // them in a single batch; atEnd defers writing the file until the first read.
  for (Way way : {Way{1, false}, Way{97 * 16, false}, Way{size_t(1) << 30, false},
                  Way{97 * 16, true}, Way{size_t(1) << 30, true}})
    for (const KeySet& set : keySets()) {
      size_t batch = way.batch;
      SCOPED_TRACE(std::string(set.name) + ", batches of " + std::to_string(batch) +
                   (way.atEnd ? ", built at the first read" : ""));
      MemorySource source = MemorySource::text(set.width);
      int error = 0;
      std::vector<TagSpec> specs{{"name", "NAME", "", set.unique, set.descending}};
      auto index = Index::create(source, path(), specs, error);
      ASSERT_TRUE(index) << error;
      index->setAppendBuffer(batch);
      if (way.atEnd) index->buildWhenRead();
      engine::Tag* tag = index->tag(0);
      EXPECT_EQ(tag->name(), "NAME");
      EXPECT_EQ(tag->keyLength(), set.width);
      for (const auto& key : set.keys) {
        long recno = source.add(source.image({key}));
        ASSERT_EQ(index->recordWritten(recno, nullptr, source.records.back().data()), 0);
      }
      const auto expected = expectedOrder(source, 1, set.width, set.unique, set.descending);
      EXPECT_EQ(walk(*index, tag), expected);
      auto reversed = expected;
      std::reverse(reversed.begin(), reversed.end());
      EXPECT_EQ(walk(*index, tag, true), reversed);
      ASSERT_EQ(index->flush(), 0);
      // Checker must find no problems in the file grown by appends.
      EXPECT_EQ(checkFile(path(), source.recordCount()), std::vector<std::string>{});
      const auto appendedSize = fs::file_size(path());

      // Rebuilding from the source must give the same order in a file no larger than the appended
      // one.
      ASSERT_EQ(index->rebuild(), 0);
      // A tag pointer taken before the rebuild must still be tag 0.
      EXPECT_EQ(index->tag(0), tag);  // handed-out tags survive a rebuild
      EXPECT_EQ(walk(*index, tag), expected);
      ASSERT_EQ(index->flush(), 0);
      Checker checker(cdxtest::readBytes(path()), source.recordCount());
      checker.run();
      EXPECT_EQ(checker.problems, std::vector<std::string>{});
      EXPECT_LE(fs::file_size(path()), appendedSize);
      if (std::string(set.name) == "three levels") {
        // The 30000 random keys must give a three-level tree once rebuilt.
        EXPECT_EQ(checker.depths["NAME"], 3);
      }

      // Reopened from the file, the same walk.
      index.reset();
      // Reopening must read the same order back from the flushed file.
      index = Index::open(source, path(), error);
      ASSERT_TRUE(index) << error;
      EXPECT_EQ(walk(*index, index->tag(0)), expected);
    }
}

TEST_F(CdxIndex, BuiltAtTheFirstChangeThenKeptCurrent) {
  MemorySource source = MemorySource::text(8);
  int error = 0;
  std::vector<TagSpec> specs{{"name", "NAME", "", false, false}};
  auto index = Index::create(source, path(), specs, error);
  ASSERT_TRUE(index) << error;
  index->setAppendBuffer(64);
  // The appends are only collected here; the rewrite below is the first change after them.
  index->buildWhenRead();
  for (const std::string& key : randomKeys(500, 8, 11, 5)) {
    long recno = source.add(source.image({key}));
    ASSERT_EQ(index->recordWritten(recno, nullptr, source.records.back().data()), 0);
  }
  // A record rewritten: the file is written whole first, then changed.
  std::string old = source.records[41];
  source.records[41] = source.image({"AAAAAAAA"});
  // Record 42 is reported with both its old and its new image.
  ASSERT_EQ(index->recordWritten(42, old.data(), source.records[41].data()), 0);
  long recno = source.add(source.image({"ZZZ"}));
  ASSERT_EQ(index->recordWritten(recno, nullptr, source.records.back().data()), 0);
  // The walk must show record 42 under its new key and the appended "ZZZ" record in its place.
  EXPECT_EQ(walk(*index, index->tag(0)), expectedOrder(source, 1, 8, false, false));
  ASSERT_EQ(index->flush(), 0);
  EXPECT_EQ(checkFile(path(), source.recordCount()), std::vector<std::string>{});
}

TEST_F(CdxIndex, KeyChangesDeletionAndPackKeepTheOrder) {
  MemorySource source = MemorySource::text(10);
  int error = 0;
  auto index = Index::create(source, path(), {{"NAME", "NAME", "", false, false}}, error);
  ASSERT_TRUE(index);
  auto keys = randomKeys(4000, 10, 11, 5);
  for (const auto& k : keys) {
    source.add(source.image({k}));
    ASSERT_EQ(index->recordWritten(source.recordCount(), nullptr, source.records.back().data()), 0);
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 6000; ++i) {
    size_t at = rng() % source.records.size();
    std::string old = source.records[at];
    std::string changed = source.image({randomKeys(1, 10, static_cast<unsigned>(rng()), 5)[0]});
    // Every third change flips the deletion flag in byte 0 between '*' and blank and keeps the
    // key, so deleted records stay in the expected order too.
    if (i % 3 == 0) changed = old, changed[0] = changed[0] == '*' ? ' ' : '*';  // delete / recall
    source.records[at] = changed;
    ASSERT_EQ(index->recordWritten(long(at + 1), old.data(), changed.data()), 0);
  }
  EXPECT_EQ(walk(*index, index->tag(0)), expectedOrder(source, 1, 10, false, false));
  ASSERT_EQ(index->flush(), 0);
  // False relaxes the every-page-reachable check after in-place changes.
  EXPECT_EQ(checkFile(path(), source.recordCount(), false), std::vector<std::string>{});

  // Pack: records marked deleted leave, the rest are renumbered, then rebuild.
  std::vector<std::string> kept;
  // Dropping the '*' records renumbers the rest by position, so every record number the tag holds
  // is stale until the rebuild.
  for (auto& r : source.records)
    if (r[0] != '*') kept.push_back(r);
  source.records = kept;
  ASSERT_EQ(index->rebuild(), 0);
  EXPECT_EQ(walk(*index, index->tag(0)), expectedOrder(source, 1, 10, false, false));
  EXPECT_EQ(checkFile(path(), source.recordCount()), std::vector<std::string>{});
}

TEST_F(CdxIndex, EveryKeyMovingToTheFrontKeepsTheTreeWhole) {
  MemorySource source = MemorySource::text(12);
  int error = 0;
  auto index = Index::create(source, path(), {{"NAME", "NAME", "", false, false}}, error);
  auto keys = randomKeys(3000, 12, 5, 26);
  for (const auto& k : keys) {
    source.add(source.image({k}));
    ASSERT_EQ(index->recordWritten(source.recordCount(), nullptr, source.records.back().data()), 0);
  }
  // Every record's key becomes blank: all keys move to the front.
  for (size_t i = 0; i < source.records.size(); ++i) {
    std::string old = source.records[i];
    source.records[i] = source.image({""});
    ASSERT_EQ(index->recordWritten(long(i + 1), old.data(), source.records[i].data()), 0);
  }
  EXPECT_EQ(walk(*index, index->tag(0)), expectedOrder(source, 1, 12, false, false));
  ASSERT_EQ(index->flush(), 0);
  // The check runs with every-page-reachable off, as after the other in-place changes.
  EXPECT_EQ(checkFile(path(), source.recordCount(), false), std::vector<std::string>{});
}

TEST_F(CdxIndex, WalkingToAndFroAcrossLeavesNeverLooksLikeALoop) {
  // A browse screen pages up and down over the same leaf boundaries: many
  // more sibling moves than the file has pages, none of them a loop.
  MemorySource source = MemorySource::text(12);
  int error = 0;
  auto index = Index::create(source, path(), {{"NAME", "NAME", "", false, false}}, error);
  for (const auto& k : randomKeys(300, 12, 5, 26)) {
    source.add(source.image({k}));
    ASSERT_EQ(index->recordWritten(source.recordCount(), nullptr, source.records.back().data()), 0);
  }
  const std::vector<long> order = expectedOrder(source, 1, 12, false, false);
  engine::Tag* tag = index->tag(0);
  ASSERT_EQ(index->first(tag), order[0]);
  // Each round steps 100 records forward and 100 back over the same stretch; 200 rounds make 40000
  // steps, each of which must return the expected record.
  for (int round = 0; round < 200; ++round) {
    for (size_t i = 1; i <= 100; ++i) ASSERT_EQ(index->next(tag), order[i]) << round;
    // Counts i down from 99 to 0, so every round ends back on order[0].
    for (size_t i = 100; i-- > 0;) ASSERT_EQ(index->prev(tag), order[i]) << round;
  }
}

TEST_F(CdxIndex, UniqueTagKeepsTheFirstRecordOfEachKeyThroughChanges) {
  MemorySource source = MemorySource::text(4);
  int error = 0;
  auto index = Index::create(source, path(), {{"U", "NAME", "", true, false}}, error);
  for (const char* k : {"B", "A", "B", "A", "C"}) {
    source.add(source.image({k}));
    ASSERT_EQ(index->recordWritten(source.recordCount(), nullptr, source.records.back().data()), 0);
  }
  // Keys B, A, B, A, C in records 1 to 5: A is held by record 2, B by record 1 and C by record 5,
  // the first record of each key.
  EXPECT_EQ(walk(*index, index->tag(0)), (std::vector<long>{2, 1, 5}));
  // Record 1 leaves "B": record 3 now stands for it. Record 4 becomes "0".
  std::string old = source.records[0];
  source.records[0] = source.image({"D"});
  ASSERT_EQ(index->recordWritten(1, old.data(), source.records[0].data()), 0);
  // Record 1 now holds D, after C in key order, and record 3 is the first record left holding B.
  EXPECT_EQ(walk(*index, index->tag(0)), (std::vector<long>{2, 3, 5, 1}));
  old = source.records[1];
  source.records[1] = source.image({"C"});  // record 2 takes "C" from record 5
  ASSERT_EQ(index->recordWritten(2, old.data(), source.records[1].data()), 0);
  // Record 2 now holds C and is lower than record 5, so it takes C; record 4 is left to hold A.
  EXPECT_EQ(walk(*index, index->tag(0)), expectedOrder(source, 1, 4, true, false));
}

TEST_F(CdxIndex, SeekFindsTheFirstKeyAtOrAfterAPrefix) {
  MemorySource source = MemorySource::text(8);
  for (const char* k : {"MIX B", "BAY 2", "MIX A", "ZULU", "BAY 10", "MIX A"})
    source.add(source.image({k}));
  int error = 0;
  auto index = Index::create(
      source, path(), {{"UP", "NAME", "", false, false}, {"DOWN", "NAME", "", false, true}}, error);
  ASSERT_TRUE(index) << error;
  struct Case {
    int tag;
    const char* key;
    long recno;
    bool exact;
    long next;
  };
  // UP reads BAY 10 (5), BAY 2 (2), MIX A (3), MIX A (6), MIX B (1), ZULU (4), and DOWN is the
  // reverse. Seek returns the first key in walk order at or past the prefix, exact when the prefix
  // matches, and 0 past the end. So going up, "MIX C" gives ZULU and "ZZ" gives nothing, while
  // going down "N" gives MIX B and "A" gives nothing. "BAY 2   " matches the blank-padded key
  // exactly.
  const Case cases[] = {
      {0, "MIX", 3, true, 6}, {0, "MIX A", 3, true, 6}, {0, "MIX C", 4, false, 0},
      {0, "A", 5, false, 2},  {0, "ZZ", 0, false, 0},   {0, "BAY 2   ", 2, true, 3},
      {1, "MIX", 1, true, 6}, {1, "MIX A", 6, true, 3}, {1, "N", 1, false, 6},
      {1, "A", 0, false, 0},  {1, "ZZ", 4, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag ? "down " : "up ") + c.key);
    bool exact = false;
    engine::Tag* tag = index->tag(c.tag);
    EXPECT_EQ(index->seek(tag, c.key, exact), c.recno);
    EXPECT_EQ(exact, c.exact);
    // next continues from the found key and returns 0 at the end.
    if (c.recno) {
      EXPECT_EQ(index->next(tag), c.next);
    }
  }
  // Position on a record, then walk on from it both ways.
  engine::Tag* up = index->tag(0);
  // position finds record 3 from its record image and places the walk there.
  EXPECT_EQ(index->position(up, 3, source.records[2].data()), 3);
  EXPECT_EQ(index->next(up), 6);
  EXPECT_EQ(index->prev(up), 3);
  EXPECT_EQ(index->prev(up), 2);
}

TEST_F(CdxIndex, NumericDateAndCompoundKeys) {
  MemorySource source({{"NAME", 'C', 1, 6, 0},
                       {"CITY", 'C', 7, 5, 0},
                       {"AMOUNT", 'N', 12, 8, 2},
                       {"BORN", 'D', 20, 8, 0}});
  std::vector<std::vector<std::string>> rows = {
      {"smith", "Rome", "   12.50", "19991231"}, {"Adams", "oslo", "   -3.00", "20000101"},
      {"jones", "Bonn", "    0.00", "        "}, {"ADAMS", "Oslo", " 1000.00", "18991231"},
      {"baker", "Rome", "   -0.50", "20240229"}, {"Smith", "rome", "    2.00", "19700101"}};
  for (auto& r : rows) source.add(source.image(r));
  int error = 0;
  auto index = Index::create(source, path(),
                             {{"AMOUNT", "amount", "", false, false},
                              {"BORN", "BORN", "", false, false},
                              {"WHO", "UPPER(name)+UPPER(City)", "", false, false},
                              {"WHEN", "DTOS(born)+name", "", false, false}},
                             error);
  ASSERT_TRUE(index) << error;
  // Numeric order, not text order: -3.00, -0.50, 0.00, 2.00, 12.50, 1000.00.
  EXPECT_EQ(walk(*index, index->tag(0)), (std::vector<long>{2, 5, 3, 6, 1, 4}));
  // Record 3's blank date comes first, then 1899, 1970, 1999, 2000 and 2024.
  EXPECT_EQ(walk(*index, index->tag(1)), (std::vector<long>{3, 4, 6, 1, 2, 5}));
  // Upper-casing makes Adams/oslo and ADAMS/Oslo equal keys, kept in record order 2, 4, and does
  // the same for the Smith records 1 and 6.
  EXPECT_EQ(walk(*index, index->tag(2)), (std::vector<long>{2, 4, 5, 3, 1, 6}));
  // 6 name bytes plus 5 city bytes.
  EXPECT_EQ(index->tag(2)->keyLength(), 11u);
  // The dates are all distinct, so the name part never decides the order.
  EXPECT_EQ(walk(*index, index->tag(3)), (std::vector<long>{3, 4, 6, 1, 2, 5}));
  // A numeric key is 8 bytes, the length of numberKey's output.
  EXPECT_EQ(index->tag(0)->keyLength(), 8u);
  // The encodings themselves: 1 and -1 as FoxPro's machine order wants them.
  EXPECT_EQ(engine::numberKey(1.0), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
  EXPECT_EQ(engine::numberKey(-1.0), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  EXPECT_EQ(engine::julianDay("19700101"), 2440588);

  Checker checker(cdxtest::readBytes(path()), source.recordCount());
  // The numeric and date tags are checked with NUL as their pad byte.
  checker.pads = {{"AMOUNT", '\0'}, {"BORN", '\0'}};
  checker.run();
  EXPECT_EQ(checker.problems, std::vector<std::string>{});
}

TEST_F(CdxIndex, CreateRefusesWhatItCannotKeep) {
  MemorySource source({{"NAME", 'C', 1, 6, 0}, {"OK", 'L', 7, 1, 0}, {"N", 'N', 8, 4, 0}});
  struct Case {
    TagSpec entry;
    int error;
  };
  // kErrExpression is expected for an unknown field, a logical field, TRIM, a character field plus
  // a numeric one, and any FOR clause; an empty tag name gives kErrCreate.
  const Case cases[] = {
      {{"A", "NOSUCH", "", false, false}, engine::kErrExpression},
      {{"A", "OK", "", false, false}, engine::kErrExpression},
      {{"A", "TRIM(NAME)", "", false, false}, engine::kErrExpression},
      {{"A", "NAME+N", "", false, false}, engine::kErrExpression},
      {{"A", "NAME", "NAME = 'X'", false, false}, engine::kErrExpression},
      {{"", "NAME", "", false, false}, engine::kErrCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.expression);
    int error = 0;
    EXPECT_FALSE(Index::create(source, path(), {c.entry}, error));
    EXPECT_EQ(error, c.error);
  }
  int error = 0;
  // Names are upper-cased and cut to 10 characters before duplicates are checked.
  EXPECT_FALSE(Index::create(
      source, path(),
      {{"longtagname1", "NAME", "", false, false}, {"LONGTAGNAME2", "NAME", "", false, false}},
      error));
  EXPECT_EQ(error, engine::kErrCreate);  // both cut to LONGTAGNAM
  auto index = Index::create(source, path(), {{"longtagname1", "name", "", false, false}}, error);
  ASSERT_TRUE(index);
  // The name is stored cut and upper-cased, while the expression keeps its case.
  EXPECT_EQ(index->tag(0)->name(), "LONGTAGNAM");
  EXPECT_EQ(index->tag(0)->expression(), "name");
}

// The worked example of a file-list index: three records, one tag, every byte.
TEST_F(CdxIndex, ThreeKeysGiveTheFileFoxProWrites) {
  // A single 12-byte file-name field at offset 1, with three records.
  MemorySource source({{"FILENAME", 'C', 1, 12, 0}});
  for (const char* k : {"README.", "AUTOEXEC.BAT", "AUTORUN.INF"}) source.add(source.image({k}));
  int error = 0;
  auto index = Index::create(source, path(), {{"FileName", "FILENAME", "", false, false}}, error);
  ASSERT_TRUE(index);
  // The file is read straight after create, with no flush.
  std::string f = cdxtest::readBytes(path());
  ASSERT_EQ(f.size(), 3072u);
  // Every byte that put does not set must be zero.
  std::string expected(3072, '\0');
  auto put = [&](size_t at, const std::string& bytes) {
    expected.replace(at, bytes.size(), bytes);
  };
  using namespace std::string_literals;
  put(0x000, "\x00\x04\x00\x00"s);
  put(0x00C, "\x0A\x00\xE0\x01"s);
  put(0x1F8, "\x01\x00\x01\x00\x00\x00\x01\x00"s);
  put(0x400,
      "\x03\x00\x01\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xDD\x01\xFF\xFF\x00\x00\x0F\x0F\x10\x04\x04\x03"s);
  put(0x418, "\x00\x06\x20"s);
  put(0x5F8, "FILENAME");
  put(0x600, "\x00\x0A\x00\x00"s);
  put(0x60C, "\x0C\x00\x60\x01"s);
  put(0x7F6, "\x00\x00\x09\x00\x01\x00\x00\x00\x09\x00"s);
  put(0x800, "FILENAME");
  put(0xA00,
      "\x03\x00\x03\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xC5\x01\xFF\xFF\x00\x00\x0F\x0F\x10\x04\x04\x03"s);
  put(0xA18, "\x02\x00\x00\x03\x00\x14\x01\x00\x50"s);
  put(0xBE6, "README.RUN.INFAUTOEXEC.BAT");
  EXPECT_EQ(f, expected);
}

}  // namespace
