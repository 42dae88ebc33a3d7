// The wildcard parser: what a pattern matches, the literals it gives the
// search index and the start it gives a seek, from the one parse; each
// matching case checked against the reference matcher too.

#include "find/glob_pattern.h"

#include <gtest/gtest.h>

#include "find/reference_match.h"

namespace {

using find::GlobPattern;

struct MatchCase {
  const char* pattern;  // UTF-8, as typed
  bool ignoreCase;
  const char* text;  // code page 437
  bool matches;
};

TEST(GlobPattern, MatchesAsTheTableSays) {
  const MatchCase cases[] = {
      {"SETUP.EXE", true, "setup.exe", true},
      {"SETUP.EXE", false, "setup.exe", false},
      {"S?TUP.*", true, "SETUP.EXE", true},
      {"S?TUP.*", true, "STUP.EXE", false},
      {"*", true, "", true},
      {"?", true, "", false},
      {"*.TXT", true, "\\DOCS\\A.TXT", true},  // "*" takes "\" too
      {"A*B*C", true, "AxxBxxBxxC", true},
      {"A*B*C", true, "AxxBxxCxxB", false},
      // Negated sets ignoring case leave out both cases of what they name.
      {"S[!E]TUP25.MP3", true, "SETUP25.MP3", false},
      {"S[!E]TUP25.MP3", true, "Setup25.mp3", false},
      {"S[^E]TUP25.MP3", true, "SETUP25.MP3", false},
      {"S[!A-Z]TUP25.MP3", true, "SeTUP25.MP3", false},
      {"S[!A-Z]TUP25.MP3", true, "S1TUP25.MP3", true},
      {"S[!E]TUP25.MP3", true, "SXTUP25.MP3", true},
      {"S[!E]TUP25.MP3", false, "SeTUP25.MP3", true},
      {"S[!e]TUP", false, "SETUP", true},
      {"[a-c]", true, "B", true},
      {"[a-c]", false, "B", false},
      {"[é]", true, "\x90", true},  // É
      {"[!é]", true, "\x90", false},
      // "]" first in a set is one of it; an unclosed "[" is itself.
      {"[]]", true, "]", true},
      {"[!]]", true, "]", false},
      {"[]-a]", true, "^", true},
      {"A[", true, "A[", true},
      {"[!", true, "[!", true},
      {"[a-]", true, "-", true},
      // Letters typed in the case code page 437 lacks; characters it lacks
      // altogether stand for the stored "?", never a wildcard.
      {"NAÏVE*", true, "na\x8Bve.txt", true},
      {"NAÏVE*", false, "na\x8Bve.txt", false},
      {"日本.txt", true, "??.TXT", true},
      {"日本.txt", true, "ab.TXT", false},
      {"A♦,PH", true, "a\x04,ph", true},  // a control byte by its glyph
      {"A\x04,PH", true, "a\x04,ph", true},
      {"Σ", true, "\xE5", false},  // σ: code page 437 has both, not as a case pair
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " over " + c.text + (c.ignoreCase ? "" : " (case)"));
    EXPECT_EQ(GlobPattern::parse(c.pattern, c.ignoreCase).matches(c.text), c.matches);
    reference::Search search{reference::Kind::Glob, c.pattern, c.ignoreCase};
    EXPECT_EQ(reference::matches(search, c.text, ""), c.matches) << "the reference";
  }
}

TEST(GlobPattern, OverThePathASlashIsABackslash) {
  GlobPattern glob = GlobPattern::parse("/docs/*.txt", true, true);
  EXPECT_TRUE(glob.matches("\\DOCS\\A.TXT"));
  EXPECT_FALSE(GlobPattern::parse("/docs/*.txt", true, false).matches("\\DOCS\\A.TXT"));
}

TEST(GlobPattern, ContainingTakesWildcardsAsText) {
  struct Case {
    const char* text;
    const char* name;
    bool matches;
  } cases[] = {
      {"a?b", "XA?BX", true}, {"a?b", "XAxBX", false},      {"[x]", "A[X]", true},
      {"[x]", "AX", false},   {"*", "A*B", true},           {"*", "AB", false},
      {"", "AB", true},       {"é.D", "caf\x82.doc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.name);
    EXPECT_EQ(GlobPattern::containing(c.text, true).matches(c.name), c.matches);
    reference::Search search{reference::Kind::Contains, c.text, true};
    EXPECT_EQ(reference::matches(search, c.name, ""), c.matches) << "the reference";
  }
}

TEST(GlobPattern, LiteralsAreTheRunsEveryMatchHoldsFoldedForTheIndex) {
  struct Case {
    const char* pattern;
    bool ignoreCase;
    std::vector<std::string> literals;
    const char* start;
  } cases[] = {
      {"setup*.exe", true, {"SETUP", ".EXE"}, "SETUP"},  // either case seeks both
      {"setup*.exe", false, {"SETUP", ".EXE"}, "setup"},
      {"S?TUP", true, {"S", "TUP"}, "S"},
      {"S[E]TUP", true, {"SETUP"}, "SETUP"},
      {"S[Ee]TUP", false, {"SETUP"}, "S"},  // one fold, but two bytes to seek
      {"S[eé]TUP", true, {"SETUP"}, "S"},   // é folds to E for the index
      {"S[!E]TUP", true, {"S", "TUP"}, "S"},
      {"S[a-c]TUP", true, {"S", "TUP"}, "S"},
      {"café*", true, {"CAFE"}, "CAF\x82"},
      {"A♦,PH", true, {"A\x04,PH"}, "A\x04,PH"},
      {"*", true, {}, ""},
      {"AAA *", true, {"AAA "}, "AAA "},
      {"[", true, {"["}, "["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    GlobPattern glob = GlobPattern::parse(c.pattern, c.ignoreCase);
    EXPECT_EQ(glob.literals(), c.literals);
    EXPECT_EQ(glob.start(), c.start);
  }
}

}  // namespace
