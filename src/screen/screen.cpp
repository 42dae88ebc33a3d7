/*
 * Builds the composite screen operations once, on top of the primitives a concrete screen
 * supplies. Coloured output swaps the current attribute around a single write. Clearing and moving
 * rectangles go through writeChars and readChars, and the backdrop and snapshots use whole-screen
 * cell images. The attribute field is the state that every write shares, and savedAttribute holds
 * its value only while a coloured write is running.
 */
#include "screen/screen.h"

#include <cstring>
#include <string>
#include <vector>

#include "screen/keyboard.h"

namespace {

// The status line's notice after the title; blank, title (at most 27
// characters) and notice fill the 80 columns.
constexpr char kNotice[] = "  Quillet file manager suite - CD-ROM disc catalogue";
// A blank, at most 27 title characters and these 52 make exactly 80 columns.
static_assert(sizeof kNotice - 1 == 52);

constexpr uint8_t kLightShade = 176;
constexpr uint8_t kBackdropAttribute = 0x79;  // light blue on light grey
constexpr uint8_t kStatusAttribute = 0x74;    // red on light grey

}  // namespace

bool isValidRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
  return left <= right && right < ScreenColumns && top <= bottom && bottom < ScreenRows;
}

Screen::~Screen() = default;

void Screen::setForeground(int colour) {
  // The background bits 4-6 are kept and the foreground and blink bits come from colour; e.g.
  // attribute 0x1F with colour 0x84 gives 0x10 | 0x84 = 0x94.
  attribute = static_cast<uint8_t>((attribute & 0x70) | (colour & 0x8F));
}

void Screen::setBackground(int colour) {
  // Only the low three bits of colour count; e.g. colour 9 gives 0x90 & 0x70 = 0x10, while the
  // foreground and blink bits stay.
  attribute = static_cast<uint8_t>(((colour * 16) & 0x70) | (attribute & 0x8F));
}

void Screen::writeColoured(const char* text, int fg, int bg) {
  // The attribute is put back after the write, so the colours apply only to this text.
  savedAttribute = attribute;
  if (bg >= 0)
    attribute = static_cast<uint8_t>(fg | (bg * 16));
  else
    attribute = static_cast<uint8_t>((attribute & 0x70) | fg);
  write(text, std::strlen(text));
  attribute = savedAttribute;
}

void Screen::putColoured(char character, int fg, int bg) {
  // A one-character string lets the single write primitive serve.
  char text[2] = {character, '\0'};
  savedAttribute = attribute;
  if (bg >= 0)
    attribute = static_cast<uint8_t>(fg | (bg * 16));
  else
    attribute = static_cast<uint8_t>((attribute & 0x70) | fg);
  write(text, 1);
  attribute = savedAttribute;
}

void Screen::saveState(ScreenState& state) {
  state.attribute = attribute;
  state.cursorShape = getCursor();
  state.cursorRow = whereY();
  state.cursorColumn = whereX();
}

void Screen::restoreState(const ScreenState& state) {
  attribute = state.attribute;
  setCursor(state.cursorShape);
  // The shape is set before the position; gotoXY takes the column first.
  gotoXY(state.cursorColumn, state.cursorRow);
}

void Screen::pressAnyKey() {
  write("Press any key...", 16);
  // Mode 0 waits for a keystroke, and its code is dropped.
  currentKeyboard->readKey(0);
}

void Screen::clearRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom) {
  if (isValidRect(left, top, right, bottom)) {
    // One blank per cell, row by row, as writeChars expects; e.g. a 10 x 3 rectangle takes 30
    // spaces.
    std::string blanks(
        static_cast<size_t>(right - left + 1) * static_cast<size_t>(bottom - top + 1), ' ');
    writeChars(left, top, right, bottom, blanks.data());
  }
  gotoXY(left, top);
}

int Screen::moveRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t newLeft,
                     uint16_t newTop) {
  // Computed wide so that a target running off the screen is refused, not
  // wrapped round into range.
  long newRight = long{right} + newLeft - left;
  long newBottom = long{bottom} + newTop - top;
  // e.g. moving columns 70-79 to newLeft 75 gives newRight 84, which is refused here.
  if (!isValidRect(left, top, right, bottom) || newRight >= ScreenColumns ||
      newBottom >= ScreenRows ||
      !isValidRect(newLeft, newTop, static_cast<uint16_t>(newRight),
                   static_cast<uint16_t>(newBottom)))
    return 0;
  std::vector<char> characters(static_cast<size_t>(right - left + 1) *
                               static_cast<size_t>(bottom - top + 1));
  // The whole source is read before anything is written, so overlapping source and target copy the
  // original text.
  readChars(left, top, right, bottom, characters.data());
  writeChars(newLeft, newTop, static_cast<uint16_t>(newRight), static_cast<uint16_t>(newBottom),
             characters.data());
  return 1;
}

void Screen::paintBackdrop(const char* title) {
  // Static, so a null title repaints the last status line; before any title it becomes 80 blanks.
  static std::string statusLine;
  if (title != nullptr) {
    statusLine = std::string(" ") + title;
    // A blank plus the title is cut at 28 bytes, so with the 52-byte notice the line is at most
    // 80.
    if (statusLine.size() > 28) statusLine.resize(28);
    statusLine += kNotice;
  }
  // A short title leaves the line under 80; e.g. title "ab" gives 55 characters, padded with 25
  // blanks.
  if (statusLine.size() < ScreenColumns) statusLine.resize(ScreenColumns, ' ');
  uint8_t image[ScreenCellBytes];
  // Rows 0-23 get the light shade in the backdrop attribute; row 24 follows as the status line.
  for (int cell = 0; cell < (ScreenRows - 1) * ScreenColumns; ++cell) {
    image[cell * 2] = kLightShade;
    image[cell * 2 + 1] = kBackdropAttribute;
  }
  uint8_t* status = image + (ScreenRows - 1) * ScreenColumns * 2;
  for (size_t column = 0; column < ScreenColumns; ++column) {
    status[column * 2] = static_cast<uint8_t>(statusLine[column]);
    status[column * 2 + 1] = kStatusAttribute;
  }
  writeCells(0, 0, ScreenColumns - 1, ScreenRows - 1, image);
}

void Screen::newLine(uint16_t count) {
  carriageReturn();
  lineFeed(count);
}

void Screen::write(const char* text) {
  write(text, std::strlen(text));
}

void saveScreen(ScreenSnapshot& snapshot, Screen& screen) {
  screen.saveState(snapshot.state);
  screen.readCells(0, 0, ScreenColumns - 1, ScreenRows - 1, snapshot.cells);
}

void restoreScreen(const ScreenSnapshot& snapshot, Screen& screen) {
  screen.writeCells(0, 0, ScreenColumns - 1, ScreenRows - 1, snapshot.cells);
  screen.restoreState(snapshot.state);
}
