/*
 * Draws and drives a scrolling record browser. run opens the table if it has to, paints the frame,
 * the separator, the option bar and a page of rows, then reads keys through waitKey. Cursor keys
 * go to the move methods; every other key goes to the subclass's handleKey. Each move changes
 * recordNumber and rowIndex together, and recordNumber - rowIndex gives the top row's record. A
 * move within the page only erases and redraws the marker; a move off the page repaints every row
 * through paintRows, which leaves the table where showPosition reads it.
 */
#include "widgets/browse_menu.h"

#include <algorithm>
#include <cassert>

#include "errors/message_error.h"
#include "platform/stop_request.h"
#include "widgets/input_field.h"

namespace {

// paintBar writes these straight into screen cells: one left end, width copies of the line, then
// one right end.
constexpr uint8_t SeparatorLeft = 199;
constexpr uint8_t SeparatorLine = 196;
constexpr uint8_t SeparatorRight = 182;

}  // namespace

void OptionList::addOption(const std::string& key, const std::string& rest) {
  options.push_back(Option{key, rest});
}

void OptionList::paint(Screen& screen) const {
  ScreenState state;
  screen.saveState(state);
  screen.setForeground(textColour);
  screen.setBackground(background);
  for (size_t i = 0; i < options.size(); ++i) {
    screen.write(i == 0 ? "<" : " <");
    screen.writeColoured(options[i].key.c_str(), keyColour, background);
    screen.write(">");
    screen.write(options[i].rest);
  }
  screen.restoreState(state);
}

// blankLine holds width blanks, which paintRows writes for rows below the last record.
BrowseMenu::BrowseMenu(Database& t, uint16_t left, uint16_t topRow, uint16_t w, uint16_t h,
                       Screen& screen, Keyboard& keyboard)
    : table(&t),
      window(screen),
      x(left),
      y(topRow),
      width(w),
      // A menu shows at least one row, so the marker always has one.
      height(std::max<uint16_t>(h, 1)),
      blankLine(w, ' '),
      screen_(screen),
      keyboard_(keyboard) {
  window.setColours(frameForeground, frameBackground);
  window.setRect(x, y, static_cast<uint16_t>(x + width + 1), static_cast<uint16_t>(y + height + 3));
}

BrowseMenu::~BrowseMenu() = default;

void BrowseMenu::setTitle(const std::string& text) {
  window.setTitle(text);
}

void BrowseMenu::run() {
  // Remembered so that run closes the table at the end only when run opened it.
  tableWasOpen = table->isOpen();
  if (!tableWasOpen) table->open();
  // This check comes before the screen state is saved and before any painting, so an empty table
  // leaves the screen as it was.
  if (table->recordCount() == 0) throw DatabaseError("No records in database.");
  ScreenState state;
  screen_.saveState(state);
  recordNumber = 1;
  rowIndex = 0;
  paint();
  for (;;) {
    int32_t key = waitKey(keyboard_);
    // A stop request is no user's key: leave without acting on it.
    if (platform::stopRequested() != 0) break;
    // refresh runs after the key is read and before it is handled, so a subclass can repaint rows
    // that others changed before the move uses them.
    refresh();
    // Movement keys are handled here and never reach handleKey. Esc ends the loop only when
    // handleKey lets it pass and the input has ended, because waitKey then gives Esc on every
    // read.
    if (key == KeyUp)
      lineUp();
    else if (key == KeyDown)
      lineDown();
    else if (key == KeyHome)
      home();
    else if (key == KeyEnd)
      end();
    else if (key == KeyPgUp)
      pageUp();
    else if (key == KeyPgDn)
      pageDown();
    else if (handleKey(key) || (key == KeyEsc && keyboard_.inputEnded()))
      break;
    assert(recordNumber >= 1 && recordNumber <= table->recordCount());
    assert(rowIndex >= 0 && rowIndex < static_cast<int>(height));
  }
  screen_.restoreState(state);
  if (!tableWasOpen) table->close();
}

void BrowseMenu::showPosition() {
  // The indicator is six characters wide, starting at x + width - 6, so a narrower menu shows
  // none.
  if (width < 7) return;
  long count = table->recordCount();
  // paintRows leaves the table on the record after the last row shown, and a table at its end
  // counts as count + 1. Example: 40 records with rows 1..10 shown leaves the table on 11, so (11
  // - 1) * 100 / 40 = 25, shown as "[% 25]".
  long current = table->endOfTable() ? count + 1 : table->recordNumber();
  long percent = count > 0 ? std::clamp((current - 1) * 100 / count, 0L, 100L) : 0;
  std::string text = (percent >= 100 ? "[%" : "[% ") + std::to_string(percent) + "]";
  // A shorter text than the last one must not leave its end behind.
  text.resize(6, static_cast<char>(FrameHorizontal));
  screen_.gotoXY(static_cast<uint16_t>(x + width - 6), y);
  screen_.write(text);
}

void BrowseMenu::repaintBar() {
  screen_.gotoXY(static_cast<uint16_t>(x + 3), static_cast<uint16_t>(y + 1));
  // The bar's area is blanked first, so a shorter option bar leaves nothing of a longer one
  // behind.
  screen_.write(std::string(width > 2 ? width - 2 : 0, ' '));
  screen_.gotoXY(static_cast<uint16_t>(x + 3), static_cast<uint16_t>(y + 1));
  if (optionBar != nullptr) optionBar->paint(screen_);
}

void BrowseMenu::paintBar() {
  if (optionBar != nullptr) {
    screen_.gotoXY(static_cast<uint16_t>(x + 3), static_cast<uint16_t>(y + 1));
    optionBar->paint(screen_);
  }
  // Each cell is a character byte followed by this attribute byte, computed as background * 16 +
  // foreground; the default 15 on 1 gives 31.
  uint8_t attribute = static_cast<uint8_t>(frameBackground * 16 + frameForeground);
  std::vector<uint8_t> cells;
  auto put = [&](uint8_t character) {
    cells.push_back(character);
    cells.push_back(attribute);
  };
  put(SeparatorLeft);
  for (int i = 0; i < width; ++i) put(SeparatorLine);
  put(SeparatorRight);
  // The separator runs from x to x + width + 1 on row y + 2, the full width of the window.
  screen_.writeCells(x, static_cast<uint16_t>(y + 2), static_cast<uint16_t>(x + width + 1),
                     static_cast<uint16_t>(y + 2), cells.data());
}

void BrowseMenu::paint() {
  screen_.setCursor(CursorHidden);
  screen_.setForeground(frameForeground);
  screen_.setBackground(frameBackground);
  window.draw();
  paintBar();
  paintRows();
}

void BrowseMenu::eraseMarker() {
  screen_.gotoXY(static_cast<uint16_t>(x + 2), static_cast<uint16_t>(y + 3 + rowIndex));
  screen_.write(" ");
}

void BrowseMenu::drawMarker() {
  screen_.gotoXY(static_cast<uint16_t>(x + 2), static_cast<uint16_t>(y + 3 + rowIndex));
  screen_.putColoured(static_cast<char>(MarkerCharacter), markerColour, -1);
}

void BrowseMenu::paintRows() {
  // The walk starts at the top row's record and moves forward one record per row; rows past the
  // last record are blanked.
  table->go(recordNumber - rowIndex);
  for (int i = 0; i < height; ++i) {
    screen_.gotoXY(static_cast<uint16_t>(x + 1), static_cast<uint16_t>(y + 3 + i));
    if (table->endOfTable()) {
      screen_.write(blankLine);
    } else {
      paintRow();
      table->skip(1);
    }
  }
  // The marker column lies inside the row area, so the marker is drawn after the rows that would
  // cover it. showPosition comes last because it needs the table where the row loop left it.
  drawMarker();
  showPosition();
}

void BrowseMenu::lineUp() {
  if (recordNumber <= 1) return;
  --recordNumber;
  // When the marker is on the top row, rowIndex stays 0 and the repaint makes the new record the
  // top row, scrolling up by one.
  if (rowIndex > 0) {
    eraseMarker();
    --rowIndex;
    drawMarker();
  } else {
    paintRows();
  }
}

void BrowseMenu::lineDown() {
  if (recordNumber >= table->recordCount()) return;
  ++recordNumber;
  // When the marker is on the bottom row, rowIndex stays height - 1 and the repaint moves the top
  // down by one record.
  if (rowIndex + 1 < height) {
    eraseMarker();
    ++rowIndex;
    drawMarker();
  } else {
    paintRows();
  }
}

void BrowseMenu::home() {
  if (recordNumber == 1) return;
  eraseMarker();
  // Record 1 is on the page only when it is the top row; otherwise the rows are repainted from
  // record 1.
  bool onPage = rowIndex + 1 == recordNumber;
  recordNumber = 1;
  rowIndex = 0;
  if (!onPage) paintRows();
  drawMarker();
}

void BrowseMenu::end() {
  const long n = table->recordCount();
  if (recordNumber == n) return;
  eraseMarker();
  // The bottom row shows record recordNumber - rowIndex + height - 1. Example: height 5,
  // recordNumber 8, rowIndex 2 and n 9 give 10 >= 9, so only the marker moves, to row 3. Otherwise
  // record n goes to the bottom row and the page is repainted.
  if (recordNumber + height - 1 - rowIndex >= n) {
    rowIndex = static_cast<int16_t>(rowIndex + (n - recordNumber));
    recordNumber = static_cast<int32_t>(n);
  } else {
    rowIndex = static_cast<int16_t>(height - 1);
    recordNumber = static_cast<int32_t>(n);
    paintRows();
  }
  drawMarker();
}

void BrowseMenu::pageUp() {
  if (recordNumber == 1) return;
  // When record 1 is already the top row, only the marker moves.
  if (rowIndex + 1 == recordNumber) {
    eraseMarker();
    recordNumber = 1;
    rowIndex = 0;
    drawMarker();
    return;
  }
  // Moves back one page height but not below record 1, and rowIndex is cut if the top would fall
  // before record 1. Example: height 5, recordNumber 7, rowIndex 3 give recordNumber 2 and
  // rowIndex 1.
  recordNumber = height < recordNumber ? recordNumber - height : 1;
  if (rowIndex + 1 > recordNumber) {
    eraseMarker();
    rowIndex = static_cast<int16_t>(recordNumber - 1);
    drawMarker();
  }
  paintRows();
}

void BrowseMenu::pageDown() {
  const long n = table->recordCount();
  if (recordNumber == n) return;
  // When the last record is already on the page, the marker moves to it without a repaint.
  if (recordNumber + height - 1 - rowIndex >= n) {
    eraseMarker();
    rowIndex = static_cast<int16_t>(rowIndex + (n - recordNumber));
    recordNumber = static_cast<int32_t>(n);
    drawMarker();
    return;
  }
  // Moves forward one page height, and rowIndex is raised so the page ends on record n. Example:
  // height 5, n 12, recordNumber 5, rowIndex 0 give recordNumber 10; since 10 + 4 > 12, rowIndex
  // becomes 2 and the page shows 8..12.
  recordNumber = static_cast<int32_t>(std::min<long>(recordNumber + height, n));
  if (recordNumber + height - 1 - rowIndex > n) {
    eraseMarker();
    rowIndex = static_cast<int16_t>(height - 1 - (n - recordNumber));
    drawMarker();
  }
  paintRows();
}
