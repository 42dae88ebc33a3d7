// A catalogue made before file lists kept whole entries: its discs are
// still recognised, each verified and none indexed again.
//
// tests/app/old_catalogue/ holds the control tables and file lists that
// cdindex 1.0.0 (before names beginning with "." were catalogued) wrote
// for the three discs below: made by running this test with
// CDINDEX_OLD_CATALOGUE_DISCS=<dir>, which writes the images there, then
// that version's cdindex-setup --switch-command "x %DRIVE% %DISKNUM%"
// --drive D --drive E --drive F and, with TZ=UTC and each drive mapped to
// its image, cdindex /C.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/batch_test_support.h"
#include "disc_images.h"

namespace {

using namespace batchtest;
using disc_images::haveTool;
using disc_images::make;
using disc_images::readFile;

// The discs, as images of trees with names beginning with "." in the root
// and below: Rock Ridge and Joliet, Joliet alone, UDF; each with a file of
// its own, so that each is a disc of its own.
bool makeDiscs(const std::string& root) {
  const char* commands[] = {"xorriso -as mkisofs -R -J -V OLD_ROCK",
                            "genisoimage -J -joliet-long -V OLD_JOLIET",
                            "genisoimage -udf -V OLD_UDF"};
  for (char disc : {'d', 'e', 'f'}) {
    std::string tree = root + "/tree-" + disc;
    makeFile(tree + "/README.TXT", 120, 1999, 12, 31, 23, 59, 59);
    makeFile(tree + "/DISC-" + disc + ".TXT", 1, 2024, 1, 1);
    makeFile(tree + "/.hidden", 7, 2001, 1, 1);
    makeFile(tree + "/.disk/info", 30, 2020, 5, 5);
    makeFile(tree + "/Photos 2019/IMG_20190714_153012.jpg", 4000, 2019, 7, 14, 15, 30, 12);
    makeFile(tree + "/Photos 2019/.thumbnails/a.png", 40, 2019, 7, 15);
    makeFile(tree + "/caf\xC3\xA9.txt", 3, 2010, 6, 1);
    dateDirectory(tree + "/.disk", 2020, 5, 5);
    dateDirectory(tree + "/Photos 2019/.thumbnails", 2019, 7, 15);
    dateDirectory(tree + "/Photos 2019", 2019, 7, 16);
    std::string image = root + "/" + disc + ".iso";
    if (!make(std::string(commands[disc - 'd']) + " -o " + quote(image) + " " + quote(tree)))
      return false;
  }
  return true;
}

TEST(OldCatalogue, EveryDiscIsStillVerified) {
  if (!haveTool("xorriso") || !haveTool("genisoimage"))
    GTEST_SKIP() << "xorriso or genisoimage is not installed";
  if (const char* out = std::getenv("CDINDEX_OLD_CATALOGUE_DISCS")) {
    ASSERT_TRUE(makeDiscs(out));
    GTEST_SKIP() << "discs written to " << out;
  }
  Workspace ws;
  ASSERT_TRUE(makeDiscs(ws.root()));
  fs::copy(std::string(CDINDEX_SOURCE_DIR) + "/tests/app/old_catalogue", ws.work(),
           fs::copy_options::recursive);
  for (char drive : {'D', 'E', 'F'})
    ws.mapDrive(drive, ws.root() + "/" + static_cast<char>(drive - 'A' + 'a') + ".iso");
  RunResult run = ws.check();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* drive : {"D", "E", "F"})
    EXPECT_NE(run.output.find(std::string("Checking drive ") + drive + " - verified."),
              std::string::npos)
        << run.output;
  EXPECT_EQ(run.output.find("Indexing"), std::string::npos) << run.output;
  // The lists are those of before, and no other was made.
  std::vector<std::string> lists;
  for (const auto& entry : fs::directory_iterator(ws.work() + "/DISKINFO"))
    if (entry.is_regular_file()) lists.push_back(entry.path().filename().string());
  std::sort(lists.begin(), lists.end());
  EXPECT_EQ(lists, (std::vector<std::string>{"CD000000.CDX", "CD000000.DBF", "CD000001.CDX",
                                             "CD000001.DBF", "CD000002.CDX", "CD000002.DBF"}));
  for (const std::string& list : lists)
    EXPECT_EQ(
        readFile(ws.work() + "/DISKINFO/" + list),
        readFile(std::string(CDINDEX_SOURCE_DIR) + "/tests/app/old_catalogue/DISKINFO/" + list))
        << list;
}

}  // namespace
