// cdindex-find's matching of whole names: plain names, prefixes, globs,
// regular expressions and parts of names, files and folders, against a
// scan of the trees.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include "tools/find_tool_fixture.h"

namespace {

using namespace batchtest;
using namespace findtest;

class FindNames : public FindTool {};

TEST_F(FindNames, NamesAndPrefixesFindWhatAScanOfTheTreesFinds) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  auto name = [](const TreeFile& f) { return upper(f.name); };
  checkSearches({
      {"setup.exe", [&](const TreeFile& f) { return name(f) == "SETUP.EXE"; }},
      {"README", [&](const TreeFile& f) { return name(f) == "README"; }},
      {"'SeTuP*'", [&](const TreeFile& f) { return name(f).starts_with("SETUP"); }},
      {"'r*'", [&](const TreeFile& f) { return name(f).starts_with("R"); }},
      {"'install1?.*'", [&](const TreeFile& f) { return globMatch("INSTALL1?.*", name(f)); }},
      {"'*'", [](const TreeFile&) { return true; }},
  });
}

TEST_F(FindNames, PatternsFindWhatAScanOfTheTreesFinds) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  auto name = [](const TreeFile& f) { return upper(f.name); };
  checkSearches({
      {"--glob '*[0-3].dat'", [&](const TreeFile& f) { return globMatch("*[0-3].DAT", name(f)); }},
      {"--glob 'S*' --case-sensitive",
       [&](const TreeFile& f) { return fnmatch("S*", f.name.c_str(), 0) == 0; }},
      {"--path --glob '\\DOCS\\SUB\\*.txt'",
       [&](const TreeFile& f) { return globMatch("/DOCS/SUB/*.TXT", upper(f.path + f.name)); }},
      {"--path --glob '/docs/*'",
       [&](const TreeFile& f) { return upper(f.path).starts_with("/DOCS/"); }},
      {"--regex '^(pic|sound)[0-9]+\\.'",
       [&](const TreeFile& f) { return regexMatch("^(pic|sound)[0-9]+\\.", f.name, true); }},
      {"--regex '^Readme' --case-sensitive",
       [&](const TreeFile& f) { return regexMatch("^Readme", f.name, false); }},
      {"--path --regex 'bin.*exe$'",
       [&](const TreeFile& f) { return regexMatch("bin.*exe$", f.path + f.name, true); }},
      // Ignoring case, a negated set leaves out both cases of what it names.
      {"--glob 's[!E]*'",
       [&](const TreeFile& f) { return name(f)[0] == 'S' && name(f)[1] != 'E'; }},
      {"--glob 'S[^e]*'",
       [&](const TreeFile& f) { return name(f)[0] == 'S' && name(f)[1] != 'E'; }},
      // Escapes are read as RE2 reads them, through the search index too.
      {"--regex '\\x53ETUP'",
       [&](const TreeFile& f) { return name(f).find("SETUP") != std::string::npos; }},
      {"--regex '\\123etup[0-9]'",
       [&](const TreeFile& f) { return regexMatch("SETUP[0-9]", name(f), false); }},
      // A control byte is shown as its glyph, but the name holds the byte.
      {"--regex 'a\\x01b'",
       [&](const TreeFile& f) {
         return name(f).find(
                    "A\x01"
                    "B") != std::string::npos;
       }},
      {"--contains 'a\x01"
       "b'",
       [&](const TreeFile& f) {
         return name(f).find(
                    "A\x01"
                    "B") != std::string::npos;
       }},
  });
}

TEST_F(FindNames, WholeNamesAndControlCharacters) {
  if (!havePython()) GTEST_SKIP() << "python3 with csv and json is needed to read the output";
  struct Case {
    const char* arguments;
    const char* file;  // as shown, UTF-8
    const char* size;
  };
  const Case cases[] = {
      {"ärger.txt", "/SPECIAL/ÄRGER.TXT", "10"},
      {"'CAFÉ*'", "/SPECIAL/Café.doc", "11"},
      {"--glob 'a?b.TXT'", "/SPECIAL/a☺b.txt", "12"},   // 0x01 shown as its glyph
      {"--regex 'a\\x01b'", "/SPECIAL/a☺b.txt", "12"},  // but matched as itself
      {"VeryLongFileName.txt", "/SPECIAL/VeryLongFileName.txt", "13"},
      {"big.iso", "/SPECIAL/BIG.ISO", "123456789"},
      {"日本.txt", "/SPECIAL/日本.txt", "15"},
      {"'日*'", "/SPECIAL/日本.txt", "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    for (const char* format : {"json", "csv"}) {
      Run run = find(std::string("--") + format + " " + c.arguments);
      EXPECT_EQ(run.status, 0) << run.err;
      std::vector<Shown> rows = parsed(format, run.out);
      ASSERT_EQ(rows.size(), 1u) << run.out;
      EXPECT_EQ(rows[0].file, c.file);
      EXPECT_EQ(rows[0].size, c.size);
      EXPECT_EQ(rows[0].slots, "E:1");
    }
  }
  // No raw control byte in the plain output either.
  Run plain = find("'a*'");
  EXPECT_EQ(plain.out.find('\x01'), std::string::npos);
  EXPECT_NE(plain.out.find("a☺b.txt"), std::string::npos) << plain.out;
}

// Patterns that would take time or memory without bound are refused or run
// in linear time: each run ends with one line and status 2, or an answer.
TEST_F(FindNames, HostilePatterns) {
  std::string manySets;
  for (int i = 0; i < 3000; ++i) manySets += "*[";
  std::string someSets;
  for (int i = 0; i < 250; ++i) someSets += "*[";
  struct Case {
    std::string arguments;
    int status;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"--regex '((a{1,255}){1,255}){1,255}'", 2, "bad regular expression"},
      {"--regex '(a)\\1'", 2, "bad regular expression"},
      {"--regex '(x+x+)+y'", 1, ""},
      {"--glob '" + manySets + "'", 2, "longer than 512 bytes"},
      {"--glob '" + someSets + "'", 1, ""},
      {"--path --glob '" + someSets + "'", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.substr(0, 60));
    Run run = find(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_LE(lines(run.err).size(), 1u);
  }
}

}  // namespace
