// A block's entries written in columns and read back: every value as it
// went in, the suite's columns made by the writer's rule where the block
// does not store them, and damage refused.

#include "search/block_entries.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "search/entry_columns.h"
#include "search/file_format.h"

namespace {

struct Values {
  std::uint32_t number;
  bool folder;
  std::string name, path, size, date;
  std::string wholeName, wholePath;
  bool wholeNameKnown, wholePathKnown;
  std::optional<std::uint64_t> bytes;
  std::optional<std::int64_t> modified;
  std::uint32_t folderRecord;
  bool operator==(const Values&) const = default;
};

search::Record recordOf(const Values& v) {
  search::Record r;
  r.number = v.number;
  r.folder = v.folder;
  r.name = v.name;
  r.path = v.path;
  r.size = v.size;
  r.date = v.date;
  r.nameWidth = 12;
  r.pathWidth = 45;
  r.wholeName = v.wholeName;
  r.wholePath = v.wholePath;
  r.wholeNameKnown = v.wholeNameKnown;
  r.wholePathKnown = v.wholePathKnown;
  r.bytes = v.bytes;
  r.modified = v.modified;
  r.folderRecord = v.folderRecord;
  return r;
}

Values valuesOf(const search::Record& r) {
  return {r.number,
          r.folder,
          std::string(r.name),
          std::string(r.path),
          std::string(r.size),
          std::string(r.date),
          std::string(r.wholeName),
          std::string(r.wholePath),
          r.wholeNameKnown,
          r.wholePathKnown,
          r.bytes,
          r.modified,
          r.folderRecord};
}

const std::int64_t kNoon2000 = 946728000;  // 2000-01-01 12:00 UTC

// Folders, files whose columns the rule gives and files whose columns it
// does not (an older list's cut values, a column another program wrote),
// dates a day either side of MTIME's, none, and before 1970.
const std::vector<Values> kEntries = {
    {2, true, "", "", "", "", "Музыка", "/", true, true, 1020, 1500000000, 1},
    {7, true, "", "", "", "", "deep", "/Музыка/", true, true, std::nullopt, std::nullopt, 2},
    {1, false, "README.", "\\", "      10", "20000101", "README", "/", true, true, 10, kNoon2000,
     1},
    {2, false, "???.txt", "\\", "       4", "20000102", "日本語.txt", "/", true, true, 4, kNoon2000,
     1},
    {3, false, "a_b.txt", "\\", "********", "19991231", "a:b.txt", "/", true, true, 5ULL << 30,
     kNoon2000, 1},
    {5, false, "bad\xFF.txt", "\\", "       7", "20000101", "bad\xEF\xBF\xBD.txt", "/", true, true,
     7, kNoon2000, 1},
    {6, false, "OLD.TXT", "\\", "      12", "19500101", "OLD.TXT", "/", true, true, 12, -631108800,
     1},
    {9, false, "FAR.TXT", "\\", "      13", "20000101", "FAR.TXT", "/", true, true, 13,
     std::nullopt, 1},
    {10, false, "LONGNAMEOFAF", "\\A\\B\\", "       1", "19950512", "LONGNAMEOFAF", "/A/B/", false,
     false, 1, std::nullopt, 0},
    {11, false, "STAR.TXT", "\\A\\B\\", "********", "        ", "STAR.TXT", "/A/B/", false, false,
     std::nullopt, std::nullopt, 0},
    {12, false, "X.TXT", "\\A\\B\\", "       1", "20000101", "X.TXT", "/A/B/", true, true, 1,
     kNoon2000, 4},  // the same path in another folder
};

std::string encoded(const std::vector<Values>& entries) {
  search::BlockEncoder encoder;
  for (const Values& v : entries) encoder.add(recordOf(v));
  std::string raw;
  encoder.finish(raw);
  return raw;
}

std::vector<Values> decoded(const std::string& raw, std::uint64_t count,
                            std::uint32_t lastFile = 0) {
  std::vector<Values> out;
  search::ByteReader in(raw, "a block");
  search::BlockDecoder decoder(in, count);
  decoder.each(12, 45, lastFile, [&](const search::Record& r) { out.push_back(valuesOf(r)); });
  return out;
}

TEST(BlockEntries, ComeBackAsTheyWentIn) {
  std::string raw = encoded(kEntries);
  EXPECT_EQ(decoded(raw, kEntries.size()), kEntries);
  // A second block after it: its first file must come after the last.
  EXPECT_THROW(decoded(raw, kEntries.size(), 1), search::Damaged);
}

// The light readings give what the whole one does: the files of a known
// size with their numbers, sizes and whole names; and only the files asked
// for (with every folder), their values whole.
TEST(BlockEntries, LightReadingsAgreeWithTheWholeOne) {
  const std::string raw = encoded(kEntries);
  using File = std::tuple<std::uint32_t, std::uint64_t, std::string>;
  std::vector<File> want, got;
  for (const Values& v : kEntries)
    if (!v.folder && v.bytes) want.emplace_back(v.number, *v.bytes, v.wholeName);
  {
    search::ByteReader in(raw, "a block");
    search::BlockDecoder decoder(in, kEntries.size());
    std::uint32_t lastFile = 0;
    decoder.eachFile(lastFile,
                     [&](std::uint32_t number, std::uint64_t bytes, std::string_view name) {
                       got.emplace_back(number, bytes, std::string(name));
                     });
    EXPECT_EQ(lastFile, 12u);
  }
  EXPECT_EQ(got, want);

  std::vector<Values> some;
  for (const Values& v : kEntries)
    if (v.folder || v.number % 2 == 0) some.push_back(v);
  std::vector<Values> read;
  search::ByteReader in(raw, "a block");
  search::BlockDecoder decoder(in, kEntries.size());
  std::uint32_t lastFile = 0;
  decoder.each(
      12, 45, lastFile, [&](const search::Record& r) { read.push_back(valuesOf(r)); },
      [](const search::Record& r) { return r.folder || r.number % 2 == 0; });
  EXPECT_EQ(read, some);
  // Damage is refused by the light reading as by the whole one.
  for (size_t at = 0; at < raw.size(); ++at) {
    search::ByteReader cut(std::string_view(raw).substr(0, at), "a block");
    try {
      search::BlockDecoder partial(cut, kEntries.size());
      std::uint32_t last = 0;
      partial.eachFile(last, [](std::uint32_t, std::uint64_t, std::string_view) {});
      ADD_FAILURE() << "a block cut at " << at << " was read";
    } catch (const search::Damaged&) {
    }
  }
}

// Every byte changed and every cut of a block is read as another block or
// refused as damaged: never out of bounds, never a hang.
TEST(BlockEntries, DamageIsRefused) {
  const std::string raw = encoded(kEntries);
  std::mt19937 random(7);
  for (size_t at = 0; at < raw.size(); ++at) {
    for (int round = 0; round < 4; ++round) {
      std::string bad = raw;
      bad[at] = static_cast<char>(random());
      try {
        decoded(bad, kEntries.size());
      } catch (const search::Damaged&) {
      }
    }
    try {
      decoded(raw.substr(0, at), kEntries.size());
      ADD_FAILURE() << "a block cut at " << at << " was read";
    } catch (const search::Damaged&) {
    }
  }
  EXPECT_THROW(decoded(raw, kEntries.size() + 1), search::Damaged);
}

TEST(EntryColumns, DateFromTheTimeAndADayEitherSide) {
  struct Case {
    const char* date;
    std::int64_t modified;
    std::optional<int> offset;
  };
  const Case cases[] = {
      {"20000101", kNoon2000, 0},
      {"20000102", kNoon2000, 1},
      {"19991231", kNoon2000, -1},
      {"20000103", kNoon2000, std::nullopt},
      {"19500101", -631108800, 0},
      {"19700101", -1, 1},
      {"20230231", 1677600000, std::nullopt},  // no 31 February
      {"        ", kNoon2000, std::nullopt},
      {"2000011", kNoon2000, std::nullopt},
      {"00000101", -62167219200, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(search::dateOffset(c.date, c.modified), c.offset);
    if (c.offset) {
      std::string date;
      search::suiteDate(date, c.modified, *c.offset);
      EXPECT_EQ(date, c.date);
    }
  }
}

}  // namespace
