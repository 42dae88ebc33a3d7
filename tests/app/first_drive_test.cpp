// The first-drive dialog on the memory screen with scripted keys.

#include <gtest/gtest.h>

#include "app/config_screens.h"
#include "app/config_test_support.h"
#include "errors/message_error.h"
#include "golden_screen.h"
#include "scratch_dir.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "terminal/memory_device.h"

namespace {

using configtest::ChangerRow;
using configtest::readChangerRows;

// Each test starts in a fresh scratch directory that has a CTL subdirectory, on a memory device
// with upper-case keys and a white-on-black backdrop titled "CDROM Indexer". The control tables
// are made with no rows before the changer table is opened.
class FirstDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.enter();
    dir.dir("CTL");
    device = &terminal::installMemoryDevice();
    currentKeyboard->upperCase = true;
    currentScreen->setForeground(15);
    currentScreen->setBackground(0);
    currentScreen->paintBackdrop("CDROM Indexer");
    configtest::makeControlTables({});
    changers.open();
  }
  void TearDown() override { changers.close(); }

  // All keys are queued on the memory device before addFirstDrive starts, so the dialog reads them
  // in order as if typed. The result is whatever addFirstDrive returns.
  bool run(const std::vector<int>& keys) {
    for (int key : keys) device->feedKey(key);
    return addFirstDrive(changers);
  }

  ScratchDir dir;
  terminal::MemoryDevice* device = nullptr;
  // Opened in SetUp and closed in TearDown, so every test sees the table open and empty.
  Database changers{kChangerTable};
};

// The question ignores 'x', Enter and Esc, and 'n' makes addFirstDrive throw. The dialog stays
// painted with the typed answer echoed, and no changer row is written.
TEST_F(FirstDriveTest, AnsweringNoEndsWithTheDialogOnTheScreen) {
  try {
    run({'x', KeyEnter, KeyEsc, 'n'});  // only Y and N answer
    FAIL() << "no error";
  } catch (const MessageError& e) {
    EXPECT_STREQ(e.text(), "No drives present.");
  }
  EXPECT_GOLDEN_SCREEN(*device, "app/golden/first_drive_question.txt");
  // These are the 23 columns of row 12 starting at column 15, which hold the question and its
  // echoed answer.
  EXPECT_EQ(device->rowText(12).substr(15, 23), " Add disk now (Y/N)? n ");
  EXPECT_TRUE(readChangerRows().empty());
}

TEST_F(FirstDriveTest, DriveLetterAndDiscNumber) {
  // Enter on the empty letter stays in the field; the input then ends in
  // the disc number, which appends nothing.
  EXPECT_FALSE(run({'y', KeyEnter, KeyEnter, 'e', KeyEnter}));
  EXPECT_GOLDEN_SCREEN(*device, "app/golden/first_drive_letter.txt");
  EXPECT_EQ(device->rowText(7).substr(15, 44), " Enter the drive letter of the first CDROM: ");
  EXPECT_EQ(device->rowText(9).substr(17, 15), "Drive Letter: E");
  EXPECT_EQ(device->rowText(14).substr(17, 15), " Disk Number: 0");
  // Column 31 is 17 plus the 14 characters of "Drive Letter: ", so it is the letter's own cell,
  // and its attribute differs from the label's at column 17.
  EXPECT_EQ(device->attributeAt(31, 9), 0x74);
  EXPECT_EQ(device->attributeAt(17, 9), 0x1E);
  EXPECT_TRUE(readChangerRows().empty());
}

// The page text is captured before the dialog opens so that what it covered can be compared after
// it closes.
TEST_F(FirstDriveTest, AppendsTheRecordAndPutsBackWhatLayUnder) {
  std::string before = golden::pageText(*device);
  EXPECT_TRUE(run({'Y', 'e', KeyEnter, '2', KeyEnter, 'x'}));
  EXPECT_EQ(readChangerRows(), (std::vector<ChangerRow>{{"E", 2}}));
  // Only the colours the dialog's labels were written in remain.
  std::string after = golden::pageText(*device);
  // Each text is cut at its first "cursor", so only the part before that marker is compared.
  EXPECT_EQ(after.substr(0, after.find("cursor")), before.substr(0, before.find("cursor")));
}

}  // namespace
