// cdindex-setup --forget, --rescan and --rename through the program: what
// each changes and keeps, what it refuses, and a catalogue that stays
// consistent when they are killed at any point beside a running check.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <tuple>

#include "shelf/shelf_test_support.h"
#include "tables/database.h"

namespace {

using namespace shelftest;

// Two discs in changer slots E:1 and E:2 (directories discs/1 and discs/2),
// catalogued by a check as CD000000 and CD000001.
class DiscChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    makeFile(disc(1) + "/README.TXT", 10, 2001, 1, 1);
    makeFile(disc(1) + "/DATA/A.TXT", 100, 2001, 1, 2);
    dateDirectory(disc(1) + "/DATA", 2001, 1, 3);
    makeFile(disc(2) + "/OTHER.TXT", 20, 2002, 2, 2);
    ws_.mapDrive('E', ws_.root() + "/discs/%DISKNUM%");
    ASSERT_EQ(ws_.setup("true %DRIVE% %DISKNUM%", {"E:1", "E:2"}).exitCode, 0);
    RunResult check = ws_.check();
    ASSERT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    ASSERT_EQ(fileLists(ws_), (std::vector<std::string>{"CD000000.DBF", "CD000001.DBF"}));
  }
  std::string disc(int n) const { return ws_.root() + "/discs/" + std::to_string(n); }

  Workspace ws_;
};

TEST_F(DiscChanges, ForgetTakesEveryTraceOfTheDisc) {
  ASSERT_EQ(tool(ws_, "cdindex-setup", "--rename 0 Mine --note cd000000 'Shelf 3'").status, 0);
  ToolRun forget = tool(ws_, "cdindex-setup", "--forget mine");
  ASSERT_EQ(forget.status, 0) << forget.err;
  EXPECT_EQ(forget.out, "Forgot CD000000; 1 changer record no longer names it.\n");
  EXPECT_EQ(fileLists(ws_), std::vector<std::string>{"CD000001.DBF"});
  EXPECT_EQ(catalogueNames(ws_), std::vector<std::string>{"CD000001.DBF"});
  EXPECT_TRUE(liveDetails(ws_, "CD000000.DBF").empty());
  EXPECT_EQ(changerNames(ws_), (std::vector<std::string>{"", "CD000001.DBF"}));
  EXPECT_EQ(tool(ws_, "cdindex-find", "A.TXT").status, 1);
  EXPECT_EQ(inconsistency(ws_), "");
  ToolRun again = tool(ws_, "cdindex-setup", "--forget Mine");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err,
            "cdindex-setup: no disc is labelled or named Mine (cdindex-setup --discs lists the "
            "discs)\n");
  // Still in its slot, the disc is new to the next check: a number never
  // given before.
  RunResult check = ws_.check();
  EXPECT_NE(check.output.find("Indexing E:\\DATA\\"), std::string::npos) << check.output;
  EXPECT_EQ(fileLists(ws_), (std::vector<std::string>{"CD000001.DBF", "CD000002.DBF"}));
  EXPECT_EQ(inconsistency(ws_), "");
}

TEST_F(DiscChanges, RescanReplacesTheListWholeAndKeepsTheOwnersWords) {
  ASSERT_EQ(tool(ws_, "cdindex-setup", "--rename 0 Mine --note 0 'Shelf 3'").status, 0);
  // A file more below the root: the same disc, read again from its slot.
  makeFile(disc(1) + "/DATA/NEW.TXT", 5, 2003, 3, 3);
  dateDirectory(disc(1) + "/DATA", 2001, 1, 3);
  ToolRun slot = tool(ws_, "cdindex-setup", "--rescan Mine");
  ASSERT_EQ(slot.status, 0) << slot.err;
  EXPECT_EQ(slot.out,
            "Read CD000000 again from E:1: 3 files, 1 directories, 115 bytes (before: 2 files, "
            "1 directories, 110 bytes).\n");
  EXPECT_EQ(listedNames(ws_, "CD000000.DBF"),
            (std::vector<std::string>{"A.TXT", "NEW.TXT", "README.TXT"}));
  setenv("TZ", "UTC0", 1);  // the time is shown in local time
  EXPECT_EQ(tool(ws_, "cdindex-find", "NEW.TXT").out,
            "CD000000  E:1             5  2003-03-03 12:00  /DATA/NEW.TXT\n");
  ToolRun discs = tool(ws_, "cdindex-setup", "--discs");
  EXPECT_EQ(discs.out,
            "DISC      LABEL  OWNER LABEL     FILES    DIRS           BYTES  SLOTS     NOTE\n"
            "CD000000  -      Mine                3       1             115  E:1       Shelf 3\n"
            "CD000001  -      -                   1       0              20  E:2\n");

  // A new root: refused from the slot (it may hold another disc now), read
  // from its path, and known by it from then on.
  makeFile(disc(1) + "/ROOT2.TXT", 1, 2004, 4, 4);
  ToolRun refused = tool(ws_, "cdindex-setup", "--rescan 0");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "cdindex-setup: the disc there is not CD000000 (its root listing is another): give the "
            "PATH to read it from\n");
  ToolRun path = tool(ws_, "cdindex-setup", "--rescan 0 ../discs/1");
  ASSERT_EQ(path.status, 0) << path.err;
  EXPECT_NE(path.out.find("; its root listing is new.\n"), std::string::npos) << path.out;
  EXPECT_EQ(tool(ws_, "cdindex-add", "../discs/1").out,
            "../discs/1: verified CD000000\n0 new, 1 verified, 0 failed.\n");
  EXPECT_NE(ws_.check().output.find("Checking drive E Disk 1 - verified."), std::string::npos);

  // Another disc of the catalogue is not read into this one.
  ToolRun other = tool(ws_, "cdindex-setup", "--rescan 0 ../discs/2");
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, "cdindex-setup: that disc is CD000001 of the catalogue, not CD000000\n");
  EXPECT_EQ(inconsistency(ws_), "");
}

// A disc whose new reading misses a directory keeps the list it has.
TEST_F(DiscChanges, AnIncompleteReadingKeepsTheOldList) {
  makeTinyDisc(ws_.root() + "/z.iso", TinyDisc{});
  ASSERT_EQ(tool(ws_, "cdindex-add", "../z.iso").status, 0);
  TinyDisc damaged;
  damaged.files = {"A.TXT", "B.TXT", "C.TXT"};
  damaged.loop = true;  // the same root, a directory below it unreadable
  makeTinyDisc(ws_.root() + "/z2.iso", damaged);
  ToolRun run = tool(ws_, "cdindex-setup", "--rescan 2 ../z2.iso");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "cdindex-setup: 1 directory could not be read (Cannot read /FILES/AGAIN/ (damaged "
            "directory: it contains itself)); the list it has is kept\n");
  EXPECT_EQ(listedNames(ws_, "CD000002.DBF"),
            (std::vector<std::string>{"A.TXT", "B.TXT", "DISC.TXT"}));
  EXPECT_TRUE(fileLists(ws_, true).empty());
  EXPECT_EQ(inconsistency(ws_), "");
}

// An owner's label written into a details table made before the field was
// there: the table gains it at the end of its records, keeps every record
// and note, and other readers read it.
TEST_F(DiscChanges, AnOlderDetailsTableGainsTheOwnersLabel) {
  {
    // The table as an earlier version made it: the same without OWNERLABEL.
    std::string previous = std::filesystem::current_path();
    ASSERT_EQ(::chdir(ws_.work().c_str()), 0);
    std::filesystem::remove(ws_.work() + "/CTL/_CDINFO.DBF");
    std::filesystem::remove(ws_.work() + "/CTL/_CDINFO.FPT");
    Database old("CTL\\_CDINFO.DBF");
    for (auto [name, type, length] : {std::tuple{"NDXFILE", 'C', 12},
                                      {"LABEL", 'C', 32},
                                      {"FILESYS", 'C', 10},
                                      {"FILES", 'N', 10},
                                      {"DIRS", 'N', 10},
                                      {"BYTES", 'N', 15},
                                      {"INDEXED", 'D', 0},
                                      {"INDEXTIME", 'C', 8},
                                      {"NOTE", 'M', 0}})
      old.addField(name, type, length);
    old.create();
    for (auto [name, files, directories, bytes, note] :
         {std::tuple{"CD000000.DBF", 2, 1, 110, ""}, {"CD000001.DBF", 1, 0, 20, "kept"}}) {
      old.startAppend();
      old.field("NDXFILE").assign(name);
      old.field("FILESYS").assign("Directory");
      old.field("FILES").assignInt(files);
      old.field("DIRS").assignInt(directories);
      old.field("BYTES").assignInt(bytes);
      old.memo("NOTE").assign(note);
      old.append();
    }
    old.close();
    ASSERT_EQ(::chdir(previous.c_str()), 0);
  }
  ToolRun before = tool(ws_, "cdindex-setup", "--discs");
  EXPECT_EQ(before.out,
            "DISC      LABEL     FILES    DIRS           BYTES  SLOTS     NOTE\n"
            "CD000000  -             2       1             110  E:1\n"
            "CD000001  -             1       0              20  E:2       kept\n");
  ToolRun rename = tool(ws_, "cdindex-setup", "--rename 1 'Box 7'");
  ASSERT_EQ(rename.status, 0) << rename.err;
  EXPECT_EQ(rename.out, "Set the owner's label of CD000001.\n");
  ToolRun after = tool(ws_, "cdindex-setup", "--discs");
  EXPECT_EQ(after.out,
            "DISC      LABEL  OWNER LABEL     FILES    DIRS           BYTES  SLOTS     NOTE\n"
            "CD000000  -      -                   2       1             110  E:1\n"
            "CD000001  -      Box 7               1       0              20  E:2       kept\n");
  // Every record kept, the new field last.
  std::string header = ws_.run(quote(binary("dbfdump")) + " --csv CTL/_CDINFO.DBF").output;
  EXPECT_EQ(header.substr(0, header.find('\n')),
            "RECNO,DELETED,NDXFILE,LABEL,FILESYS,FILES,DIRS,BYTES,INDEXED,INDEXTIME,NOTE,"
            "OWNERLABEL\r");
  EXPECT_EQ(liveDetails(ws_, "CD000001.DBF").size(), 1u);
  // The batch check goes on writing it.
  EXPECT_EQ(ws_.check().output.find("WARNING"), std::string::npos);
  EXPECT_EQ(tool(ws_, "cdindex-find", "--summary").status, 0);
}

}  // namespace
