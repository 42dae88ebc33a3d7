// The disc details (CTL/_CDINFO.DBF): filled by the batch check in the run
// that indexes a disc, added for discs catalogued before the table existed,
// a warning when the table is damaged, and read back by an independent
// reader (python3-dbfread).

#include "app/disc_details.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/batch_test_support.h"
#include "disc_images.h"
#include "errors/message_error.h"
#include "scratch_dir.h"

namespace {

using namespace batchtest;
using disc_images::haveTool;
using disc_images::make;

bool haveDbfread() {
  return std::system("/usr/bin/python3 -c 'import dbfread' > /dev/null 2>&1") == 0;
}

// The details records as python3-dbfread reads them, one line each:
// NDXFILE|LABEL|FILESYS|FILES|DIRS|BYTES|INDEXED|NOTE (note's line ends as
// \r \n shown as "/").
std::vector<std::string> dbfreadRecords(const Workspace& ws) {
  RunResult r = ws.run(
      "/usr/bin/python3 -c " +
      quote("import dbfread\n"
            "for r in dbfread.DBF('CTL/_CDINFO.DBF', encoding='cp437', "
            "char_decode_errors='strict'):\n"
            "    note = (r['NOTE'] or '').replace('\\r\\n', '/')\n"
            "    print('|'.join(str(r[k]) for k in ('NDXFILE','LABEL','FILESYS','FILES','DIRS',"
            "'BYTES','INDEXED')) + '|' + note)\n"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return lines(r.output);
}

// What the tree holds, counted by the host: files, directories below the
// root and bytes, names beginning with "." among them.
DiscTotals countByHost(const std::string& root) {
  DiscTotals totals;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory()) {
      ++totals.directories;
    } else {
      ++totals.files;
      totals.bytes += it->file_size();
    }
  }
  return totals;
}

std::string totalsText(const DiscTotals& t) {
  return std::to_string(t.files) + "|" + std::to_string(t.directories) + "|" +
         std::to_string(t.bytes);
}

void makeTree(const std::string& d) {
  makeFile(d + "/README", 10, 2000, 1, 1);
  makeFile(d + "/SETUP.EXE", 123456, 1995, 5, 12);
  makeFile(d + "/.hidden", 7, 2001, 1, 1);
  makeFile(d + "/DOCS/MANUAL/PART1.TXT", 5000, 1996, 2, 29);
  makeFile(d + "/DOCS/MANUAL/PART2.TXT", 6000, 1996, 2, 29);
  makeFile(d + "/DOCS/INDEX.HTM", 777, 1997, 3, 3);
  dateDirectory(d + "/EMPTY", 2003, 3, 3);
}

// One run indexes a directory drive and an image drive; the details of
// both are there when it ends, with the label, the file system and totals
// equal to the host's count of the tree.
TEST(DiscDetails, AppearInTheRunThatIndexes) {
  if (!haveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
  if (!haveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  Workspace ws;
  std::string tree = ws.root() + "/tree";
  makeTree(tree);
  // The image's disc has one file more in its root: the same root would be
  // the same disc.
  std::string imageTree = ws.root() + "/photos";
  makeTree(imageTree);
  makeFile(imageTree + "/PHOTOS.TXT", 100, 2003, 3, 3);
  std::string image = ws.root() + "/photos.iso";
  ASSERT_TRUE(
      make("xorriso -as mkisofs -R -J -V PHOTOS_2003 -o " + quote(image) + " " + quote(imageTree)));
  ws.mapDrive('D', tree);
  ws.mapDrive('E', image);
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  RunResult run = ws.check();
  EXPECT_EQ(run.output.find("WARNING"), std::string::npos) << run.output;

  std::string totals = totalsText(countByHost(tree));
  EXPECT_EQ(totals, "6|3|135250");
  auto rows = dbfreadRecords(ws);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].substr(0, rows[0].rfind('|', rows[0].size() - 2) + 1),
            "CD000000.DBF||Directory|" + totals + "|");
  EXPECT_EQ(rows[1].substr(0, rows[1].rfind('|', rows[1].size() - 2) + 1),
            "CD000001.DBF|PHOTOS_2003|Rock Ridge|" + totalsText(countByHost(imageTree)) + "|");
  // The day of indexing is today's (the run's time zone is UTC).
  char today[16];
  std::time_t now = std::time(nullptr);
  std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
  EXPECT_NE(rows[1].find(std::string("|") + today + "|"), std::string::npos) << rows[1];
}

// A catalogue from before the details table: the next check finds every
// disc verified and gives each its record, from the drive and a walk of
// its tree, dated by its file list.
TEST(DiscDetails, OldCatalogueGainsTheTable) {
  if (!haveTool("genisoimage")) GTEST_SKIP() << "genisoimage is not installed";
  if (!haveDbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  Workspace ws;
  std::string tree = ws.root() + "/tree";
  makeTree(tree);
  std::string image = ws.root() + "/movies.iso";
  ASSERT_TRUE(make("genisoimage -udf -V MOVIES -o " + quote(image) + " " + quote(tree)));
  ws.mapDrive('E', image);
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"E"}).exitCode, 0);
  ws.check();
  fs::remove(ws.work() + "/CTL/_CDINFO.DBF");
  fs::remove(ws.work() + "/CTL/_CDINFO.FPT");
  setModified(ws.work() + "/DISKINFO/CD000000.DBF", 2020, 6, 7, 8, 9, 10);

  RunResult run = ws.check();
  EXPECT_NE(run.output.find("Checking drive E - verified."), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("WARNING"), std::string::npos) << run.output;
  auto rows = dbfreadRecords(ws);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "CD000000.DBF|MOVIES|UDF|" + totalsText(countByHost(tree)) + "|2020-06-07|");
  // A record once made is kept: the next run adds nothing.
  ws.check();
  EXPECT_EQ(dbfreadRecords(ws).size(), 1u);
}

// A damaged details table is a warning on the drive's line; the disc is
// indexed all the same and the next drive is checked.
TEST(DiscDetails, DamagedTableIsAWarning) {
  Workspace ws;
  makeTree(ws.root() + "/one");
  makeFile(ws.root() + "/two/A.TXT", 1, 2000, 1, 1);
  ws.mapDrive('D', ws.root() + "/one");
  ws.mapDrive('E', ws.root() + "/two");
  ASSERT_EQ(ws.setup("x %DRIVE% %DISKNUM%", {"D", "E"}).exitCode, 0);
  disc_images::writeFile(ws.work() + "/CTL/_CDINFO.DBF", std::string(200, '\x03'));

  RunResult run = ws.check();
  std::vector<std::string> got = lines(run.output);
  auto warnings = std::count_if(got.begin(), got.end(), [](const std::string& line) {
    return line.rfind("WARNING: disc details not recorded - CTL\\_CDINFO.DBF", 0) == 0;
  });
  EXPECT_EQ(warnings, 2) << run.output;
  EXPECT_TRUE(fs::exists(ws.work() + "/DISKINFO/CD000000.DBF"));
  EXPECT_TRUE(fs::exists(ws.work() + "/DISKINFO/CD000001.DBF"));
  EXPECT_EQ(run.output.find("cannot verify"), std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  // The damaged table is left as it was: it may hold notes worth saving.
  EXPECT_EQ(fs::file_size(ws.work() + "/CTL/_CDINFO.DBF"), 200u);
}

// The module's own writers and reader, in this process.
TEST(DiscDetails, NoteSurvivesNewDetailsAndReadsBack) {
  ScratchDir s;
  s.enter();
  fs::create_directories("CTL");
  std::map<std::string, DiscDetails> all;
  std::string why;
  ASSERT_TRUE(readDiscDetails(all, why));  // no table: nothing, no error
  EXPECT_TRUE(all.empty());

  storeDiscNote("CD000042.DBF", "Shelf 3\r\nblue sleeve \x81");
  DiscDetails details;
  details.fileList = "cd000042.dbf";
  details.label = "WIN98SE";
  details.fileSystem = "Joliet";
  details.totals = {12, 3, 9'876'543'210ULL};
  details.indexed = "2026-01-02 03:04:05";
  storeDiscDetails(details);
  details.fileList = "CD000043.DBF";
  details.label = std::string(40, 'L');  // wider than the field
  storeDiscDetails(details);

  ASSERT_TRUE(readDiscDetails(all, why)) << why;
  ASSERT_EQ(all.size(), 2u);
  const DiscDetails& one = all.at("CD000042.DBF");
  EXPECT_EQ(one.fileList, "CD000042.DBF");
  EXPECT_EQ(one.label, "WIN98SE");
  EXPECT_EQ(one.fileSystem, "Joliet");
  EXPECT_EQ(one.totals.files, 12u);
  EXPECT_EQ(one.totals.directories, 3u);
  EXPECT_EQ(one.totals.bytes, 9'876'543'210ULL);
  EXPECT_EQ(one.indexed, "2026-01-02 03:04:05");
  EXPECT_EQ(one.note, "Shelf 3\r\nblue sleeve \x81");
  EXPECT_EQ(all.at("CD000043.DBF").label, std::string(kDiscLabelWidth, 'L'));
  EXPECT_EQ(all.at("CD000043.DBF").note, "");

  storeDiscNote("CD000042.DBF", "");
  ASSERT_TRUE(readDiscDetails(all, why));
  EXPECT_EQ(all.at("CD000042.DBF").note, "");
  EXPECT_EQ(all.at("CD000042.DBF").label, "WIN98SE");

  disc_images::writeFile("CTL/_CDINFO.DBF", "not a table");
  EXPECT_FALSE(readDiscDetails(all, why));
  EXPECT_NE(why.find("CTL\\_CDINFO.DBF"), std::string::npos) << why;
  EXPECT_THROW(storeDiscNote("CD000042.DBF", "x"), MessageError);
}

TEST(DiscDetails, CommandLineTextToCodePage437) {
  struct Case {
    std::string utf8, cp437, bad;
  };
  for (const Case& c : std::vector<Case>{
           {"plain", "plain", ""},
           {"Gr\xC3\xB6\xC3\x9F"
            "e",
            "Gr\x94\xE1"
            "e",
            ""},
           {"\xE2\x99\xA5", "\x03", ""},               // the heart is a glyph of 437
           {"Euro \xE2\x82\xAC", "", "\xE2\x82\xAC"},  // 437 has no euro sign
           {"cut \xC3", "", "a byte that is not UTF-8"},
           {"\xFF", "", "a byte that is not UTF-8"},
       }) {
    std::string out, bad;
    Cp437Refusal refusal = textToCp437(c.utf8, out, bad);
    bool ok = refusal == Cp437Refusal::kNone;
    EXPECT_EQ(ok, c.bad.empty()) << c.utf8;
    EXPECT_EQ(refusal == Cp437Refusal::kNotUtf8, c.bad == "a byte that is not UTF-8") << c.utf8;
    if (ok) {
      EXPECT_EQ(out, c.cp437);
    }
    EXPECT_EQ(bad, c.bad) << c.utf8;
  }
}

}  // namespace
