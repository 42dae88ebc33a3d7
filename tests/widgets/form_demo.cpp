// A small program for the terminal test: a form of two prompts in a
// framed window over the backdrop. Each time the form ends, the key that
// ended it and the values go on row 20; Esc ends the program.

#include <string>

#include "terminal/text_device.h"
#include "widgets/form.h"
#include "widgets/message_window.h"

int main() {
  terminal::drawFullScreensOnTerminal();
  Screen& screen = *currentScreen;
  screen.setCursor(CursorHidden);
  screen.paintBackdrop("CDROM Indexer");
  FramedMessageWindow window(15, 6, 65, 12);
  window.setTitle("Form");
  window.saveUnder();
  window.draw();
  window.clear();

  std::string drive;
  int32_t disk = 0;
  screen.setForeground(14);
  screen.setBackground(1);
  Form form(4, 7);
  form.add(std::make_unique<TextField>(drive, 1), "Drive Letter:", 17, 8)
      ->field->options.upperCase = true;
  form.add(std::make_unique<IntField>(disk, 3), " Disk Number:", 17, 10);
  for (;;) {
    int32_t key = form.edit();
    std::string result = "Ended with " + std::to_string(key) + ": drive " + drive + ", disk " +
                         std::to_string(disk) + "  ";
    screen.gotoXY(15, 20);
    screen.writeColoured(result.c_str(), 15, 0);
    if (key == KeyEsc) break;
  }
  terminal::shutdownTextDevice();
  return 0;
}
