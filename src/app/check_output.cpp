/*
 * Sends the batch check's progress to the current screen; wrapped text is cut at the row's width
 * onto rows of its own, unless the text device keeps long lines whole.
 */
#include "app/check_output.h"

#include <algorithm>
#include <cstddef>

#include "screen/screen.h"
#include "terminal/text_device.h"

void ScreenCheckOutput::newLine() {
  currentScreen->newLine(1);
}

void ScreenCheckOutput::write(std::string_view text) {
  currentScreen->write(text.data(), text.size());
}

void ScreenCheckOutput::writeWrapped(std::string_view text) {
  Screen& screen = *currentScreen;
  if (terminal::textDevice().keepsLongLines()) {
    screen.write(text.data(), text.size());
    return;
  }
  const std::size_t width = static_cast<std::size_t>(ScreenColumns);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t column = screen.whereX();
    if (column >= width) {
      screen.newLine(1);
      column = 0;
    }
    // With 80 columns and the cursor at column 70, a 25-character text is written as 10
    // characters, a new line, then the other 15.
    std::size_t piece = std::min(text.size() - at, width - column);
    screen.write(text.data() + at, piece);
    at += piece;
    if (at < text.size()) screen.newLine(1);
  }
}
