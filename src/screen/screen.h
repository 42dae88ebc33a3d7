#pragma once
// The 80 x 25 colour text screen as every other part of the program sees it.
//
// Geometry: columns 0-79, rows 0-24, operations take (column, row);
// rectangles are (left, top, right, bottom), inclusive, and valid when
// left <= right <= 79 and top <= bottom <= 24. A rectangle operation that
// returns a result gives 1 when done and 0, touching nothing, for an invalid
// rectangle.
//
// A cell is a code page 437 character byte followed by an attribute byte:
// bits 0-3 foreground, bits 4-6 background, bit 7 blink. Cell images
// (readCells, writeCells) use that layout, rows packed at the width.
//
// Screen keeps the current attribute and builds the composite operations
// once from the primitives (carriageReturn onward) that a concrete screen
// supplies.

#include <cstddef>
#include <cstdint>
#include <string>

#include "screen/screen_state.h"

class Screen {
 public:
  virtual ~Screen();

  virtual void setForeground(int colour);
  virtual void setBackground(int colour);
  // Writes at the cursor in a temporary attribute; bg < 0 keeps the current
  // background and drops blink.
  virtual void writeColoured(const char* text, int fg, int bg);
  virtual void putColoured(char character, int fg, int bg);
  virtual void saveState(ScreenState& state);
  virtual void restoreState(const ScreenState& state);
  // "Press any key..." at the cursor, then waits for one key.
  virtual void pressAnyKey();
  // Blanks the rectangle in the current attribute; the cursor goes to
  // (left, top) even when the rectangle is invalid.
  virtual void clearRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
  // Copies the characters (not the attributes) to the rectangle at
  // (newLeft, newTop), written in the current attribute.
  virtual int moveRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                       uint16_t newLeft, uint16_t newTop);
  // Shaded rows 0-23 and the status line on row 24; a null title paints the
  // previous status line again.
  virtual void paintBackdrop(const char* title);
  virtual void newLine(uint16_t count);

  virtual void carriageReturn() = 0;
  // Down count rows in the same column, scrolling the whole screen at row 24.
  virtual void lineFeed(uint16_t count) = 0;
  // Stores length bytes from the cursor on, running onto the next rows and
  // stopping at the last cell; the cursor then stands at column
  // (column + length) mod 80 of its own row.
  virtual void write(const char* text, size_t length) = 0;
  // Teletype output: bell, backspace, line feed and carriage return act;
  // wraps at column 79 and scrolls at row 24; cells keep their attributes.
  virtual void writeTty(const char* text) = 0;
  virtual void gotoXY(uint16_t x, uint16_t y) = 0;
  virtual uint16_t whereX() = 0;
  virtual uint16_t whereY() = 0;
  virtual void setCursor(uint16_t shape) = 0;
  virtual uint16_t getCursor() = 0;
  virtual int readChars(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                        char* buffer) = 0;
  virtual int writeChars(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                         const char* characters) = 0;
  virtual int readCells(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                        uint8_t* buffer) = 0;
  virtual int writeCells(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                         const uint8_t* cells) = 0;
  // Scrolls the rectangle up; the rows that come in are blank in the given
  // attribute; 0 lines blanks the whole rectangle.
  virtual void scrollUp(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                        uint16_t lines, uint8_t attribute) = 0;

  void write(const char* text);
  void write(const std::string& text) { write(text.c_str(), text.size()); }

  uint8_t attribute = 0x0F;
  uint8_t savedAttribute = 0x0F;
};

// True for a rectangle inside the 80 x 25 screen with its corners in order.
bool isValidRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);

// The one screen; never reassigned.
extern Screen* currentScreen;
