#pragma once
// The screen on the PC's colour text page (the platform's text device): the
// rectangle operations and write store into the page directly; cursor,
// cursor shape, scrolling and teletype output go through the device, as
// they went through the BIOS. The cursor position is read back from the
// device before every operation that needs it, so output made behind this
// object's back never leaves it stale.

#include "screen/screen.h"

class PcScreen : public Screen {
 public:
  PcScreen() = default;
  // Leaves the normal cursor behind.
  ~PcScreen() override;

  void carriageReturn() override;
  void lineFeed(uint16_t count) override;
  void write(const char* text, size_t length) override;
  using Screen::write;
  void writeTty(const char* text) override;
  void gotoXY(uint16_t x, uint16_t y) override;
  uint16_t whereX() override;
  uint16_t whereY() override;
  void setCursor(uint16_t shape) override;
  uint16_t getCursor() override;
  int readChars(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                char* buffer) override;
  int writeChars(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                 const char* characters) override;
  int readCells(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                uint8_t* buffer) override;
  int writeCells(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                 const uint8_t* cells) override;
  void scrollUp(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t lines,
                uint8_t attribute) override;

  uint16_t page = 0;
  uint16_t row = 0;
  uint16_t column = 0;

 private:
  void refreshCursor();
};
