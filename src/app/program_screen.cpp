/*
 * Puts the screen in the program's state before either mode runs; resetScreen gives colours and
 * cursor back after it, and before an error is shown.
 */
#include "app/program_screen.h"

#include "screen/keyboard.h"
#include "screen/screen.h"

void prepareScreen() {
  Screen& screen = *currentScreen;
  screen.setForeground(15);
  screen.setBackground(0);
  screen.setCursor(CursorHidden);
  screen.clearRect(0, 0, ScreenColumns - 1, ScreenRows - 1);
  currentKeyboard->upperCase = true;
}

void resetScreen() {
  Screen& screen = *currentScreen;
  screen.setForeground(7);
  screen.setBackground(0);
  screen.setCursor(CursorNormal);
}
