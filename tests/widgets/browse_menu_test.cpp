// The browse menu over a small table on the memory device.

#include "widgets/browse_menu.h"

#include <gtest/gtest.h>

#include <cstring>

#include "errors/message_error.h"
#include "golden_screen.h"
#include "menu_test_support.h"

namespace {

// The configuration menu's geometry: window (5, 3, 31, 18), records on rows
// 6 to 17, marker in column 7.
constexpr uint16_t kX = 5, kY = 3, kWidth = 25, kHeight = 12;

// Fixture for every test here: each SetUp installs a fresh memory device, paints the backdrop and
// fills an option list of three entries, which tests that set optionBar show on the window's
// second row.
class BrowseMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device pointer is kept so rows and attributes can be read back; installMemoryDevice
    // hands back a reference.
    device = &terminal::installMemoryDevice();
    currentScreen->paintBackdrop("CDROM Indexer");
    options.addOption("A", "dd");
    options.addOption("E", "dit");
    options.addOption("D", "elete");
    // The option bar attributes checked later, 0x1E and 0x1F, both have 1 in the high nibble,
    // matching this background.
    options.background = 1;
  }
  // The marker stands on the row that shows the current record.
  void expectMarkerOnCurrentRecord(const TestMenu& menu) {
    // Record rows start three below the window's top: rowIndex 0 is screen row 6, and rowIndex 11,
    // the last of kHeight rows, is row 17.
    int row = kY + 3 + menu.rowIndex;
    std::string text = device->rowText(row);
    // The marker sits two columns inside the window, in column 7; the byte is cast because char
    // may be signed.
    EXPECT_EQ(static_cast<uint8_t>(text[kX + 2]), MarkerCharacter);
    // The record text starts at column 8 and fills the NAME field's 10 characters: record 5 gives
    // "Record 5" plus two blanks, and record 13 gives "Record 13" plus one.
    EXPECT_EQ(text.substr(kX + 3, 10),
              "Record " + std::to_string(menu.recordNumber) +
                  std::string(3 - std::to_string(menu.recordNumber).size(), ' '));
    // Every other record row must have a blank in the marker column, so a marker left behind by a
    // move fails here; the stream names the row.
    for (int other = kY + 3; other < kY + 3 + kHeight; ++other) {
      if (other == row) continue;
      EXPECT_EQ(device->rowText(other)[kX + 2], ' ') << other;
    }
  }
  terminal::MemoryDevice* device = nullptr;
  OptionList options;
};

// Five records fit in twelve rows, so the indicator reads 100 and row 11, the row after the fifth
// record, is blank across the window's inside.
TEST_F(BrowseMenuTest, FirstPageOfFiveRecords) {
  MenuTable table(5);
  TestMenu menu(table.db, kX, kY, kWidth, kHeight);
  menu.setTitle("Disk Changer Config");
  menu.optionBar = &options;
  menu.paint();
  EXPECT_GOLDEN_SCREEN(*device, "widgets/golden/menu_5_records.txt");
  // The position indicator fills columns 24 to 29 of the title row.
  EXPECT_EQ(device->rowText(kY).substr(kX + kWidth - 6, 6), "[%100]");
  EXPECT_EQ(device->rowText(11).substr(6, 25), std::string(25, ' '));
}

TEST_F(BrowseMenuTest, FirstPageOfThirtyRecordsWithTheOptionBarColours) {
  MenuTable table(30);
  TestMenu menu(table.db, kX, kY, kWidth, kHeight);
  menu.optionBar = &options;
  menu.paint();
  EXPECT_GOLDEN_SCREEN(*device, "widgets/golden/menu_30_records.txt");
  // The option bar is on row 4, columns 8 to 28, with each option's first text in angle brackets
  // before the rest.
  EXPECT_EQ(device->rowText(4).substr(8, 21), "<A>dd <E>dit <D>elete");
  // The key letter and the text after it carry different attributes.
  EXPECT_EQ(device->attributeAt(9, 4), 0x1E);   // A
  EXPECT_EQ(device->attributeAt(10, 4), 0x1F);  // >
  EXPECT_EQ(device->attributeAt(11, 4), 0x1F);  // dd
  EXPECT_EQ(device->attributeAt(7, 6), 0x1E);   // the marker
  // Painting twelve of the thirty rows leaves the table on record 13, so the indicator reads 40
  // rather than 0.
  EXPECT_EQ(device->rowText(kY).substr(kX + kWidth - 6, 6), "[% 40]");
}

// Each case starts a menu at a given record and row, applies one movement method, and checks the
// new record and row and whether any row was painted again; moves inside the drawn page only move
// the marker. Example: with 30 records, record 15 on row 0 and PgDn, the menu goes to record 27,
// but a page starting at 16 would run past record 30, so the page starts at 19 and record 27 lands
// on row 8.
TEST_F(BrowseMenuTest, Navigation) {
  struct Case {
    int records, height, record, row;
    int32_t key;
    int wantRecord, wantRow;
    bool repainted;
  };
  // clang-format off
  const Case cases[] = {
    {30, 12, 11, 10, KeyDown, 12, 11, false},
    {30, 12, 12, 11, KeyDown, 13, 11, true},   // the 12th Down scrolls
    {30, 12, 30, 11, KeyDown, 30, 11, false},
    {30, 12, 13, 11, KeyUp, 12, 10, false},
    {30, 12, 13, 0, KeyUp, 12, 0, true},
    {30, 12, 1, 0, KeyUp, 1, 0, false},
    {30, 12, 25, 4, KeyPgDn, 30, 9, false},    // the last record is on the page
    {30, 12, 15, 0, KeyPgDn, 27, 8, true},     // page moves up to show record 30 last
    {30, 12, 2, 1, KeyPgDn, 14, 1, true},
    {30, 12, 30, 11, KeyPgDn, 30, 11, false},
    {30, 12, 5, 4, KeyPgUp, 1, 0, false},      // record 1 is on the page
    {30, 12, 20, 2, KeyPgUp, 8, 2, true},
    {30, 12, 14, 9, KeyPgUp, 2, 1, true},      // keeps record 1 on the top row
    {30, 12, 1, 0, KeyPgUp, 1, 0, false},
    {30, 12, 20, 5, KeyHome, 1, 0, true},
    {30, 12, 6, 5, KeyHome, 1, 0, false},
    {30, 12, 3, 2, KeyEnd, 30, 11, true},
    {30, 12, 25, 4, KeyEnd, 30, 9, false},
    {5, 12, 1, 0, KeyEnd, 5, 4, false},
    {5, 12, 1, 0, KeyPgDn, 5, 4, false},
    {5, 12, 5, 4, KeyPgUp, 1, 0, false},
    {5, 12, 3, 2, KeyDown, 4, 3, false},
    {1, 12, 1, 0, KeyDown, 1, 0, false},
    {1, 12, 1, 0, KeyPgDn, 1, 0, false},
    {10, 3, 3, 2, KeyDown, 4, 2, true},
    {10, 3, 8, 0, KeyPgDn, 10, 2, false},
    {10, 3, 4, 0, KeyPgDn, 7, 0, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The message names the failing case.
    SCOPED_TRACE(testing::Message() << c.records << " records, height " << c.height << ", record "
                                    << c.record << " row " << c.row << ", key " << c.key);
    MenuTable table(c.records);
    // Cases with height 3 exercise scrolling in a short window; the height is cast to the
    // constructor's uint16_t.
    TestMenu menu(table.db, kX, kY, kWidth, static_cast<uint16_t>(c.height));
    // Record and row are set directly before paint, so each case starts in the middle of the table
    // without replaying keys.
    menu.recordNumber = c.record;
    menu.rowIndex = static_cast<int16_t>(c.row);
    menu.paint();
    // The count is reset after the first paint, so it only reflects what the movement repainted.
    menu.rowsPainted = 0;
    // Keys map straight to the movement methods, bypassing run and the key queue.
    switch (c.key) {
      case KeyUp:
        menu.lineUp();
        break;
      case KeyDown:
        menu.lineDown();
        break;
      case KeyHome:
        menu.home();
        break;
      case KeyEnd:
        menu.end();
        break;
      case KeyPgUp:
        menu.pageUp();
        break;
      case KeyPgDn:
        menu.pageDown();
        break;
    }
    EXPECT_EQ(menu.recordNumber, c.wantRecord);
    EXPECT_EQ(menu.rowIndex, c.wantRow);
    EXPECT_EQ(menu.rowsPainted > 0, c.repainted);
    // The marker helper assumes kHeight rows, so cases with short windows skip it.
    if (c.height == kHeight) expectMarkerOnCurrentRecord(menu);
  }
}

// From record 1 on row 0, the first eleven Downs move the marker down to row 11. The twelfth
// scrolls the page by one, so row 6 shows record 2 and row 17 shows record 13.
TEST_F(BrowseMenuTest, TwelveDownsScrollByOneRow) {
  MenuTable table(30);
  TestMenu menu(table.db, kX, kY, kWidth, kHeight);
  for (int i = 0; i < 12; ++i) device->feedKey(KeyDown);
  // Esc ends run because TestMenu::handleKey returns true for it.
  device->feedKey(KeyEsc);
  menu.run();
  EXPECT_EQ(menu.recordNumber, 13);
  EXPECT_EQ(menu.rowIndex, 11);
  EXPECT_EQ(device->rowText(6).substr(8, 9), "Record 2 ");
  EXPECT_EQ(device->rowText(17).substr(8, 9), "Record 13");
  EXPECT_EQ(static_cast<uint8_t>(device->rowText(17)[7]), MarkerCharacter);
}

TEST_F(BrowseMenuTest, ShowPositionTexts) {
  MenuTable table(30);
  TestMenu menu(table.db, kX, kY, kWidth, kHeight);
  menu.paint();
  auto indicator = [&] { return device->rowText(kY).substr(kX + kWidth - 6, 6); };
  EXPECT_EQ(indicator(), "[% 40]");  // the table stands on record 13
  // go moves the table without telling the menu; showPosition reads the table's own position
  // rather than the menu's record number.
  table.db.go(1);
  menu.showPosition();
  EXPECT_EQ(indicator(), "[% 0]\xCD");  // no "]" left over from the longer text
  table.db.go(30);
  // Skipping past record 30 leaves the table beyond the last record, which the indicator shows as
  // 100.
  table.db.skip(1);
  menu.showPosition();
  EXPECT_EQ(indicator(), "[%100]");
}

// Keys other than the movement keys reach handleKey in order, while KeyDown is handled by the menu
// itself and moves it to record 2. Run also puts back the screen attribute, cursor position and
// cursor shape, and closes the table it opened.
TEST_F(BrowseMenuTest, RunHandsOtherKeysToTheSubclassAndPutsTheStateBack) {
  MenuTable table(5);
  table.db.close();
  TestMenu menu(table.db, kX, kY, kWidth, kHeight);
  for (int key :
       std::vector<int>{13, 'a', 'E', KeyLeft, KeyRight, KeyInsert, KeyDelete, KeyDown, KeyEsc})
    device->feedKey(key);
  // These values are set before run so the test can see that run puts each one back.
  currentScreen->attribute = 0x2C;
  currentScreen->gotoXY(40, 20);
  currentScreen->setCursor(CursorNormal);
  menu.run();
  EXPECT_EQ(menu.keysHandled,
            (std::vector<int32_t>{13, 'a', 'E', KeyLeft, KeyRight, KeyInsert, KeyDelete, KeyEsc}));
  EXPECT_EQ(menu.recordNumber, 2);
  EXPECT_EQ(currentScreen->attribute, 0x2C);
  EXPECT_EQ(currentScreen->whereX(), 40);
  EXPECT_EQ(currentScreen->getCursor(), CursorNormal);
  EXPECT_FALSE(table.db.isOpen());  // closed again: run opened it
  // Row 3, column 5 is the window's top-left corner, so the frame stays on screen after run
  // returns.
  EXPECT_EQ(static_cast<uint8_t>(device->rowText(3)[5]), FrameTopLeft);  // the window stays
}

// With no records, run throws before drawing anything; the whole 4000-byte page is compared before
// and after.
TEST_F(BrowseMenuTest, EmptyTableDrawsNothing) {
  MenuTable table(0);
  TestMenu menu(table.db, kX, kY, kWidth, kHeight);
  std::vector<uint8_t> before(device->page(), device->page() + 4000);
  try {
    menu.run();
    // This line is reached only if run returns without throwing.
    FAIL() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.text(), "No records in database.");
  }
  EXPECT_EQ(std::memcmp(before.data(), device->page(), 4000), 0);
}

// A menu whose handleKey never returns true cannot end on Esc, so run must return when the fed
// keys run out.
TEST_F(BrowseMenuTest, EndOfInputEndsAMenuThatIgnoresEsc) {
  struct Stubborn : TestMenu {
    using TestMenu::TestMenu;
    // Returns false for every key, Esc included.
    bool handleKey(int32_t) override { return false; }
  };
  MenuTable table(3);
  Stubborn menu(table.db, kX, kY, kWidth, kHeight);
  device->feedKey(KeyDown);
  menu.run();  // returns rather than reading Esc for ever
  EXPECT_EQ(menu.recordNumber, 2);
}

}  // namespace
