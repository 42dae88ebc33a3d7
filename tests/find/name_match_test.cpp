// What a query finds: the name rules by a table, then every kind of query
// against the reference matcher over generated names and patterns, each
// match holding the trigrams its query narrows by.

#include "find/name_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "find/reference_match.h"
#include "search/trigrams.h"

namespace {

using find::Query;

struct NameCase {
  const char* typed;  // UTF-8, as given to cdindex-find NAME
  bool ignoreCase;
  const char* stored;  // FILENAME, code page 437, without its padding
  bool matches;
};

// Names and prefixes as the batch check stores names: a "." added to a
// name without one, cut to 12 characters, "\" and the like made "_".
TEST(NameRules, ExactPrefixTheBlankAtTheEndAndCutNames) {
  const NameCase cases[] = {
      {"readme.txt", true, "README.TXT", true},
      {"readme.txt", false, "README.TXT", false},
      {"README", true, "README.", true},
      {"README", true, "README.TXT", false},
      {"README*", true, "README.TXT", true},
      {"READ*", true, "REA", false},
      // A blank before the "*" is a character of the name: FILENAME's
      // blanks at the end are its padding.
      {"AAA *", true, "AAA B.TXT", true},
      {"AAA *", true, "AAA", false},
      {"AAA *", true, "AAA.", false},
      {"AAA*", true, "AAA", true},
      // A prefix as wide as the field meets the field as it stands: a name
      // cut there after a blank may have gone on.
      {"ABCDEFGHIJK *", true, "ABCDEFGHIJK", true},
      {"ABCDEFGHIJK B*", true, "ABCDEFGHIJK", true},
      {"ABCDEFGHIJK B*", true, "ABCDEFGHIJK.", false},
      {"ABCDEFGHIJKLMNOP*", true, "ABCDEFGHIJKL", true},
      {"ABCDEFGHIJKLMNOP.TXT", true, "ABCDEFGHIJKL", true},
      {"abc defghij k.txt", true, "abc defghij", true},
      {"abc defghij   ", true, "abc defghij", true},
      // Converted as stored.
      {"back\\slash.txt", true, "back_slash.t", true},
      {"back/slash.t*", true, "back_slash.t", true},
      {"NAÏVE.TXT", true, "na\x8Bve.txt", true},
      {"NAÏVE.TXT", false, "na\x8Bve.txt", false},
      {"日本.txt", true, "??.txt", true},  // "?" stored for what 437 lacks
      {"日本.txt", true, "ab.txt", false},
      {"a☺b.txt", true,
       "a\x01"
       "b.txt",
       true},
      // Typed wildcards make a pattern.
      {"S?TUP.EXE", true, "SETUP.EXE", true},
      {"*.EXE", true, "SETUP.EXE", true},
      {"*", true, "ANY.THING", true},
      {"", true, "ANY.THING", true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(std::string("'") + c.typed + "' over '" + c.stored + "'" +
                 (c.ignoreCase ? "" : " (case)"));
    EXPECT_EQ(Query::forName(c.typed, c.ignoreCase).matchesStored(c.stored, "\\"), c.matches);
    reference::Search search{reference::Kind::Name, c.typed, c.ignoreCase};
    EXPECT_EQ(reference::matches(search, c.stored, "\\"), c.matches) << "the reference";
  }
}

TEST(NameRules, LiteralsAndSeekPrefix) {
  struct Case {
    const char* typed;
    std::vector<std::string> literals;
    const char* seek;
  } cases[] = {
      {"readme.txt", {"README.TXT"}, "readme.txt"},
      {"AAA *", {"AAA"}, "AAA "},  // the blank may be padding (a cut name)
      {"ABCDEFGHIJKLMNOP*", {"ABCDEFGHIJKL"}, "ABCDEFGHIJKL"},
      {"SET?P*", {"SET", "P"}, "SET"},
      {"*", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Query query = Query::forName(c.typed, true);
    EXPECT_EQ(query.storedLiterals(), c.literals);
    EXPECT_EQ(query.seekPrefix(), c.seek);
  }
  EXPECT_EQ(Query::forGlob("\\DOCS\\*", true, true).seekPrefix(), "");  // over the path
  std::string error;
  Query regex;
  ASSERT_TRUE(Query::forRegex("^SETUP", true, false, regex, error));
  EXPECT_EQ(regex.seekPrefix(), "");
}

// Everything that narrows rests on this: the index folds both cases of a
// letter to one byte, so a literal folded once stands for either case.
TEST(NameRules, TheIndexFoldsCoarserThanTheCaseRule) {
  for (int c = 0; c < 256; ++c) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_EQ(search::foldForIndex(byte), search::foldForIndex(find::otherCase(byte))) << c;
    EXPECT_EQ(find::foldCase(find::otherCase(byte)), find::foldCase(byte)) << c;
  }
}

// ---------------------------------------------------------------- generated

// A few characters that meet every rule: both cases, an accented pair,
// letters that fold together only for the index (é, E), a Greek pair that
// is no case pair of code page 437, a control byte, a blank, a dot and the
// pattern characters themselves.
const char* const kNameBytes[] = {"A",    "a",    "E",    "e", "\x82", "\x90", "S", "T",
                                  "\xE4", "\xE5", "\x04", " ", ".",    "?",    "[", "1"};
// The same as typed (UTF-8), and the wildcards.
const char* const kTypedChars[] = {"A", "a", "E", "e", "é", "É", "S", "T",
                                   "Σ", "σ", "♦", " ", ".", "1", "Ï", "日"};
const char* const kGlobPieces[] = {"*",    "?",    "[!E]", "[^e]",  "[A-Z]", "[!A-Z]",
                                   "[eé]", "[]A]", "[",    "[E-S]", "/"};
const char* const kRegexPieces[] = {"\\x53", "\\123", "\\x{2666}", "\\QA.\\E", "[Ee]", "[^E]",
                                    ".",     "(?i)",  "(?-i)",     "\\.",      "^",    "$",
                                    "(A|E)", "(S|T)", "(SE|ET)",   "\\s"};
const char* const kRegexSuffixes[] = {"?", "*", "+", "{0}", "{1,2}"};
const char* const kPaths[] = {"\\", "\\DOCS\\", "\\A E\\"};

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  template <class T, size_t N>
  const char* pick(T (&from)[N]) {
    return from[below(N)];
  }

  // A FILENAME as stored: up to 12 bytes, no blank at the end.
  std::string name() {
    std::string text;
    for (size_t n = 1 + below(7); text.size() < n;) text += pick(kNameBytes);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? "A" : text;
  }

  std::string typed(size_t most) {
    std::string text;
    for (size_t n = 1 + below(most), i = 0; i < n; ++i) text += pick(kTypedChars);
    return text;
  }

  std::string glob() {
    std::string text;
    for (size_t n = 1 + below(5), i = 0; i < n; ++i)
      text += below(3) == 0 ? pick(kGlobPieces) : pick(kTypedChars);
    return text;
  }

  std::string regex() {
    std::string text;
    for (size_t n = 1 + below(5), i = 0; i < n; ++i) {
      std::string piece = below(2) == 0 ? pick(kRegexPieces) : typed(3);
      if (below(4) == 0) piece = "(" + piece + ")" + pick(kRegexSuffixes);
      if (below(8) == 0) piece += "|";
      text += piece;
    }
    return text;
  }

 private:
  std::mt19937 random_;
};

// The real query and the reference over names and paths: the same answer,
// and a match holds the query's trigrams in FILENAME (PATH + FILENAME over
// the path), folded as the search index folds them.
void compare(const reference::Search& search, const Query& query,
             const std::vector<std::string>& names, long& matched) {
  for (const std::string& name : names)
    for (const char* path : kPaths) {
      bool real = query.matchesStored(name, path);
      ASSERT_EQ(real, reference::matches(search, name, path))
          << "'" << search.text << "' over '" << path << name << "'"
          << (search.ignoreCase ? "" : " (case)") << (search.overPath ? " (path)" : "");
      if (!real) continue;
      ++matched;
      std::string text = search.overPath ? std::string(path) + name : name;
      std::vector<search::Trigram> held = search::trigramsOf({search::foldForIndex(text)});
      ASSERT_TRUE(std::includes(held.begin(), held.end(), query.storedTrigrams().begin(),
                                query.storedTrigrams().end()))
          << "'" << search.text << "' matches '" << text << "' without its literals";
    }
}

TEST(Queries, AgreeWithTheReferenceOverGeneratedNamesAndPatterns) {
  Generator generate(20240611);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back(generate.name());
  long matched[4] = {};
  for (int round = 0; round < 300; ++round) {
    bool ignoreCase = round % 3 != 0;
    bool overPath = round % 5 == 0;
    SCOPED_TRACE(round);

    std::string typed = generate.typed(4) + (round % 2 ? "*" : "");
    compare({reference::Kind::Name, typed, ignoreCase}, Query::forName(typed, ignoreCase), names,
            matched[0]);
    std::string glob = generate.glob();
    compare({reference::Kind::Glob, glob, ignoreCase, overPath},
            Query::forGlob(glob, ignoreCase, overPath), names, matched[1]);
    std::string text = generate.typed(3);
    compare({reference::Kind::Contains, text, ignoreCase}, Query::forContains(text, ignoreCase),
            names, matched[2]);
    std::string regex = generate.regex();
    Query query;
    std::string error;
    if (Query::forRegex(regex, ignoreCase, overPath, query, error))
      compare({reference::Kind::Regex, regex, ignoreCase, overPath}, query, names, matched[3]);
    if (HasFatalFailure()) return;
  }
  // Enough matches of every kind for the comparison to mean something.
  for (long count : matched) EXPECT_GT(count, 500);
}

}  // namespace
