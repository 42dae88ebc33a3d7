// cdindex-find over lists written before the whole names: names as the
// batch check stored them in the four columns the suite reads.

#include <gtest/gtest.h>

#include "tools/find_tool_fixture.h"

namespace {

using namespace batchtest;
using namespace findtest;

// Each case makes its own small catalogue: the shared one is not needed.
class FindStoredNames : public FindTool {
 protected:
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
};

// A catalogue of one disc whose names are cut, padded and changed when
// stored.
void makeStoredNames(Workspace& ws) {
  std::string disc = ws.root() + "/disc";
  std::string deep = disc + "/Program Files/Sous-répertoire/deeper level/even deeper/";
  makeFile(disc + "/abc defghij k.txt", 1, 2001, 2, 3);
  makeFile(disc + "/back\\slash.txt", 2, 2001, 2, 3);
  makeFile(disc + "/naïve.txt", 3, 2001, 2, 3);
  makeFile(disc + "/TwelveChars.txt", 4, 2001, 2, 3);
  // "aaa." and "aaa b.txt"; cut after its blanks, the last is stored "aaa".
  makeFile(disc + "/aaa", 7, 2001, 2, 3);
  makeFile(disc + "/aaa b.txt", 8, 2001, 2, 3);
  makeFile(disc + "/aaa         x", 9, 2001, 2, 3);
  makeFile(deep + "x.txt", 5, 2001, 2, 3);
  makeFile(deep + "other/y.txt", 6, 2001, 2, 3);
  ws.mapDrive('E', disc);
  ws.setup("", {"E"});
  RunResult check = ws.check();
  ASSERT_EQ(check.exitCode, 0) << check.output;
}

// Names as the batch check stored them: cut to 12 characters (a blank the
// last), "\\" and the like made "_", letters code page 437 has in one case
// only. A name or prefix still finds them as typed; a pattern sees the
// name read back.
TEST_F(FindStoredNames, NamesAreComparedAsStored) {
  Workspace ws;
  ASSERT_NO_FATAL_FAILURE(makeStoredNames(ws));
  ASSERT_NO_FATAL_FAILURE(makeOlderLists(ws));

  struct Case {
    const char* arguments;
    const char* file;  // path and name as JSON gives them; none: not found
  };
  const Case cases[] = {
      {"'abc defghij k.txt'", "/abc defghij"},
      {"'abc defghij   '", "/abc defghij"},
      {"'back\\slash.txt'", "/back_slash.t"},
      {"'back/slash.t*'", "/back_slash.t"},
      {"'NAÏVE*'", "/naïve.txt"},
      {"'NAÏVE.TXT'", "/naïve.txt"},
      {"--glob 'NAÏ*'", "/naïve.txt"},
      {"--regex '^NAÏ'", "/naïve.txt"},
      {"--case-sensitive 'NAÏVE*'", nullptr},
      // A blank before the "*" is a character of the name, as in a pattern:
      // FILENAME's blanks at the end are its padding.
      {"'aaa *'", "/aaa b.txt"},
      {"--glob 'aaa *'", "/aaa b.txt"},
      {"--regex '^aaa '", "/aaa b.txt"},
      {"'aaa         x'", "/aaa"},
      // Only a prefix as wide as the field meets its padding: a name cut
      // there after a blank may have gone on.
      {"'abc defghij *'", "/abc defghij"},
  };
  for (const Case& c : cases) {
    for (const char* way : {"", " --no-index"}) {
      SCOPED_TRACE(std::string(c.arguments) + way);
      Run run = find(std::string("--json") + way + " " + c.arguments, ws);
      EXPECT_EQ(run.err, "");
      if (!c.file) {
        EXPECT_EQ(run.status, 1) << run.out;
        continue;
      }
      EXPECT_EQ(run.status, 0) << run.out;
      std::vector<std::string> rows = lines(run.out);
      ASSERT_EQ(rows.size(), 1u) << run.out;
      std::string path = rows[0].substr(rows[0].find("\"path\":\"") + 8);
      std::string name = rows[0].substr(rows[0].find("\"name\":\"") + 8);
      path.resize(path.find('"'));
      name.resize(name.find('"'));
      EXPECT_EQ(path + name, c.file);
    }
  }
}

// Values that fill their field are shown as possibly cut; counts made from
// cut paths are floors.
TEST_F(FindStoredNames, CutValuesAreMarked) {
  Workspace ws;
  ASSERT_NO_FATAL_FAILURE(makeStoredNames(ws));
  // A list with whole values: nothing cut, and the totals of the folders
  // table's root, whatever the disc details say.
  Run whole = find("--csv 'x.txt'", ws);
  EXPECT_NE(whole.out.find(",/Program Files/Sous-répertoire/deeper level/even deeper/,x.txt,5,"),
            std::string::npos)
      << whole.out;
  fs::rename(ws.work() + "/CTL/_CDINFO.DBF", ws.work() + "/CTL/_CDINFO.away");
  EXPECT_TRUE(lines(find("--summary --csv", ws).out).at(1).ends_with(",9,5,45,0,0,\r"));
  fs::rename(ws.work() + "/CTL/_CDINFO.away", ws.work() + "/CTL/_CDINFO.DBF");

  ASSERT_NO_FATAL_FAILURE(makeOlderLists(ws));
  // Plain "…", CSV and JSON a cut column.
  Run plain = find("'*'", ws);
  EXPECT_NE(plain.out.find("  /Program Files/Sous-répertoire/deeper level/e…/x.txt\n"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("  /TwelveChars…\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("  /naïve.txt\n"), std::string::npos) << plain.out;
  Run csv = find("--csv 'x.txt'", ws);
  EXPECT_EQ(lines(csv.out).at(0),
            "disc,label,slots,path,name,size,date,cut,type,modified,dos_path,dos_name,dos_size\r");
  EXPECT_NE(lines(csv.out).at(1).find(",x.txt,5,2001-02-03,path,file,,\\Program Files\\"),
            std::string::npos)
      << csv.out;
  Run json = find("--json 'TwelveChars*'", ws);
  EXPECT_NE(json.out.find("\"cut\":[\"name\"]"), std::string::npos) << json.out;
  EXPECT_NE(find("--json 'naïve.txt'", ws).out.find("\"cut\":[]"), std::string::npos);

  // The disc's details count every directory as the walk met it. Without
  // them, from the file lists, only the directories whose names are whole:
  // Program Files, Sous-répertoire, deeper level; two paths are cut, so the
  // count is a floor.
  Run exact = find("--summary --csv", ws);
  EXPECT_TRUE(lines(exact.out).at(1).ends_with(",9,5,45,0,0,\r")) << exact.out;
  fs::remove(ws.work() + "/CTL/_CDINFO.DBF");
  Run summary = find("--summary --csv", ws);
  EXPECT_TRUE(lines(summary.out).at(1).ends_with(",9,3,45,0,2,\r")) << summary.out;
  EXPECT_NE(find("--summary", ws).out.find("  3+  "), std::string::npos);

  Run count = find("--count --json 'x.txt'", ws);
  EXPECT_EQ(count.out, "{\"count\":1}\n");
  Run empty = find("''", ws);
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "cdindex-find: the name is empty (see cdindex-find --help)\n");
}

}  // namespace
