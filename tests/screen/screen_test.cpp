// Golden-screen tests: the screen driver renders into the memory device and
// rows and attributes are compared with literals.

#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "screen/keyboard.h"
#include "terminal/memory_device.h"

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test draws on a newly installed memory device, and the attribute starts from a known
    // value so expected attributes can be written as literals.
    device = &terminal::installMemoryDevice();
    screen.attribute = 0x07;
  }

  // A page whose every cell is distinct enough to show moves: row letters.
  void fillRows() {
    for (uint16_t row = 0; row < 25; ++row) {
      screen.gotoXY(0, row);
      screen.write(std::string(80, static_cast<char>('A' + row)));
    }
  }

  terminal::MemoryDevice* device = nullptr;
  // Bound to the global current screen when the fixture is constructed; it draws on whichever
  // device SetUp installs.
  Screen& screen = *currentScreen;
};

std::string blanks(size_t n) {
  return std::string(n, ' ');
}

TEST_F(ScreenTest, WriteRunsOntoTheNextRowButTheCursorStaysOnItsRow) {
  screen.gotoXY(75, 3);
  // From column 75, five characters fit on row 3 and five run on into row 4. The cursor column
  // ends at 5 (75 + 10 − 80) while its row stays 3.
  screen.write("ABCDEFGHIJ");
  EXPECT_EQ(device->rowText(3), blanks(75) + "ABCDE");
  EXPECT_EQ(device->rowText(4), "FGHIJ" + blanks(75));
  EXPECT_EQ(screen.whereX(), 5);
  EXPECT_EQ(screen.whereY(), 3);
  EXPECT_EQ(device->attributeAt(79, 3), 0x07);
}

TEST_F(ScreenTest, WriteStopsAtTheLastCell) {
  fillRows();
  screen.gotoXY(78, 24);
  // Only "12" fits before the last cell, and the rest is dropped rather than wrapped to row 0. The
  // cursor column still becomes 3 (78 + 5 − 80).
  screen.write("12345");
  EXPECT_EQ(device->rowText(24), std::string(78, 'Y') + "12");
  EXPECT_EQ(device->rowText(0), std::string(80, 'A'));  // nothing wrapped to the top
  EXPECT_EQ(screen.whereX(), 3);
  EXPECT_EQ(screen.whereY(), 24);
}

TEST_F(ScreenTest, WriteWithTheCursorOffThePageStoresNothing) {
  fillRows();
  // Row 40 is below the 25-row page.
  screen.gotoXY(10, 40);
  screen.write("XYZ");
  for (int row = 0; row < 25; ++row)
    EXPECT_EQ(device->rowText(row), std::string(80, static_cast<char>('A' + row)));
}

TEST_F(ScreenTest, LineFeedOnTheLastRowScrollsTheWholeScreen) {
  fillRows();
  screen.attribute = 0x1E;
  screen.gotoXY(7, 24);
  // The whole page moves up one row, and the new bottom row is blank in the current attribute
  // 0x1E. Moved rows keep their own attribute, and the cursor stays at column 7 of row 24.
  screen.lineFeed(1);
  EXPECT_EQ(device->rowText(0), std::string(80, 'B'));
  EXPECT_EQ(device->rowText(23), std::string(80, 'Y'));
  EXPECT_EQ(device->rowText(24), blanks(80));
  EXPECT_EQ(device->attributeAt(0, 24), 0x1E);
  EXPECT_EQ(device->attributeAt(0, 23), 0x07);
  EXPECT_EQ(screen.whereX(), 7);
  EXPECT_EQ(screen.whereY(), 24);

  screen.gotoXY(3, 22);
  // Counting the earlier scroll, the page has now scrolled three times, so row 0 holds row D.
  screen.newLine(4);  // two rows down, then two scrolls
  EXPECT_EQ(screen.whereX(), 0);
  EXPECT_EQ(screen.whereY(), 24);
  EXPECT_EQ(device->rowText(0), std::string(80, 'D'));
}

TEST_F(ScreenTest, ColourBitRules) {
  struct Case {
    uint8_t start;
    bool foreground;
    int colour;
    uint8_t expected;
  };
  // setForeground keeps only the old background, taking the low four bits and bit 7 from the
  // colour: 0x9E with 0x0F gives 0x10 | 0x0F = 0x1F. setBackground puts the colour's low three
  // bits at bits 4–6 and keeps the rest: 0x8E with 4 gives 0x40 | 0x8E = 0xCE.
  const Case cases[] = {
      {0x07, true, 0x8E, 0x8E},  // yellow with blink
      {0x17, true, 0x0E, 0x1E},  // background kept
      {0x9E, true, 0x0F, 0x1F},  // blink comes from the argument only
      {0x07, false, 9, 0x17},    // low three bits: blue
      {0x8E, false, 4, 0xCE},    // foreground and blink kept
      {0x7F, false, 0, 0x0F},
  };
  for (const Case& c : cases) {
    screen.attribute = c.start;
    if (c.foreground)
      screen.setForeground(c.colour);
    else
      screen.setBackground(c.colour);
    EXPECT_EQ(screen.attribute, c.expected) << std::hex << int{c.start} << " " << c.colour;
  }
}

TEST_F(ScreenTest, WriteColouredUsesATemporaryAttribute) {
  screen.attribute = 0x9E;
  screen.gotoXY(0, 0);
  // With background −1, the background of 0x9E stays and foreground 15 replaces the rest, giving
  // 0x1F. Both calls, and putColoured after them, leave screen.attribute at 0x9E.
  screen.writeColoured("Hi", 15, -1);  // background kept, blink dropped
  screen.writeColoured("!", 14, 1);
  screen.putColoured('x', 4, 7);
  EXPECT_EQ(device->rowText(0).substr(0, 4), "Hi!x");
  EXPECT_EQ(device->attributeAt(0, 0), 0x1F);
  EXPECT_EQ(device->attributeAt(1, 0), 0x1F);
  EXPECT_EQ(device->attributeAt(2, 0), 0x1E);
  EXPECT_EQ(device->attributeAt(3, 0), 0x74);
  EXPECT_EQ(screen.attribute, 0x9E);
  EXPECT_EQ(screen.whereX(), 4);
}

TEST_F(ScreenTest, CursorShapesRoundTrip) {
  for (uint16_t shape : {CursorHidden, CursorBlock, CursorNormal}) {
    screen.setCursor(shape);
    EXPECT_EQ(screen.getCursor(), shape);
  }
}

TEST_F(ScreenTest, InvalidRectanglesAreRefusedAndChangeNothing) {
  fillRows();
  uint8_t cells[4000];
  std::memset(cells, 0xAA, sizeof cells);
  // Column 80 is past the last column, 79, and a right edge left of the left edge is refused. Both
  // return 0 and leave the buffer untouched.
  EXPECT_EQ(screen.writeCells(0, 0, 80, 24, cells), 0);
  EXPECT_EQ(screen.readCells(3, 10, 2, 12, cells), 0);
  EXPECT_EQ(cells[0], 0xAA);
  // Row 25 is below the page, and in readChars the bottom row 4 lies above the top row 5.
  EXPECT_EQ(screen.writeChars(0, 20, 5, 25, "x"), 0);
  EXPECT_EQ(screen.readChars(5, 5, 5, 4, reinterpret_cast<char*>(cells)), 0);
  // A ten-column source placed at column 75 would end at column 84.
  EXPECT_EQ(screen.moveRect(0, 0, 9, 0, 75, 0), 0);   // target runs off the right
  EXPECT_EQ(screen.moveRect(0, 0, 9, 0, 0, 25), 0);   // target below the screen
  EXPECT_EQ(screen.moveRect(70, 0, 80, 0, 0, 1), 0);  // source invalid
  // Although left exceeds right and nothing is cleared, the cursor still goes to the given corner.
  screen.clearRect(10, 10, 5, 5);                     // nothing drawn, cursor moved
  EXPECT_EQ(screen.whereX(), 10);
  EXPECT_EQ(screen.whereY(), 10);
  for (int row = 0; row < 25; ++row)
    EXPECT_EQ(device->rowText(row), std::string(80, static_cast<char>('A' + row)));
}

TEST_F(ScreenTest, RectangleOperations) {
  fillRows();
  screen.attribute = 0x30;
  // Columns 2–4 of rows 1–2 become blanks in the current attribute, and the cursor ends at the
  // top-left corner.
  screen.clearRect(2, 1, 4, 2);
  EXPECT_EQ(device->rowText(1).substr(0, 6), "BB   B");
  EXPECT_EQ(device->attributeAt(2, 2), 0x30);
  EXPECT_EQ(screen.whereX(), 2);
  EXPECT_EQ(screen.whereY(), 1);

  screen.attribute = 0x4F;
  // Rows 3–4, columns 0–2, land at column 10 of row 20. Column 9 still shows row 20's own letter
  // U, then "DDD" from row 3.
  EXPECT_EQ(screen.moveRect(0, 3, 2, 4, 10, 20), 1);
  EXPECT_EQ(device->rowText(20).substr(9, 5), "UDDDU");
  EXPECT_EQ(device->rowText(21).substr(9, 5), "VEEEV");
  EXPECT_EQ(device->attributeAt(10, 20), 0x4F);  // written in the current attribute

  uint8_t cells[4] = {'a', 0x12, 'b', 0x34};
  // Each cell is a character byte followed by an attribute byte, so the bytes read back equal
  // those written.
  EXPECT_EQ(screen.writeCells(78, 24, 79, 24, cells), 1);
  uint8_t back[4] = {};
  EXPECT_EQ(screen.readCells(78, 24, 79, 24, back), 1);
  EXPECT_EQ(std::memcmp(cells, back, 4), 0);
}

TEST_F(ScreenTest, PaintBackdropRows) {
  // Rows 0–23 are filled with byte 0xB0 in attribute 0x79. Row 24 is the status line in 0x74: a
  // blank, the title, two blanks, then the notice.
  screen.paintBackdrop("CDROM Indexer");
  std::string status = device->rowText(24);
  EXPECT_EQ(status.substr(0, 14), " CDROM Indexer");
  EXPECT_EQ(status.substr(14, 2), "  ");
  EXPECT_NE(status[16], ' ');  // the notice's text begins after its two blanks
  EXPECT_EQ(status.substr(66), blanks(14));
  EXPECT_NE(status.substr(16, 50).back(), ' ');  // 52-character notice fills 14..65
  for (int column = 0; column < 80; ++column) EXPECT_EQ(device->attributeAt(column, 24), 0x74);
  for (int row = 0; row < 24; ++row) {
    EXPECT_EQ(device->rowText(row), std::string(80, '\xB0'));
    EXPECT_EQ(device->attributeAt(0, row), 0x79);
    EXPECT_EQ(device->attributeAt(79, row), 0x79);
  }

  screen.clearRect(0, 0, 79, 24);
  // A null title repaints the status line of the previous call.
  screen.paintBackdrop(nullptr);  // the previous status line again
  EXPECT_EQ(device->rowText(24), status);

  // The blank and the title take at most 28 columns, so 27 characters are kept, and the notice's
  // two blanks follow at columns 28–29.
  screen.paintBackdrop("A title far longer than twenty-eight characters");
  EXPECT_EQ(device->rowText(24).substr(0, 30), " A title far longer than twe  ");
}

TEST_F(ScreenTest, SnapshotPutsBackCellsColourAndCursor) {
  fillRows();
  screen.attribute = 0x1E;
  screen.setCursor(CursorBlock);
  screen.gotoXY(12, 7);
  ScreenSnapshot snapshot;
  // The snapshot holds the cells, the attribute, the cursor shape and the cursor position, and
  // restoreScreen puts all four back after the page was cleared.
  saveScreen(snapshot, screen);

  screen.attribute = 0x70;
  screen.setCursor(CursorHidden);
  screen.clearRect(0, 0, 79, 24);
  restoreScreen(snapshot, screen);

  for (int row = 0; row < 25; ++row)
    EXPECT_EQ(device->rowText(row), std::string(80, static_cast<char>('A' + row)));
  EXPECT_EQ(screen.attribute, 0x1E);
  EXPECT_EQ(screen.getCursor(), CursorBlock);
  EXPECT_EQ(screen.whereX(), 12);
  EXPECT_EQ(screen.whereY(), 7);
}

TEST_F(ScreenTest, TeletypeActsOnControlsWrapsAndScrolls) {
  screen.attribute = 0x2A;
  screen.clearRect(0, 0, 79, 24);
  screen.gotoXY(78, 23);
  // 'a' and 'b' fill columns 78–79, 'c' wraps to column 0 of row 24 in attribute 0x2A, and '\a'
  // rings the device bell without writing a cell.
  screen.writeTty("abc\a");  // wraps after column 79
  EXPECT_EQ(device->rowText(23).substr(78), "ab");
  EXPECT_EQ(device->rowText(24).substr(0, 2), "c ");
  EXPECT_EQ(device->attributeAt(0, 24), 0x2A);  // the cell keeps its attribute
  EXPECT_EQ(device->bells, 1);
  // The backspace takes the cursor from column 1 back to column 0, so 'X' overwrites 'c'. The line
  // feed on the bottom row then scrolls it up to row 23, and "next" is written on row 24.
  screen.writeTty("\bX\r\nnext");  // backspace, carriage return, line feed scrolls
  EXPECT_EQ(device->rowText(23).substr(0, 2), "X ");
  EXPECT_EQ(device->rowText(24).substr(0, 5), "next ");
  EXPECT_EQ(screen.whereX(), 4);
  EXPECT_EQ(screen.whereY(), 24);
}

TEST_F(ScreenTest, PressAnyKeyWritesItsTextAndTakesOneKey) {
  device->feedKey('x');
  device->feedKey('y');
  screen.gotoXY(0, 2);
  // pressAnyKey writes its prompt at the cursor and takes only the first queued key, 'x', so 'y'
  // is still there to read.
  screen.pressAnyKey();
  EXPECT_EQ(device->rowText(2).substr(0, 17), "Press any key... ");
  EXPECT_EQ(currentKeyboard->readKey(0), 'y');
}

}  // namespace
