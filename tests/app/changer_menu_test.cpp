// The configuration menu on the memory screen with scripted keys, over a
// changer table in a scratch directory.

#include "app/changer_menu.h"

#include <gtest/gtest.h>

#include "app/config_test_support.h"
#include "golden_screen.h"
#include "scratch_dir.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "terminal/memory_device.h"

namespace {

using configtest::ChangerRow;
using configtest::readChangerRows;

class ChangerMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.enter();
    dir.dir("CTL");
    device = &terminal::installMemoryDevice();
    currentKeyboard->upperCase = true;
    currentScreen->paintBackdrop("CDROM Indexer");
  }
  void TearDown() override { changers.close(); }

  void open(const std::vector<ChangerRow>& rows) {
    configtest::makeControlTables(rows);
    changers.open();
  }
  // Runs the menu over the keys; when they run out the input has ended,
  // which ends the menu without a pack.
  void run(const std::vector<int>& keys) {
    for (int key : keys) device->feedKey(key);
    ChangerMenu menu(changers, 5, 3, 25, 12);
    menu.run();
  }
  std::string rowAt(int row, size_t from, size_t length) {
    return device->rowText(row).substr(from, length);
  }

  ScratchDir dir;
  terminal::MemoryDevice* device = nullptr;
  Database changers{kChangerTable};
};

std::vector<ChangerRow> numbered(int count) {
  std::vector<ChangerRow> rows;
  for (int i = 1; i <= count; ++i) rows.emplace_back("E", i);
  return rows;
}

TEST_F(ChangerMenuTest, MenuScreen) {
  open({{"D", 0}, {"E", 1}, {"E", 2, "CD000002.DBF", true}, {"E", 12}, {"F", 0}});
  run({});
  EXPECT_GOLDEN_SCREEN(*device, "app/golden/changer_menu.txt");
  // The red D on the marked row.
  EXPECT_EQ(rowAt(8, 6, 7), "D E   2");
  EXPECT_EQ(device->attributeAt(6, 8), 0x14);
  EXPECT_EQ(device->attributeAt(8, 8), 0x1F);
  // Input that ended is no user's Esc: the mark stays, nothing is packed.
  EXPECT_EQ(readChangerRows().size(), 5u);
  EXPECT_TRUE(readChangerRows()[2].deleted);
}

TEST_F(ChangerMenuTest, DeleteMarksAndUnmarksAndEscRemovesTheMarked) {
  open(numbered(5));
  run({'d', KeyDown, 'D', KeyDown, 'D', KeyDown, KeyDown, 'd'});
  EXPECT_EQ(rowAt(6, 6, 3), "D E");
  EXPECT_EQ(rowAt(7, 6, 3), "D E");
  EXPECT_EQ(rowAt(8, 6, 3), "D E");
  EXPECT_EQ(device->attributeAt(6, 7), 0x14);
  EXPECT_EQ(static_cast<uint8_t>(rowAt(10, 7, 1)[0]), MarkerCharacter);  // redrawn after D
  EXPECT_EQ(rowAt(10, 6, 1), "D");

  run({KeyEnd, 'd', KeyEsc, 'x'});  // x: the input goes on after Esc
  EXPECT_EQ(rowAt(10, 6, 1), " ");  // unmarked again
  EXPECT_EQ(rowAt(10, 8, 5), "E   5");
  EXPECT_EQ(readChangerRows(), (std::vector<ChangerRow>{{"E", 4}, {"E", 5}}));
}

TEST_F(ChangerMenuTest, EditInPlaceEscKeepsWhatWasTyped) {
  open(numbered(3));
  // Row 2: the drive letter typed lower case goes in upper-cased; Esc ends.
  run({KeyDown, 'e', 'g', KeyEsc, 'x'});
  EXPECT_EQ(readChangerRows()[1], (ChangerRow{"G", 2}));
  EXPECT_EQ(rowAt(7, 8, 5), "G   2");
  EXPECT_EQ(static_cast<uint8_t>(rowAt(7, 7, 1)[0]), MarkerCharacter);
  EXPECT_EQ(device->attributeAt(7, 7), 0x1E);

  // Enter edits too: the letter, Enter, then the number, Enter.
  run({KeyEnd, KeyEnter, 'h', KeyEnter, '4', '2', KeyEnter, KeyEsc, 'x'});
  EXPECT_EQ(readChangerRows()[2], (ChangerRow{"H", 42}));
  EXPECT_EQ(rowAt(8, 8, 5), "H  42");
}

TEST_F(ChangerMenuTest, AddOnAFullPageScrollsAndEditsTheNewRowOnTheBottomRow) {
  open(numbered(12));
  run({'a', 'x', KeyEnter, '7', KeyEnter, KeyEsc, 'x'});
  std::vector<ChangerRow> rows = readChangerRows();
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[12], (ChangerRow{"X", 7}));
  EXPECT_EQ(rowAt(6, 6, 7), "  E   2");  // the page scrolled by one
  EXPECT_EQ(rowAt(17, 8, 5), "X   7");
  EXPECT_EQ(static_cast<uint8_t>(rowAt(17, 7, 1)[0]), MarkerCharacter);
}

// An add left without a drive letter adds nothing (Esc at once, Enter on
// the empty letter then Esc, or a blank), and the page is as it was.
TEST_F(ChangerMenuTest, AnAddWithoutADriveLetterAddsNothing) {
  for (const std::vector<int>& keys :
       std::vector<std::vector<int>>{{'a', KeyEsc, KeyEsc},
                                     {'a', KeyEnter, '5', KeyEnter, KeyEsc},
                                     {'a', ' ', KeyEsc, KeyEsc}}) {
    for (int count : {3, 12}) {
      changers.close();
      open(numbered(count));
      run(keys);
      EXPECT_EQ(readChangerRows(), numbered(count)) << keys.size();
      int last = 5 + count;  // the screen row of the last record
      EXPECT_EQ(rowAt(6, 8, 5), "E   1");
      EXPECT_EQ(static_cast<uint8_t>(rowAt(last, 7, 1)[0]), MarkerCharacter);
      if (count < 12) {
        EXPECT_EQ(rowAt(last + 1, 6, 7), std::string(7, ' '));
      }
    }
  }
}

TEST_F(ChangerMenuTest, OtherKeysDoNothing) {
  open(numbered(3));
  run({});
  std::string before = golden::pageText(*device);
  run({'x', 'Q', ' ', '1', KeyLeft, KeyRight, KeyInsert, KeyDelete, KeyBackspace, 0x3B00,
       KeyCtrlY});
  EXPECT_EQ(golden::pageText(*device), before);
  EXPECT_EQ(readChangerRows(), numbered(3));
}

}  // namespace
