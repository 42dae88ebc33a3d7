#pragma once
// A framed window: a double-line frame with an optional title set into its
// top border and a drop shadow on its right and lower edges. It paints only
// its frame, its empty interior and its shadow, all in one piece with one
// writeCells; its owner writes the contents and saves and restores what
// lies under it.
//
// The cell image covers (left, top, right + shadowWidth, bottom +
// shadowHeight): the frame plus a shadow offset by one row and one column.
// Shadowed cells keep their characters and turn dark grey on black. At the
// screen's right edge the shadow narrows (one column for a frame ending at
// column 78, none at 79); the shadow row is never on row 24 (the status
// line), so a frame ending on row 23 or 24 has none.

#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen.h"

constexpr uint8_t FrameTopLeft = 201;
constexpr uint8_t FrameHorizontal = 205;
constexpr uint8_t FrameTopRight = 187;
constexpr uint8_t FrameVertical = 186;
constexpr uint8_t FrameBottomLeft = 200;
constexpr uint8_t FrameBottomRight = 188;
constexpr uint8_t TitleOpen = 181;
constexpr uint8_t TitleClose = 198;

class Window {
 public:
  // (19, 6, 60, 12), yellow on blue, no title.
  explicit Window(Screen& screen = *currentScreen);
  Window(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
         Screen& screen = *currentScreen);

  void setColours(uint8_t foreground, uint8_t background);
  // Stores the rectangle and derives the shadow and image sizes.
  void setRect(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom);
  // The title goes into the top border between its brackets, one blank
  // either side; it is cut so that it ends inside the border.
  void setTitle(const std::string& text);

  // Frame, interior and shadow; the cursor and the screen's attribute are
  // left alone. A window whose shadow rectangle leaves the screen draws
  // nothing.
  void draw();
  // What lies under the window and its shadow, imageSize bytes.
  void saveUnder(uint8_t* buffer) const;
  void restoreUnder(const uint8_t* buffer) const;

  uint16_t left = 0, top = 0, right = 0, bottom = 0;
  uint8_t foreground = 14;
  uint8_t background = 1;
  uint8_t frameAttribute = 0x1E;
  uint8_t shadowAttribute = 0x08;
  int32_t width = 0, height = 0;
  int32_t imageSize = 0;
  int32_t shadowWidth = 0;
  int32_t shadowHeight = 0;
  std::vector<uint8_t> image;
  std::string title;
  int32_t titleOffset = -1;

 private:
  Screen& screen_;
};
