#include "platform/case_fold.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

#include "platform/cp437.h"

namespace {

std::string utf8(char32_t codePoint) {
  std::string text;
  platform::appendUtf8(text, codePoint);
  return text;
}

struct FoldCase {
  const char* text;
  const char* folded;
};

TEST(CaseFold, FoldsEachCodePointByTheSimpleRule) {
  const FoldCase cases[] = {
      {"README.TXT", "readme.txt"},
      {"\xC3\x84rger.MP3", "\xC3\xA4rger.mp3"},                  // Ä
      {"\xCE\xA3\xCE\x91\xCF\x82", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑς: both sigmas fold to σ
      {"\xE2\x84\xAA", "k"},                                     // the Kelvin sign
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s: ß
      {"stra\xC3\x9F"
       "e",
       "stra\xC3\x9F"
       "e"},                                     // ß stays: "ss" is two
      {"\xC4\xB0", "\xC4\xB0"},                  // İ folds only in Turkish rules
      {"\xD0\x94\xD0\xB0", "\xD0\xB4\xD0\xB0"},  // Да
      {"\xEA\xAD\xB0", "\xE1\x8E\xA0"},          // Cherokee folds to capitals
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, four bytes
      {"\xE6\x97\xA5\xE6\x9C\xAC.TXT", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"\xFF"
       "AB\xC3",
       "\xFF"
       "ab\xC3"},  // not UTF-8: the bytes kept, letters folded
      {"", ""},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::foldedUtf8(c.text), c.folded);
  }
}

// Every search kind ignores case by this one rule, RE2's (?i) among them:
// each code point with a fold and its fold match each other there too.
TEST(CaseFold, AgreesWithRe2IgnoringCase) {
  RE2::Options options;
  options.set_case_sensitive(false);
  int folds = 0;
  for (char32_t c = 0; c < 0x20000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char32_t folded = platform::foldCase(c);
    if (folded == c) continue;
    ++folds;
    EXPECT_EQ(platform::foldCase(folded), folded) << "a fold folds again: U+" << std::hex << +c;
    RE2 pattern(RE2::QuoteMeta(utf8(c)), options);
    ASSERT_TRUE(pattern.ok());
    EXPECT_TRUE(RE2::FullMatch(utf8(folded), pattern)) << "U+" << std::hex << +c;
  }
  EXPECT_GT(folds, 1400) << "the table is not the whole of Unicode's";
}

}  // namespace
