/*
 * Makes the table engine's error reports appear in a window. The constructor installs show as the
 * context's report hook and keeps the old one, which the destructor puts back. show sizes a
 * FramedMessageWindow to the longest line and centres it. It saves what lies under the window,
 * draws it, and writes each line one blank in. It then waits for a key with pause and restores the
 * screen and its state.
 */
#include "widgets/window_reports.h"

#include <algorithm>

#include "widgets/message_window.h"

WindowReports::WindowReports(TableContext& context, Screen& screen, Keyboard& keyboard)
    : context_(context), screen_(screen), keyboard_(keyboard) {
  previous_ =
      setTableReport(context_, [this](const TableFailure& failure) { show(failure.lines()); });
}

WindowReports::~WindowReports() {
  setTableReport(context_, previous_);
}

void WindowReports::show(const std::vector<std::string>& lines) {
  const std::string prompt = "Press any key...";
  // One blank column either side of the longest line, within the screen.
  size_t longest = prompt.size();
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  // With the longest line at 30, the text area is 32 wide at left 24, inside a frame from 23 to
  // 56. Lines longer than 72 wrap inside the window.
  const int width = static_cast<int>(std::min<size_t>(longest + 2, 74));
  const int rows = std::min(static_cast<int>(lines.size()) + 2, 19);
  const int left = (80 - width) / 2;
  // A top of at least 1 keeps the frame, one row higher, on the screen. Rows are lines plus a
  // blank row and the prompt, at most 19.
  const int top = std::max(1, (24 - rows) / 2);

  ScreenState state;
  screen_.saveState(state);
  FramedMessageWindow window(static_cast<uint16_t>(left), static_cast<uint16_t>(top),
                             static_cast<uint16_t>(left + width - 1),
                             static_cast<uint16_t>(top + rows - 1), screen_, keyboard_);
  window.setColours(15, 4);
  window.setTitle("Error");
  window.saveUnder();
  window.draw();
  window.clear();
  for (const std::string& line : lines) {
    window.writeText(" " + line);
    window.nextLine();
  }
  window.nextLine();
  window.writeText(" ");
  window.pause();
  window.restoreUnder();
  screen_.restoreState(state);
}
