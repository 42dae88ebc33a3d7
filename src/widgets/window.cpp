/*
 * Turns a rectangle into a framed, shadowed window image. setRect derives width, height, the
 * shadow's size and imageSize, two bytes a cell (character, then attribute). draw first reads the
 * cells that the shadow will cover, so their characters survive. It then fills the image row by
 * row: the top border with the title, each interior row, the bottom border, each followed by its
 * shadow cells, and last the shadow row. The whole image is written with one writeCells. saveUnder
 * and restoreUnder copy exactly that rectangle.
 */
#include "widgets/window.h"

#include <algorithm>

Window::Window(Screen& screen) : Window(19, 6, 60, 12, screen) {}

Window::Window(uint16_t l, uint16_t t, uint16_t r, uint16_t b, Screen& screen) : screen_(screen) {
  setColours(14, 1);
  setRect(l, t, r, b);
}

void Window::setColours(uint8_t fg, uint8_t bg) {
  foreground = fg;
  background = bg;
  frameAttribute = static_cast<uint8_t>(bg * 16 + fg);
}

void Window::setRect(uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
  // A frame past the right edge gets no shadow rather than a negative one.
  shadowWidth = r + 2 < ScreenColumns ? 2 : std::max(0, ScreenColumns - 1 - r);
  shadowHeight = b + 1 < ScreenRows - 1 ? 1 : 0;
  // Corners out of order make an empty window that draws nothing.
  width = r >= l ? r - l + 1 : 0;
  height = b >= t ? b - t + 1 : 0;
  // For the default (19, 6, 60, 12) the sizes are width 42, height 7 and shadow 2 by 1, so the
  // image is 44 × 8 × 2 = 704 bytes.
  imageSize = width > 0 && height > 0 ? (width + shadowWidth) * (height + shadowHeight) * 2 : 0;
  image.assign(static_cast<size_t>(imageSize), 0);
}

void Window::setTitle(const std::string& text) {
  title = std::string(1, static_cast<char>(TitleOpen)) + " " + text + " " +
          std::string(1, static_cast<char>(TitleClose));
  // Offset 1 puts the opening bracket one cell after the top-left corner.
  titleOffset = 1;
}

void Window::draw() {
  // The frame needs its two corners on every row and column.
  if (width < 2 || height < 2) return;
  const int columns = width + shadowWidth;
  // strip holds shadowWidth cells for each frame row; below holds the whole row under the frame,
  // from left to right + shadowWidth.
  std::vector<uint8_t> strip(static_cast<size_t>(shadowWidth * height * 2), 0);
  std::vector<uint8_t> below(static_cast<size_t>(columns * 2), 0);
  if (shadowWidth > 0)
    screen_.readCells(static_cast<uint16_t>(right + 1), top,
                      static_cast<uint16_t>(right + shadowWidth), bottom, strip.data());
  if (shadowHeight > 0)
    screen_.readCells(left, static_cast<uint16_t>(bottom + 1),
                      static_cast<uint16_t>(right + shadowWidth), static_cast<uint16_t>(bottom + 1),
                      below.data());

  uint8_t* cell = image.data();
  auto put = [&](uint8_t character, uint8_t attribute) {
    *cell++ = character;
    *cell++ = attribute;
  };
  auto shadowStrip = [&](int row, bool shaded) {
    for (int i = 0; i < shadowWidth; ++i) {
      const uint8_t* from = &strip[static_cast<size_t>((row * shadowWidth + i) * 2)];
      // The top row's strip passes false, so those cells keep their own attribute: the shadow
      // starts one row lower.
      put(from[0], shaded ? shadowAttribute : from[1]);
    }
  };

  const int border = width - 2;
  const int titleLength =
      titleOffset < 0 ? 0 : std::min<int>(static_cast<int>(title.size()), border - titleOffset);
  put(FrameTopLeft, frameAttribute);
  for (int i = 0; i < border; ++i) {
    bool inTitle = titleLength > 0 && i >= titleOffset && i < titleOffset + titleLength;
    put(inTitle ? static_cast<uint8_t>(title[static_cast<size_t>(i - titleOffset)])
                : FrameHorizontal,
        frameAttribute);
  }
  put(FrameTopRight, frameAttribute);
  shadowStrip(0, false);

  for (int row = 1; row < height - 1; ++row) {
    put(FrameVertical, frameAttribute);
    for (int i = 0; i < border; ++i) put(' ', frameAttribute);
    put(FrameVertical, frameAttribute);
    shadowStrip(row, true);
  }

  put(FrameBottomLeft, frameAttribute);
  for (int i = 0; i < border; ++i) put(FrameHorizontal, frameAttribute);
  put(FrameBottomRight, frameAttribute);
  shadowStrip(height - 1, true);

  if (shadowHeight > 0) {
    // The shadow row's first cell is left as it was, because the shadow is shifted one column
    // right.
    put(below[0], below[1]);
    for (int i = 1; i < columns; ++i) put(below[static_cast<size_t>(i * 2)], shadowAttribute);
  }

  // The image has been filled row by row in the same order that readCells uses for the rectangle,
  // so the single write covers frame and shadow together.
  screen_.writeCells(left, top, static_cast<uint16_t>(right + shadowWidth),
                     static_cast<uint16_t>(bottom + shadowHeight), image.data());
}

void Window::saveUnder(uint8_t* buffer) const {
  if (imageSize == 0) return;
  screen_.readCells(left, top, static_cast<uint16_t>(right + shadowWidth),
                    static_cast<uint16_t>(bottom + shadowHeight), buffer);
}

void Window::restoreUnder(const uint8_t* buffer) const {
  if (imageSize == 0) return;
  screen_.writeCells(left, top, static_cast<uint16_t>(right + shadowWidth),
                     static_cast<uint16_t>(bottom + shadowHeight), buffer);
}
