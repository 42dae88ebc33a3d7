// Framed windows drawn on the memory device over the backdrop.

#include "widgets/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "golden_screen.h"
#include "terminal/memory_device.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = &terminal::installMemoryDevice();
    currentScreen->paintBackdrop("CDROM Indexer");
  }
  uint8_t charAt(int column, int row) const {
    return static_cast<uint8_t>(device->rowText(row)[static_cast<size_t>(column)]);
  }
  terminal::MemoryDevice* device = nullptr;
};

TEST_F(WindowTest, TitledWindowWithShadowOverTheBackdrop) {
  Window window(5, 3, 31, 18);
  window.setTitle("Disk Changer Config");
  EXPECT_EQ(window.shadowWidth, 2);
  EXPECT_EQ(window.shadowHeight, 1);
  // Two bytes per cell, by the formula checked in the next test: columns 5 to 31 are 27 plus a
  // shadow of 2, rows 3 to 18 are 16 plus 1, so 29 × 17 × 2 = 986.
  EXPECT_EQ(window.imageSize, 986);  // 29 x 17 cells
  window.draw();
  EXPECT_GOLDEN_SCREEN(*device, "widgets/golden/window_titled.txt");

  // The shadow is offset by one row and one column and keeps the shade.
  for (int row = 4; row <= 18; ++row)
    for (int column : {32, 33}) {
      EXPECT_EQ(device->attributeAt(column, row), 0x08) << column << "," << row;
      EXPECT_EQ(charAt(column, row), 176);
    }
  for (int column = 6; column <= 33; ++column) EXPECT_EQ(device->attributeAt(column, 19), 0x08);
  // Cells just outside the shadow keep the backdrop's attribute: the shadow starts one row lower
  // and one column to the right of the window.
  EXPECT_EQ(device->attributeAt(32, 3), 0x79);
  EXPECT_EQ(device->attributeAt(33, 3), 0x79);
  EXPECT_EQ(device->attributeAt(5, 19), 0x79);
  EXPECT_EQ(device->attributeAt(34, 10), 0x79);

  // 201, 205, 181, blank, the 19 letters, blank, 198, then 205 and 187.
  std::string top = device->rowText(3).substr(5, 27);
  std::string want = "\xC9\xCD\xB5 Disk Changer Config \xC6" + std::string(1, '\xCD') + "\xBB";
  EXPECT_EQ(top, want);
}

TEST_F(WindowTest, ShadowNarrowsAtTheRightEdgeAndNeverCoversTheStatusLine) {
  struct Case {
    uint16_t right, bottom;
    int shadowWidth, shadowHeight;
  };
  // The shadow is trimmed to end by column 79 and to stay off row 24. Right edge 77 keeps 2
  // columns, 78 keeps 1 and 79 keeps none; bottom 23 or 24 loses the shadow row.
  for (Case c : {Case{77, 21, 2, 1}, Case{78, 22, 1, 1}, Case{79, 23, 0, 0}, Case{60, 24, 2, 0},
                 Case{79, 10, 0, 1}}) {
    Window window(40, 5, c.right, c.bottom);
    EXPECT_EQ(window.shadowWidth, c.shadowWidth) << c.right;
    EXPECT_EQ(window.shadowHeight, c.shadowHeight) << c.bottom;
    // The saved image covers the window and whatever shadow it kept, at two bytes per cell.
    EXPECT_EQ(window.imageSize,
              (c.right - 40 + 1 + c.shadowWidth) * (c.bottom - 5 + 1 + c.shadowHeight) * 2);
  }
}

TEST_F(WindowTest, WindowsAtTheRightAndBottomEdges) {
  Window atColumn78(50, 1, 78, 6);
  atColumn78.setTitle("78");
  atColumn78.draw();
  Window atColumn79(60, 9, 79, 12);
  atColumn79.setColours(15, 4);
  atColumn79.draw();
  Window atRow22(2, 18, 20, 22);
  atRow22.draw();
  Window atRow23(30, 19, 45, 23);
  atRow23.setColours(0, 7);
  atRow23.draw();
  EXPECT_GOLDEN_SCREEN(*device, "widgets/golden/window_edges.txt");
  EXPECT_EQ(device->attributeAt(79, 2), 0x08);  // the one shadow column
  // atRow23 ends on row 23, so its shadow would fall on row 24 and is dropped.
  EXPECT_EQ(device->attributeAt(0, 24), 0x74);  // the status line is never shaded
  EXPECT_EQ(device->attributeAt(21, 23), 0x08);
}

TEST_F(WindowTest, TitleIsCutInsideTheBorderAndUntitledBorderIsPlain) {
  Window narrow(10, 10, 19, 12);  // border of 8 cells
  narrow.setTitle("A long title");
  narrow.draw();
  // Ten columns hold the corner, one border cell, the opening mark, a blank and five letters
  // before the closing corner, so the title's closing mark does not fit.
  EXPECT_EQ(device->rowText(10).substr(10, 10), "\xC9\xCD\xB5 A lon\xBB");
  Window plain(30, 10, 35, 12);
  plain.draw();
  EXPECT_EQ(device->rowText(10).substr(30, 6), "\xC9\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(device->rowText(11).substr(30, 6), "\xBA    \xBA");
  EXPECT_EQ(device->rowText(12).substr(30, 6), "\xC8\xCD\xCD\xCD\xCD\xBC");
}

TEST_F(WindowTest, SaveUnderAndRestoreUnderPutTheScreenBack) {
  std::vector<uint8_t> before(4000);
  // 4000 bytes is the whole page: 80 columns × 25 rows × two bytes.
  std::memcpy(before.data(), device->page(), 4000);
  Window window(60, 15, 78, 22);
  // The buffer is sized by imageSize so that saveUnder has room for the shadow cells as well as
  // the window's.
  std::vector<uint8_t> saved(static_cast<size_t>(window.imageSize));
  window.saveUnder(saved.data());
  window.draw();
  // Drawing must change the page, or the comparison after restoring would prove nothing.
  EXPECT_NE(std::memcmp(before.data(), device->page(), 4000), 0);
  window.restoreUnder(saved.data());
  EXPECT_EQ(std::memcmp(before.data(), device->page(), 4000), 0);
}

TEST_F(WindowTest, WindowsThatCannotBeDrawnLeaveTheScreenAlone) {
  std::vector<uint8_t> before(4000);
  std::memcpy(before.data(), device->page(), 4000);
  Window offScreen(70, 10, 85, 12);  // right of the last column
  offScreen.draw();
  Window reversed(30, 10, 20, 12);  // corners out of order
  // Corners out of order give an empty image, so there is nothing to save or draw.
  EXPECT_EQ(reversed.imageSize, 0);
  reversed.draw();
  // Bottom row 26 lies past the last row, 24.
  Window tooLow(10, 20, 20, 26);
  tooLow.draw();
  EXPECT_EQ(std::memcmp(before.data(), device->page(), 4000), 0);
}

}  // namespace
