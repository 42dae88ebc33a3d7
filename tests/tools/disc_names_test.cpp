// Discs by their names: the label a disc carries and the owner's note,
// written by cdindex-setup --note, read by python3-dbfread, listed by
// cdindex-setup --discs and shown by cdindex-find.

#include <gtest/gtest.h>

#include "app/batch_test_support.h"
#include "disc_images.h"

namespace {

using namespace batchtest;
using disc_images::haveTool;
using disc_images::make;

// Each test starts from a catalogue set up and checked over two mapped drives: CD000000 is the
// labelled image in E and CD000001 the unlabelled directory in F.
class DiscNames : public ::testing::Test {
 protected:
  // Two discs: an image labelled "Win 98 SE" in drive E, a directory in F.
  void SetUp() override {
    // Without xorriso no labelled image can be made, so the whole fixture is skipped rather than
    // failed.
    if (!haveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    makeFile(ws_.root() + "/one/SETUP.EXE", 100, 1998, 6, 25);
    makeFile(ws_.root() + "/one/WIN98/BASE.CAB", 2000, 1998, 6, 25);
    makeFile(ws_.root() + "/two/SETUP.EXE", 300, 2001, 1, 1);
    std::string image = ws_.root() + "/win98.iso";
    ASSERT_TRUE(make("xorriso -as mkisofs -J -R -V 'Win 98 SE' -o " + quote(image) + " " +
                     quote(ws_.root() + "/one")));
    ws_.mapDrive('E', image);
    ws_.mapDrive('F', ws_.root() + "/two");
    ASSERT_EQ(ws_.setup("x %DRIVE% %DISKNUM%", {"E", "F"}).exitCode, 0);
    RunResult check = ws_.check();
    // Any WARNING in the check stops the fixture and prints the check's whole output.
    ASSERT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  }

  Workspace ws_;
};

// Follows one note from the command line into the table, through an outside dBASE reader, and out
// through both tools' listings, then clears it.
TEST_F(DiscNames, NoteWrittenReadAndShown) {
  // UTF-8 on the command line, code page 437 in the table; a new line
  // becomes CR LF.
  ToolRun set = tool(ws_, "cdindex-setup", "--note cd000000 " + quote("Régal 3\nblue sleeve"));
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "Set the note of CD000000.\n");

  // The table is read with python's dbfread module in code page 437, so the note is checked as
  // stored: its line break comes back as \r\n, and the unlabelled disc's fields come back empty.
  RunResult read = ws_.run("/usr/bin/python3 -c " +
                           quote("import dbfread\n"
                                 "for r in dbfread.DBF('CTL/_CDINFO.DBF', encoding='cp437'):\n"
                                 "    print(repr((r['NDXFILE'], r['LABEL'], r['NOTE'] or '')))\n"));
  // A missing module shows in the output rather than in the exit code, so its message is looked
  // for before the comparison.
  if (read.output.find("No module named") != std::string::npos)
    GTEST_SKIP() << "python3-dbfread is not installed";
  EXPECT_EQ(read.output,
            "('CD000000.DBF', 'Win 98 SE', 'Régal 3\\r\\nblue sleeve')\n"
            "('CD000001.DBF', '', '')\n");

  // A character code page 437 lacks is refused, and nothing changes.
  ToolRun euro = tool(ws_, "cdindex-setup", "--note CD000001 " + quote("5 €"));
  // Status 2 is for a note the code page cannot hold, status 1 for a disc the catalogue lacks.
  EXPECT_EQ(euro.status, 2);
  EXPECT_EQ(euro.err, "cdindex-setup: the note holds €, which code page 437 lacks\n");
  ToolRun unknown = tool(ws_, "cdindex-setup", "--note CD000007 x");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("CD000007 is not in the catalogue"), std::string::npos);

  // --discs shows only the note's first line, and it shows a dash for the unlabelled disc.
  ToolRun discs = tool(ws_, "cdindex-setup", "--discs");
  EXPECT_EQ(discs.status, 0) << discs.err;
  EXPECT_EQ(discs.out,
            "DISC      LABEL         FILES    DIRS           BYTES  SLOTS     NOTE\n"
            "CD000000  Win 98 SE         2       1            2100  E:        Régal 3\n"
            "CD000001  -                 1       0             300  F:\n");

  // JSON keeps the whole note, with its CR LF escaped.
  ToolRun summary = tool(ws_, "cdindex-find", "--summary --json");
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("\"label\":\"Win 98 SE\""), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find("\"note\":\"Régal 3\\r\\nblue sleeve\""), std::string::npos)
      << summary.out;
  ToolRun plain = tool(ws_, "cdindex-find", "--summary");
  EXPECT_NE(plain.out.find("2100  Régal 3\n"), std::string::npos) << plain.out;

  // An empty note clears it with its own message, and the summary no longer holds the old text.
  ToolRun cleared = tool(ws_, "cdindex-setup", "--note CD000000 ''");
  EXPECT_EQ(cleared.out, "Cleared the note of CD000000.\n");
  EXPECT_EQ(tool(ws_, "cdindex-find", "--summary --json").out.find("Régal"), std::string::npos);
}

// --note names its disc as --disc does: file list or label, in either case;
// a label two discs carry is refused with both named. A tab is refused as
// every control character is, and --summary heads the notes' column.
TEST_F(DiscNames, NoteNamesItsDiscAsDiscDoes) {
  struct Case {
    std::string arguments;
    int status;
    std::string out, err;
  };
  // The cases run in order against one catalogue. The first two set the notes the summary below
  // reads, one naming its disc by label in another case and one by file list with its extension.
  // The refused cases leave those notes as they are.
  const Case cases[] = {
      {"--note 'win 98 se' Shelf", 0, "Set the note of CD000000.\n", ""},
      {"--note cd000001.DBF Box", 0, "Set the note of CD000001.\n", ""},
      {"--note NOSUCH x", 1, "",
       "cdindex-setup: no disc is labelled or named NOSUCH (cdindex-setup --discs lists the "
       "discs)\n"},
      {"--note CD000007 x", 1, "",
       "cdindex-setup: CD000007 is not in the catalogue (cdindex-setup --discs lists it)\n"},
      {"--note CD000000 " + quote("a\tb"), 2, "",
       "cdindex-setup: the note holds a control character\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = tool(ws_, "cdindex-setup", c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // The plain summary puts SLOTS before FILES, unlike --discs.
  ToolRun summary = tool(ws_, "cdindex-find", "--summary");
  EXPECT_EQ(summary.out,
            "DISC      LABEL      SLOTS     FILES    DIRS           BYTES  NOTE\n"
            "CD000000  Win 98 SE  E:            2       1            2100  Shelf\n"
            "CD000001  -          F:            1       0             300  Box\n");

  // A third image with the same label, in G, is put in the catalogue as CD000002 by --add-drive
  // and a check, so the label no longer names one disc.
  makeFile(ws_.root() + "/three/OTHER.TXT", 5, 2002, 2, 2);
  std::string image = ws_.root() + "/other.iso";
  ASSERT_TRUE(make("xorriso -as mkisofs -J -R -V 'Win 98 SE' -o " + quote(image) + " " +
                   quote(ws_.root() + "/three")));
  ws_.mapDrive('G', image);
  ASSERT_EQ(ws_.run(quote(binary("cdindex-setup")) + " --add-drive G").exitCode, 0);
  ASSERT_EQ(ws_.check().exitCode, 0);
  ToolRun twice = tool(ws_, "cdindex-setup", "--note 'Win 98 SE' x");
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err,
            "cdindex-setup: 2 discs are labelled Win 98 SE: CD000000, CD000002; name one by its "
            "file list\n");
}

TEST_F(DiscNames, FindShowsTheLabelAndNarrowsToADisc) {
  // With TZ set to UTC, the local times printed agree with the UTC stamps in the CSV and JSON.
  setenv("TZ", "UTC0", 1);  // the times shown are local
  ToolRun plain = tool(ws_, "cdindex-find", "SETUP.EXE");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "CD000000  Win 98 SE  E:            100  1998-06-25 12:00  /SETUP.EXE\n"
            "CD000001  -          F:            300  2001-01-01 12:00  /SETUP.EXE\n");
  ToolRun csv = tool(ws_, "cdindex-find", "--csv SETUP.EXE");
  // CSV lines end in CR LF. The unlabelled disc's label is an empty field here, where the plain
  // output shows a dash.
  EXPECT_EQ(csv.out,
            "disc,label,slots,path,name,size,date,cut,type,modified,dos_path,dos_name,dos_size\r\n"
            "CD000000,Win 98 SE,E:,/,SETUP.EXE,100,1998-06-25 12:00,,file,1998-06-25T12:00:00Z,"
            "\\,SETUP.EXE,100\r\n"
            "CD000001,,F:,/,SETUP.EXE,300,2001-01-01 12:00,,file,2001-01-01T12:00:00Z,"
            "\\,SETUP.EXE,300\r\n");
  ToolRun json = tool(ws_, "cdindex-find", "--json --disc 'win 98 se' SETUP.EXE");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"disc\":\"CD000000\",\"label\":\"Win 98 SE\",\"slots\":[\"E:\"],\"type\":\"file\","
            "\"path\":\"/\",\"name\":\"SETUP.EXE\",\"size\":100,"
            "\"modified\":\"1998-06-25T12:00:00Z\",\"date\":\"1998-06-25\",\"cut\":[],"
            "\"dos_path\":\"\\\\\",\"dos_name\":\"SETUP.EXE\",\"dos_size\":\"100\"}\n");
  // The bare disc name and the file list's name with its extension, in lower case, both select
  // CD000001.
  for (const char* disc : {"CD000001", "cd000001.dbf"}) {
    ToolRun one = tool(ws_, "cdindex-find", std::string("--count --disc ") + disc + " SETUP.EXE");
    EXPECT_EQ(one.out, "1\n") << disc;
  }
  // Narrowed to one disc, the summary's unknown_sizes and cut_paths are zero and its note field is
  // empty.
  ToolRun summary = tool(ws_, "cdindex-find", "--summary --disc CD000000 --csv");
  EXPECT_EQ(summary.out,
            "disc,label,slots,files,directories,bytes,unknown_sizes,cut_paths,note\r\n"
            "CD000000,Win 98 SE,E:,2,1,2100,0,0,\r\n");
  // An unknown disc gives status 2 here, where cdindex-setup --note gives 1 and points to --discs.
  ToolRun none = tool(ws_, "cdindex-find", "--disc NOSUCH SETUP.EXE");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "cdindex-find: no disc is labelled or named NOSUCH\n");
}

}  // namespace
