#include "screen/command_screen.h"

#include <memory>

#include "screen/screen.h"

void keepScreenAround(Screen& screen, bool clearScreen, const std::function<void()>& command) {
  // Four kilobytes of cells: kept off the stack of a caller that may be deep.
  auto snapshot = std::make_unique<ScreenSnapshot>();
  saveScreen(*snapshot, screen);
  try {
    if (clearScreen) {
      screen.setForeground(7);
      screen.setBackground(0);
      screen.clearRect(0, 0, ScreenColumns - 1, ScreenRows - 1);
    }
    command();
  } catch (...) {
    restoreScreen(*snapshot, screen);
    throw;
  }
  restoreScreen(*snapshot, screen);
}

void keepCurrentScreenAround(bool clearScreen, const std::function<void()>& command) {
  keepScreenAround(*currentScreen, clearScreen, command);
}
