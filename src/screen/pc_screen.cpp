/*
 * Implements the screen on the text device's page. Rectangle operations and write store bytes
 * straight into the page at two bytes per cell. Cursor moves, cursor shape, scrolling and teletype
 * output are calls on the device. Each method that needs the cursor first calls refreshCursor, so
 * the row and column fields mirror the device and output made elsewhere never leaves them stale.
 */
#include "screen/pc_screen.h"

#include <algorithm>

#include "terminal/text_device.h"

namespace {

PcScreen theScreen;

terminal::TextDevice& device() {
  return terminal::textDevice();
}

size_t cellOffset(int row, int column) {
  // Rows are packed at 80 cells of two bytes each; e.g. row 1, column 2 gives (80 + 2) * 2 = 164
  // for the character byte, with the attribute byte at 165.
  return (static_cast<size_t>(row) * ScreenColumns + static_cast<size_t>(column)) * 2;
}

}  // namespace

Screen* currentScreen = &theScreen;

PcScreen::~PcScreen() {
  // At exit the device may already be gone; nothing is left to set then.
  if (terminal::activeTextDevice() != nullptr) setCursor(CursorNormal);
}

void PcScreen::refreshCursor() {
  row = static_cast<uint16_t>(device().cursorRow());
  column = static_cast<uint16_t>(device().cursorColumn());
}

void PcScreen::carriageReturn() {
  refreshCursor();
  device().setCursorPosition(row, 0);
}

void PcScreen::lineFeed(uint16_t count) {
  refreshCursor();
  terminal::TextDevice& d = device();
  for (uint16_t i = 0; i < count; ++i) {
    // At the bottom row each step scrolls the whole screen one line and row stays 24; e.g. count 3
    // from row 23 moves down once and then scrolls twice.
    if (row == ScreenRows - 1)
      d.scrollUp(0, 0, ScreenColumns - 1, ScreenRows - 1, 1, attribute);
    else
      d.setCursorPosition(++row, column);
  }
  // Set again after the loop, since the scrolling branch issues no cursor move of its own.
  d.setCursorPosition(row, column);
}

void PcScreen::write(const char* text, size_t length) {
  refreshCursor();
  terminal::TextDevice& d = device();
  // This path is taken only on a device that keeps long lines and with the cursor row on the page.
  if (d.keepsLongLines() && row < ScreenRows) {
    // No right edge: what passes column 79 continues the same line.
    size_t inRow = column < ScreenColumns ? std::min<size_t>(length, ScreenColumns - column) : 0;
    // A column already past 79 stores nothing in the page (inRow 0), and the offset is held at
    // column 0 to stay in range; e.g. column 75 with length 10 stores 5 cells and hands the last 5
    // to writeBeyondEdge at offset 0.
    uint8_t* cells = d.page() + cellOffset(row, column < ScreenColumns ? column : 0);
    for (size_t i = 0; i < inRow; ++i) {
      cells[i * 2] = static_cast<uint8_t>(text[i]);
      cells[i * 2 + 1] = attribute;
    }
    if (length > inRow)
      d.writeBeyondEdge(row, column + inRow - ScreenColumns, text + inRow, length - inRow);
    // Here the cursor may be left past column 79, unlike in the wrapping case below.
    d.setCursorPosition(row, static_cast<int>(column + length));
    return;
  }
  uint8_t* cells = d.page();
  // Runs on through the following rows and stops at the page's last cell.
  size_t offset = cellOffset(row, column);
  // The offset bound drops whatever would pass the last cell of row 24.
  for (size_t i = 0; i < length && offset < ScreenCellBytes; ++i, offset += 2) {
    cells[offset] = static_cast<uint8_t>(text[i]);
    cells[offset + 1] = attribute;
  }
  // The cursor keeps its row and takes the column modulo 80; e.g. column 70 plus 25 characters
  // gives column 15 of the same row, although the text ran onto the next row.
  device().setCursorPosition(row, static_cast<int>((column + length) % ScreenColumns));
}

void PcScreen::writeTty(const char* text) {
  terminal::TextDevice& d = device();
  for (const char* c = text; *c != '\0'; ++c) d.teletype(*c);
  d.flush();
}

void PcScreen::gotoXY(uint16_t x, uint16_t y) {
  device().setCursorPosition(y, x);
}

uint16_t PcScreen::whereX() {
  refreshCursor();
  return column;
}

uint16_t PcScreen::whereY() {
  refreshCursor();
  return row;
}

void PcScreen::setCursor(uint16_t shape) {
  switch (shape) {
    case CursorBlock:
      device().setCursorShape(0, 7);
      break;
    case CursorNormal:
      device().setCursorShape(6, 7);
      break;
    case CursorHidden:
      device().setCursorShape(0x20, 0);
      break;
    default:  // not used by the program; taken as BIOS scan lines
      device().setCursorShape(static_cast<uint8_t>(shape >> 8), static_cast<uint8_t>(shape));
      break;
  }
}

uint16_t PcScreen::getCursor() {
  terminal::TextDevice& d = device();
  if (d.cursorEnd() == 0) return CursorHidden;
  if (d.cursorStart() == 0) return CursorBlock;
  return CursorNormal;
}

int PcScreen::readChars(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                        char* buffer) {
  // buffer receives the character bytes alone, row by row, and must hold (right - left + 1) *
  // (bottom - top + 1) bytes.
  if (!isValidRect(left, top, right, bottom)) return 0;
  const uint8_t* cells = device().page();
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) *buffer++ = static_cast<char>(cells[cellOffset(y, x)]);
  return 1;
}

int PcScreen::writeChars(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                         const char* characters) {
  // characters must supply one byte per cell, row by row, and each cell takes the current
  // attribute.
  if (!isValidRect(left, top, right, bottom)) return 0;
  uint8_t* cells = device().page();
  for (int y = top; y <= bottom; ++y) {
    // Text written up to the right edge ends the line there (a cleared row).
    if (right == ScreenColumns - 1) device().clearBeyondEdge(y);
    for (int x = left; x <= right; ++x) {
      size_t at = cellOffset(y, x);
      cells[at] = static_cast<uint8_t>(*characters++);
      cells[at + 1] = attribute;
    }
  }
  return 1;
}

int PcScreen::readCells(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                        uint8_t* buffer) {
  // The image has two bytes per cell, so buffer needs twice the cell count; e.g. the full screen
  // takes 80 * 25 * 2 = 4000 bytes.
  if (!isValidRect(left, top, right, bottom)) return 0;
  const uint8_t* cells = device().page();
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      size_t at = cellOffset(y, x);
      *buffer++ = cells[at];
      *buffer++ = cells[at + 1];
    }
  }
  return 1;
}

int PcScreen::writeCells(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                         const uint8_t* source) {
  // Attribute bytes are copied from the image, and unlike writeChars nothing beyond the right edge
  // is cleared.
  if (!isValidRect(left, top, right, bottom)) return 0;
  uint8_t* cells = device().page();
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      size_t at = cellOffset(y, x);
      cells[at] = *source++;
      cells[at + 1] = *source++;
    }
  }
  return 1;
}

void PcScreen::scrollUp(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                        uint16_t lines, uint8_t blankAttribute) {
  device().scrollUp(left, top, right, bottom, lines, blankAttribute);
}
