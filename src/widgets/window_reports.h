#pragma once
// The table engine's error report in a framed window. While a WindowReports
// lives, every report of its engine context (its lines: the error number,
// the engine's text, the context texts) opens a white-on-red window in the
// middle of the screen over whatever is open, waits for a key there, and
// puts back what lay under it and the screen state. Destroying it puts the
// context's previous hook back (none: the console report).

#include <functional>
#include <string>
#include <vector>

#include "screen/keyboard.h"
#include "screen/screen.h"
#include "tables/table_context.h"

class WindowReports {
 public:
  explicit WindowReports(TableContext& context, Screen& screen = *currentScreen,
                         Keyboard& keyboard = *currentKeyboard);
  ~WindowReports();
  WindowReports(const WindowReports&) = delete;
  WindowReports& operator=(const WindowReports&) = delete;

  // Shows one report and waits for a key.
  void show(const std::vector<std::string>& lines);

 private:
  TableContext& context_;
  Screen& screen_;
  Keyboard& keyboard_;
  TableReport previous_;
};

// Reports of the context go to a window for as long as the result lives.
[[nodiscard]] inline WindowReports useWindowReports(TableContext& context,
                                                    Screen& screen = *currentScreen,
                                                    Keyboard& keyboard = *currentKeyboard) {
  return WindowReports(context, screen, keyboard);
}
