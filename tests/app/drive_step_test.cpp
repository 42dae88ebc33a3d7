// One drive's step of the batch check run in this process with no screen:
// its lines go to an output of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/changer_check.h"
#include "app/changer_table.h"
#include "app/config_test_support.h"
#include "app/recording_output.h"
#include "layout/catalogue_layout.h"
#include "scratch_dir.h"

namespace {

TEST(DriveStep, ANewDiscIsIndexedAndThenVerifiedWithoutAScreen) {
  ScratchDir dir;
  dir.enter();
  dir.dir("CTL");
  dir.dir("DISKINFO");
  configtest::makeControlTables({{"D", 0}});
  std::ofstream(dir / "disc/README.TXT") << "hello";
  dir.file("disc/DOCS/A.TXT", 3);
  ::setenv("CDINDEX_DRIVE_D", (dir / "disc").c_str(), 1);

  ChangerTable changers(kChangerTable);
  changers.open();
  char letter = 0;
  long disk = 0;
  ASSERT_TRUE(changers.nextDrive(letter, disk));
  RecordingOutput first;
  checkOneDrive(changers, letter, disk, first);
  EXPECT_EQ(first.text, "\nIndexing D:\\\nIndexing D:\\DOCS\\");
  EXPECT_TRUE(std::filesystem::exists("DISKINFO/CD000000.DBF"));

  RecordingOutput second;
  checkOneDrive(changers, letter, disk, second);
  EXPECT_EQ(second.text, "- verified.");
  changers.close();
  ::unsetenv("CDINDEX_DRIVE_D");
}

}  // namespace
