// The filters' texts as fd and find users type them, and what they keep.

#include "find/filters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using find::Filters;

// A leading "+" gives a lower bound, "-" an upper one, and no sign gives both. Plain suffixes
// count in thousands and "i" suffixes in powers of 1024 in either case, so "+5Gi" is 5 × 2^30 =
// 5368709120 and "-2ti" is 2 × 2^40.
TEST(Filters, Sizes) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::uint64_t> min, max;
  } cases[] = {
      {"+100M", true, 100000000, std::nullopt},
      {"-1k", true, std::nullopt, 1000},
      {"4096", true, 4096, 4096},
      {"+5Gi", true, 5368709120ULL, std::nullopt},
      {"-2ti", true, std::nullopt, 2ULL << 40},
      {"+1B", true, 1, std::nullopt},
      {"12kb", false, {}, {}},
      {"+", false, {}, {}},
      {"k", false, {}, {}},
      {"+1.5M", false, {}, {}},
      {"99999999999999999999", false, {}, {}},
      {"+20000000Ti", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Filters filters;
    std::string why;
    // why is printed only when this expectation fails, to show the parser's reason.
    EXPECT_EQ(find::parseSize(c.text, filters, why), c.ok) << why;
    if (!c.ok) {
      // Every rejected text must leave a reason in why.
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(filters.minBytes, c.min);
    EXPECT_EQ(filters.maxBytes, c.max);
  }
  // Two bounds narrow each other.
  Filters both;
  std::string why;
  // Both calls write to the same Filters, giving a minimum of 1000 and a maximum of 1000000. So
  // 5000 passes, 999 and 1000001 fall outside, and an unknown size fails.
  ASSERT_TRUE(find::parseSize("+1k", both, why) && find::parseSize("-1M", both, why));
  EXPECT_TRUE(both.passes(false, "a", 5000, std::nullopt));
  EXPECT_FALSE(both.passes(false, "a", 999, std::nullopt));
  EXPECT_FALSE(both.passes(false, "a", 1000001, std::nullopt));
  EXPECT_FALSE(both.passes(false, "a", std::nullopt, std::nullopt));
}

TEST(Filters, MomentsAreDatesInLocalTimeOrDurationsBeforeNow) {
  // Dates are read in local time, so TZ is pinned to UTC to fix the expected epoch seconds. now is
  // a fixed instant so that durations give exact moments.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::int64_t now = 1700000000;
  struct Case {
    const char* text;
    bool ok;
    std::int64_t moment;
  } cases[] = {
      {"2024-01-31", true, 1706659200},
      {"2024-01-31 10:00:00", true, 1706695200},
      {"2024-01-31T10:00", true, 1706695200},
      {"10d", true, now - 864000},
      {"2weeks", true, now - 14 * 86400},
      {"3h", true, now - 3 * 3600},
      {"1h 30min", true, now - 5400},
      {"1M", true, now - 2630016},  // months, not minutes
      {"2024-02-30", false, 0},
      {"2024-1-31", false, 0},
      {"2024-01-31 25:00", false, 0},
      {"yesterday", false, 0},
      {"10", false, 0},
      {"10 parsecs", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::int64_t moment = 0;
    std::string why;
    // Durations count back from now: "10d" gives 1700000000 − 10 × 86400 = 1699136000.
    EXPECT_EQ(find::parseMoment(c.text, now, moment, why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(moment, c.moment);
    }
  }
}

TEST(Filters, TypesExtensionsAndWhatTheyKeep) {
  Filters filters;
  EXPECT_TRUE(find::parseType("d", filters.type));
  EXPECT_TRUE(find::parseType("File", filters.type));
  // Only the type words parseType knows are taken; "l" is refused.
  EXPECT_FALSE(find::parseType("l", filters.type));
  std::string extension;
  ASSERT_TRUE(find::parseExtension(".FLAC", extension));
  EXPECT_EQ(extension, "flac");
  EXPECT_FALSE(find::parseExtension(".", extension));
  filters.type = Filters::Type::Any;
  filters.extensions = {"flac", "tar.gz"};
  EXPECT_TRUE(filters.passes(false, "x.flac", {}, {}));
  EXPECT_TRUE(filters.passes(false, "a.tar.gz", {}, {}));
  EXPECT_FALSE(filters.passes(false, ".flac", {}, {}));  // a dot-file, no extension
  EXPECT_FALSE(filters.passes(false, "xflac", {}, {}));
  // Sizes keep folders only when folders are asked for.
  Filters big;
  big.minBytes = 10;
  // With the default type, a folder fails a size bound even when its size is in range. Asking for
  // folders keeps it and then drops files.
  EXPECT_FALSE(big.passes(true, "dir", 100, {}));
  big.type = Filters::Type::Folders;
  EXPECT_TRUE(big.passes(true, "dir", 100, {}));
  EXPECT_FALSE(big.passes(false, "file", 100, {}));
  // Times: unknown never passes.
  Filters recent;
  recent.notBefore = 1000;
  // notBefore is inclusive: a moment equal to it passes.
  EXPECT_TRUE(recent.passes(false, "a", {}, 1000));
  EXPECT_FALSE(recent.passes(false, "a", {}, 999));
  EXPECT_FALSE(recent.passes(false, "a", {}, std::nullopt));
}

}  // namespace
