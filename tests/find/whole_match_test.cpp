// What a query finds among whole names: every kind by a table, an older
// list's record by its stored name, and over generated names every match
// holding the trigrams the query narrows by.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "find/file_lists.h"
#include "find/name_match.h"
#include "platform/case_fold.h"
#include "search/trigrams.h"

namespace {

using find::Candidate;
using find::Query;

enum class Kind { Name, Glob, Contains, Regex };

Query make(Kind kind, const std::string& text, bool ignoreCase, bool overPath = false) {
  switch (kind) {
    case Kind::Name:
      return Query::forName(text, ignoreCase);
    case Kind::Glob:
      return Query::forGlob(text, ignoreCase, overPath);
    case Kind::Contains:
      return Query::forContains(text, ignoreCase);
    case Kind::Regex:
      break;
  }
  Query query;
  std::string error;
  EXPECT_TRUE(Query::forRegex(text, ignoreCase, overPath, query, error)) << error;
  return query;
}

Candidate file(std::string_view name, std::string_view folder = "/") {
  Candidate c;
  c.name = name;
  c.folderPath = folder;
  return c;
}

TEST(WholeNames, EveryKindOverWholeUtf8Names) {
  const std::string longName(200, 'x');
  struct Case {
    Kind kind;
    const char* typed;
    bool ignoreCase, overPath;
    const char* name;
    const char* folder;
    bool matches;
  } cases[] = {
      {Kind::Name, "readme", true, false, "README", "/", true},
      {Kind::Name, "readme", false, false, "README", "/", false},
      {Kind::Name, "README.", true, false, "README", "/", false},  // the whole name has no "."
      {Kind::Name, "IMG_20190714_153012.jpg", true, false, "img_20190714_153012.JPG", "/", true},
      {Kind::Name, "ΣΟΦΊΑ.txt", true, false, "σοφία.txt", "/", true},  // Unicode folding
      {Kind::Name, "σοφίας", true, false, "ΣΟΦΊΑΣ", "/", true},        // final sigma
      {Kind::Name, "\u212Aelvin", true, false, "kelvin", "/", true},   // the Kelvin sign
      {Kind::Name, "Straße", true, false, "STRASSE", "/", false},      // no full folding
      {Kind::Name, "Émile*", true, false, "émile zola.odt", "/", true},
      {Kind::Name, "e\u0301*", true, false, "émile", "/", false},  // no normalising
      {Kind::Name, "日本語*", true, false, "日本語のテキスト.txt", "/", true},
      {Kind::Name, "日本*.txt", true, false, "日本語.txt", "/", true},
      {Kind::Name, "*.txt", true, false, "日本語.TXT", "/", true},
      {Kind::Name, "?.txt", true, false, "日.txt", "/", true},   // one character, three bytes
      {Kind::Glob, "[а-я]*", true, false, "Привет", "/", true},  // Cyrillic range, either case
      {Kind::Glob, "[!П]*", true, false, "привет", "/", false},
      {Kind::Glob, "[A-Z]*", true, false, "quiet", "/", true},
      {Kind::Glob, "[A-Z]*", false, false, "quiet", "/", false},
      {Kind::Glob, "/DOCS/*.txt", true, true, "a.txt", "/docs/sub/", true},
      {Kind::Glob, "\\DOCS\\*.txt", true, true, "a.txt", "/docs/", true},  // "\" as "/"
      {Kind::Glob, "*/.config/*", true, true, "x", "/home/.config/", true},
      {Kind::Glob, "*.txt", true, false, "a.txt", "/docs.txt/", true},
      {Kind::Glob, "docs*", true, false, "a.txt", "/docs/", false},  // the name alone
      {Kind::Contains, "[1]", true, false, "track [1].flac", "/", true},
      {Kind::Contains, "ΒΙΒΛΊΟ", true, false, "το βιβλίο μου", "/", true},
      {Kind::Contains, "ΒΙΒΛΊΟ", false, false, "το βιβλίο μου", "/", false},
      {Kind::Regex, "^img_\\d{8}_", true, false, "IMG_20190714_153012.jpg", "/", true},
      {Kind::Regex, "^.{3}$", true, false, "日本語", "/", true},  // "." one character
      {Kind::Regex, "Ω", true, false, "ωmega", "/", true},
      {Kind::Regex, "/photos/.*\\.jpg$", true, true, "a.JPG", "/Photos/2019/", true},
      {Kind::Regex, "x{200}", true, false, longName.c_str(), "/", true},
      // A pattern's ASCII literals looked for in the name before folding:
      // either case, a non-letter found first, and the two letters a
      // character beyond ASCII folds to left to the folded name.
      {Kind::Contains, "img_2019071", true, false, "Été IMG_20190712.JPG", "/", true},
      {Kind::Contains, "img_2019071", true, false, "IMG_2019070_2019.JPG", "/", false},
      {Kind::Contains, "img_2019071", false, false, "IMG_20190712.JPG", "/", false},
      {Kind::Contains, "bE", true, false, "aBe", "/", true},
      {Kind::Contains, "abc", true, false, "ab", "/", false},
      {Kind::Contains, "kb", true, false, "2\u212AB", "/", true},  // the Kelvin sign
      {Kind::Contains, "OS", true, false, "o\u017F", "/", true},   // the long s
      {Kind::Regex, "_20\\d+", true, false, "img_2019", "/", true},
      {Kind::Regex, "_20\\d+", true, false, "img-2019_2", "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.typed + "' over '" + c.folder + c.name + "'" +
                 (c.ignoreCase ? "" : " (case)"));
    Query query = make(c.kind, c.typed, c.ignoreCase, c.overPath);
    EXPECT_EQ(query.matches(file(c.name, c.folder)), c.matches);
  }
}

// A record of a list written before the whole names: matched on its name
// read back, and by a name or prefix also as the batch check stored it.
TEST(WholeNames, AnOlderListsRecordIsStillFoundByItsStoredName) {
  struct Case {
    const char* typed;
    const char* stored;    // FILENAME, code page 437
    const char* readBack;  // as the reader gives it
    bool matches;
    bool asWhole;  // whether a whole name of the same text matches
  } cases[] = {
      {"VeryLongFileName.txt", "VeryLongFile", "VeryLongFile", true, false},  // cut at 12
      {"VeryLongF*", "VeryLongFile", "VeryLongFile", true, true},
      {"日本.txt", "??.txt", "??.txt", true, false},  // what 437 lacks, as stored
      {"back\\slash.txt", "back_slash.t", "back_slash.t", true, false},
      {"README", "README.", "README", true, true},
      {"README.TXT", "README.", "README", false, false},
      {"*.txt", "VeryLongFile", "VeryLongFile", false, false},  // a pattern sees the name read back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Candidate old = file(c.readBack);
    old.whole = false;
    old.storedName = c.stored;
    Query query = Query::forName(c.typed, true);
    EXPECT_EQ(query.matches(old), c.matches);
    // A list with whole names has none of this.
    EXPECT_EQ(query.matches(file(c.readBack)), c.asWhole);
    // The index may narrow an older list's records by the literals too.
    if (c.matches) {
      auto held = search::trigramsOf({platform::foldedUtf8(std::string("/") + c.readBack)});
      EXPECT_TRUE(std::includes(held.begin(), held.end(), query.trigrams().begin(),
                                query.trigrams().end()));
    }
  }
}

TEST(WholeNames, FiltersGoWithEveryKind) {
  Query query = Query::forName("*", true);
  find::Filters filters;
  filters.type = find::Filters::Type::Files;
  filters.minBytes = 100;
  filters.extensions = {"flac"};
  query.setFilters(filters);
  Candidate song = file("Track 01.FLAC");
  song.bytes = 5368709120ULL;
  EXPECT_TRUE(query.matches(song));
  song.bytes = 99;
  EXPECT_FALSE(query.matches(song));
  song.bytes.reset();  // unknown: never passes a size filter
  EXPECT_FALSE(query.matches(song));
  Candidate folder = file("Album.flac");
  folder.folder = true;
  folder.bytes = 1000;
  EXPECT_FALSE(query.matches(folder));
  // A folder without a name is the disc's root: never a hit.
  Candidate root = file("");
  root.folder = true;
  EXPECT_FALSE(Query::all().matches(root));
}

// ---------------------------------------------------------------- generated

const char* const kPieces[] = {"a", "A", "é", "É",       "σ",      "Σ", "ς", "日", "本", "я",
                               "Я", ".", " ", "e\u0301", "\u212A", "k", "İ", "i",  "1"};
const char* const kSyntax[] = {"*", "?", "[a-z]", "[!A]", "[Σσ]", "[", "/"};
const char* const kRegexSyntax[] = {".", "(?i)", "(a|é)", "\\.", "^", "$", "[^a]", "\\x{3A3}", "+"};
const char* const kFolders[] = {"/", "/Docs/", "/日本/ΣΑ/", "/.config/"};

std::string pick(std::mt19937& random, const char* const* from, size_t n, size_t most) {
  std::string text;
  for (size_t count = 1 + random() % most; count > 0; --count) text += from[random() % n];
  return text;
}

// Every match holds the query's trigrams in its whole path and name,
// folded: the search index may narrow by them without losing one.
TEST(WholeNames, EveryMatchHoldsTheTrigramsTheIndexNarrowsBy) {
  std::mt19937 random(20261214);
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back(pick(random, kPieces, std::size(kPieces), 8));
  long matched = 0;
  for (int round = 0; round < 400; ++round) {
    bool ignoreCase = round % 3 != 0, overPath = round % 4 == 0;
    std::string typed = pick(random, kPieces, std::size(kPieces), 4);
    std::string glob;
    for (int i = 0; i < 4; ++i)
      glob += random() % 3 ? pick(random, kPieces, std::size(kPieces), 2)
                           : pick(random, kSyntax, std::size(kSyntax), 1);
    std::string regex;
    for (int i = 0; i < 4; ++i)
      regex += random() % 2 ? pick(random, kPieces, std::size(kPieces), 3)
                            : pick(random, kRegexSyntax, std::size(kRegexSyntax), 1);
    std::vector<Query> queries = {make(Kind::Name, typed + (round % 2 ? "*" : ""), ignoreCase),
                                  make(Kind::Glob, glob, ignoreCase, overPath),
                                  make(Kind::Contains, typed, ignoreCase)};
    Query query;
    std::string error;
    if (Query::forRegex(regex, ignoreCase, overPath, query, error)) queries.push_back(query);
    for (const Query& q : queries)
      for (const std::string& name : names)
        for (const char* folder : kFolders) {
          if (!q.matches(file(name, folder))) continue;
          ++matched;
          auto held = search::trigramsOf({platform::foldedUtf8(folder + name)});
          ASSERT_TRUE(
              std::includes(held.begin(), held.end(), q.trigrams().begin(), q.trigrams().end()))
              << "round " << round << ": '" << folder << name << "' lacks a literal";
        }
  }
  EXPECT_GT(matched, 2000);
}

}  // namespace
