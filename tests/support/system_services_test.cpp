/*
 * Tests beep, which calls the installed bell handler only above eighteen hertz but always waits
 * the given time, and fileExists and makeDirectory, which take backslashed, case-insensitive DOS
 * paths inside a scratch directory.
 */
#include "support/system_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/sound.h"
#include "scratch_dir.h"

namespace {

// Global, so the Beep test resets it after installing countBell and before the first beep.
int bells = 0;
void countBell() {
  ++bells;
}

// Elapsed milliseconds of a beep, counting the bells it rings.
long timedBeep(unsigned frequency, unsigned milliseconds) {
  auto start = std::chrono::steady_clock::now();
  beep(frequency, milliseconds);
  auto elapsed = std::chrono::steady_clock::now() - start;
  return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

TEST(Beep, RingsAboveEighteenHertzAndAlwaysWaits) {
  platform::setBellHandler(countBell);
  bells = 0;
  EXPECT_GE(timedBeep(1568, 40), 40);
  EXPECT_EQ(bells, 1);
  // Neither 18 Hz nor 0 Hz rings: the count stays at one, though each still waits its full time.
  EXPECT_GE(timedBeep(18, 40), 40);
  EXPECT_GE(timedBeep(0, 5), 5);
  EXPECT_EQ(bells, 1);
  platform::setBellHandler(nullptr);
  beep(1568, 0);  // the silent default
  EXPECT_EQ(bells, 1);
}

TEST(SystemServices, FileExistsAndMakeDirectory) {
  ScratchDir scratch;
  scratch.file("CTL/_MDC.DBF");
  scratch.enter();
  EXPECT_TRUE(fileExists("CTL\\_MDC.DBF"));
  EXPECT_TRUE(fileExists("ctl\\_mdc.dbf"));
  EXPECT_TRUE(fileExists("CTL"));
  EXPECT_FALSE(fileExists("CTL\\_GSET.DBF"));
  ::unsetenv("CDINDEX_DRIVE_Q");
  EXPECT_FALSE(fileExists("Q:\\"));

  EXPECT_EQ(makeDirectory("DISKINFO"), 0);
  EXPECT_TRUE(fileExists("DISKINFO"));
  EXPECT_EQ(makeDirectory("DISKINFO"), -1);
  EXPECT_EQ(makeDirectory("diskinfo"), -1);  // the same directory to DOS
  EXPECT_EQ(makeDirectory("NOPARENT\\SUB"), -1);
  EXPECT_EQ(makeDirectory("Q:\\NEW"), -1);
}

}  // namespace
