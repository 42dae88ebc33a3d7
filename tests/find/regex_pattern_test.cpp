// Regular expressions: matched over the name as the display shows it, and
// narrowed by the trigrams RE2's own parse says every match holds.

#include "find/regex_pattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>

#include "platform/cp437.h"
#include "search/trigrams.h"

namespace {

using find::RegexPattern;

RegexPattern compiled(const std::string& pattern, bool ignoreCase) {
  RegexPattern regex;
  std::string error;
  EXPECT_TRUE(RegexPattern::compile(pattern, ignoreCase, regex, error)) << pattern << ": " << error;
  return regex;
}

bool holdsAll(const std::vector<search::Trigram>& text,
              const std::vector<search::Trigram>& needed) {
  return std::includes(text.begin(), text.end(), needed.begin(), needed.end());
}

TEST(RegexPattern, LiteralsComeFromTheParseNotTheText) {
  struct Case {
    const char* pattern;
    bool ignoreCase;
    std::vector<std::string> literals;  // folded for the index
  } cases[] = {
      {"\\x53ETUP", true, {"SETUP"}},
      {"\\123ETUP", true, {"SETUP"}},
      {"\\x{53}ETUP", false, {"SETUP"}},
      {"\\QA.B*\\E", true, {"A.B*"}},
      {"SET[U]P", false, {"SETUP"}},
      {"[ST]ETUP", true, {"ETUP"}},  // either way holds ETUP
      {"SETUP|INSTALL", true, {}},   // no trigram both share
      {"(SETUP|SETUX)\\.EXE", true, {"SETU", ".EXE"}},
      {"(?i)setup", false, {"SETUP"}},
      {"(?i:set)up", false, {"SETUP"}},
      {"^SETUP$", true, {"SETUP"}},
      {"SET(UP)?", true, {"SET"}},  // optional: not needed
      {"SETUP{0}", true, {"SETU"}},
      {"SETU?P", true, {"SET"}},
      {"S.TUP", true, {"TUP"}},
      {"SET\\d+UP", true, {"SET"}},
      {"[a-z]+SETUP", true, {"SETUP"}},
      {"(SETUP)*", true, {}},
      {".*", true, {}},
      {"café", true, {"CAFE"}},       // é and É both fold to E
      {"A♦,PH", true, {"A\x04,PH"}},  // the glyph is the byte's
      {"A\\x{2666},PH", false, {"A\x04,PH"}},
      {"ΣΣΣ", true, {}},                // Σ and σ fold apart for the index
      {"(?i)ſetup", false, {"SETUP"}},  // ſ matches S and s: RE2 lowers it to s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + (c.ignoreCase ? "" : " (case)"));
    RegexPattern regex = compiled(c.pattern, c.ignoreCase);
    EXPECT_EQ(search::trigramsOf(regex.literals()), search::trigramsOf(c.literals));
  }
}

TEST(RegexPattern, MatchesTheNameAsShown) {
  struct Case {
    const char* pattern;
    const char* name;  // code page 437
    bool matches;
  } cases[] = {
      {"A♦,PH", "A\x04,PH.TXT", true},   {"a\\x{2666},ph", "A\x04,PH.TXT", true},
      {"A\\x04", "A\x04,PH.TXT", false},  // a control byte is seen as its glyph
      {"^.\\.TXT$", "\x82.TXT", true},    // one character, one byte
      {"^CAFÉ", "caf\x82.doc", true},    {"\\x53ETUP", "setup.exe", true},
      {"\\123ETUP", "SXTUP.EXE", false}, {"(?-i)SETUP", "setup.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(compiled(c.pattern, true).matches(c.name), c.matches);
  }
}

TEST(RegexPattern, AnExpressionThatDoesNotCompileSaysWhy) {
  RegexPattern regex;
  std::string error;
  EXPECT_FALSE(RegexPattern::compile("SET(UP", true, regex, error));
  EXPECT_NE(error.find("missing )"), std::string::npos) << error;
  EXPECT_FALSE(RegexPattern::compile("(a)\\1", true, regex, error));
}

// Every byte against every byte, in either case rule: a name that matches
// holds the trigrams its literals need. This is where a case folding of
// RE2's that the index's folding does not follow would show.
TEST(RegexPattern, EveryCharacterMatchHoldsItsTrigrams) {
  for (bool ignoreCase : {true, false}) {
    for (int wanted = 0; wanted < 256; ++wanted) {
      std::string glyph;
      platform::appendUtf8(glyph, platform::cp437Glyph(static_cast<unsigned char>(wanted)));
      std::string three = RE2::QuoteMeta(glyph + glyph + glyph);
      RegexPattern regex = compiled(three, ignoreCase);
      std::vector<search::Trigram> needed = search::trigramsOf(regex.literals());
      int matched = 0;
      for (int byte = 0; byte < 256; ++byte) {
        std::string name(3, static_cast<char>(byte));
        if (!regex.matches(name)) continue;
        ++matched;
        EXPECT_TRUE(holdsAll(search::trigramsOf({search::foldForIndex(name)}), needed))
            << "byte " << wanted << " matched by byte " << byte;
      }
      EXPECT_GE(matched, 1) << "byte " << wanted;
    }
  }
}

}  // namespace
