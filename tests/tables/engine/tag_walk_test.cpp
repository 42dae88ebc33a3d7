// Walking a table in tag order when the records and the index disagree (a
// record's key bytes changed behind the index, a damaged entry): every walk
// ends, and goes over each entry once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_support.h"

namespace enginetest {
namespace {

using Patch = std::vector<std::pair<size_t, char>>;

struct Damage {
  const char* name;
  Patch dbf;
  Patch cdx;
};

// Found by the index walk fuzzer, on the rooms fixture (42 records, five tags).
const Damage kDamages[] = {
    // Record 5's ROOMNAME bytes shifted: its key no longer matches its entries.
    {"RecordKeyChanged", {{189, 'i'}, {190, 'M'}, {192, ' '}, {193, ' '}, {194, 'a'}}, {}},
    // Record 12's key bytes changed, and a key byte of the ROOMNAME tag.
    {"RecordAndEntryChanged",
     {{16, '\xFF'},
      {17, '\xFF'},
      {18, '\xFF'},
      {19, '\xFF'},
      {20, '\xFF'},
      {21, '\xFF'},
      {22, '\xFF'},
      {23, '\x02'},
      {457, 'A'},
      {459, ' '},
      {462, 'x'}},
     {{4632, '3'}, {9292, '\xA3'}}},
};

void apply(std::string& bytes, const Patch& patch) {
  for (auto [at, value] : patch) bytes[at] = value;
}

struct Walks {
  std::vector<long> forward, backward;
};

// Each tag walked from top with skip(1) and from bottom with skip(-1); a walk
// longer than the table is cut off and marked with -1.
std::vector<Walks> walkEveryTag(engine::Table* t) {
  std::vector<Walks> out;
  const long limit = t->recCount() + 1;
  for (int i = 0; i < t->tagCount(); ++i) {
    Walks w;
    EXPECT_OK(t->selectTag(t->tag(i))) << t->tag(i)->name();
    for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1))
      if (w.forward.push_back(t->recNo()), long(w.forward.size()) > limit) {
        w.forward.push_back(-1);
        break;
      }
    for (engine::Status s = t->bottom(); s.ok() && !t->bof(); s = t->skip(-1))
      if (w.backward.push_back(t->recNo()), long(w.backward.size()) > limit) {
        w.backward.push_back(-1);
        break;
      }
    out.push_back(std::move(w));
  }
  return out;
}

class TagWalk : public ScratchDir, public ::testing::WithParamInterface<Damage> {};

TEST_P(TagWalk, EndsAndFollowsTheEntries) {
  SKIP_WITHOUT_FIXTURES();
  copyFixture("rooms.dbf", "T.DBF");
  copyFixture("rooms.cdx", "T.CDX");
  auto t = openTable("T.DBF");
  ASSERT_NE(t, nullptr);
  const std::vector<Walks> intact = walkEveryTag(t.get());
  ASSERT_OK(t->close());
  ASSERT_EQ(intact.size(), 5u);

  std::string dbf = readFile("T.DBF"), cdx = readFile("T.CDX");
  apply(dbf, GetParam().dbf);
  apply(cdx, GetParam().cdx);
  writeFile("T.DBF", dbf);
  writeFile("T.CDX", cdx);
  t = openTable("T.DBF");
  ASSERT_NE(t, nullptr);
  const std::vector<Walks> damaged = walkEveryTag(t.get());
  ASSERT_EQ(damaged.size(), intact.size());
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(t->tag(int(i))->name());
    // The walk goes by the entries, whatever the records now hold.
    EXPECT_EQ(damaged[i].forward, intact[i].forward);
    std::vector<long> back(damaged[i].backward.rbegin(), damaged[i].backward.rend());
    EXPECT_EQ(back, intact[i].forward);
  }
  EXPECT_OK(t->close());
}

INSTANTIATE_TEST_SUITE_P(Rooms, TagWalk, ::testing::ValuesIn(kDamages),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScratchDir, TagsWithForClausesAreWalkedFromAnyRecord) {
  SKIP_WITHOUT_FIXTURES();
  copyFixture("rooms.dbf", "T.DBF");
  copyFixture("rooms.cdx", "T.CDX");
  auto t = openTable("T.DBF");
  ASSERT_NE(t, nullptr);
  // FILM holds 36 37 29 30 31 32 (roomname order); record 30 is in it,
  // record 1 is not and stands where its key would.
  ASSERT_OK(t->selectTag(t->tag("FILM")));
  ASSERT_OK(t->go(30));
  ASSERT_OK(t->skip(1));
  EXPECT_EQ(t->recNo(), 31);
  ASSERT_OK(t->skip(-2));
  EXPECT_EQ(t->recNo(), 29);
  ASSERT_OK(t->go(1));
  ASSERT_OK(t->skip(1));
  EXPECT_EQ(t->recNo(), 36);
  EXPECT_OK(t->close());
}

}  // namespace
}  // namespace enginetest
