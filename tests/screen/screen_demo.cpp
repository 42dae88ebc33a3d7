// A small program for the terminal test: the backdrop with a title, a
// coloured line, and every key typed shown as its key code until 'q'.

#include <cstdio>

#include "screen/keyboard.h"
#include "screen/screen.h"
#include "terminal/text_device.h"

int main() {
  terminal::drawFullScreensOnTerminal();
  Screen& screen = *currentScreen;
  screen.setCursor(CursorHidden);
  screen.paintBackdrop("CDROM Indexer");
  screen.gotoXY(5, 5);
  screen.writeColoured(" Coloured line ", 14, 1);
  screen.gotoXY(5, 7);
  screen.writeColoured("Keys:", 0, 7);
  for (int n = 0;; ++n) {
    int32_t key = currentKeyboard->readKey(0);
    if (key == 'q') break;
    char text[16];
    std::snprintf(text, sizeof text, "key %04X", static_cast<unsigned>(key));
    screen.gotoXY(static_cast<uint16_t>(5 + (n / 14) * 12), static_cast<uint16_t>(8 + n % 14));
    screen.writeColoured(text, 15, 0);
  }
  screen.gotoXY(5, 23);
  screen.writeColoured("Bye", 15, 4);
  terminal::shutdownTextDevice();
  return 0;
}
