/*
 * Makes a rectangle of the screen act as a small terminal with an optional log file. print expands
 * tabs and splits the text at line feeds, writeText adds each piece to logBuffer and then paints
 * it with wrapping, and nextLine moves down a row or scrolls. The pending log is appended by
 * flushLog once it passes logLimit, and again in the destructor; after a failed append the next
 * try waits until another logLimit characters are pending. The failure is shown in the window
 * itself only while logFailing_ is clear. input positions the cursor, hands the keyboard to a
 * field and puts back the saved screen state.
 */
#include "widgets/message_window.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "drives/dos_path.h"
#include "errors/message_error.h"

MessageWindow::MessageWindow(Screen& screen, Keyboard& keyboard)
    : MessageWindow(0, 0, 79, 24, screen, keyboard) {}

MessageWindow::MessageWindow(uint16_t l, uint16_t t, uint16_t r, uint16_t b, Screen& screen,
                             Keyboard& keyboard)
    : left(l), top(t), right(r), bottom(b), screen_(screen), keyboard_(keyboard) {}

MessageWindow::~MessageWindow() {
  if (logName.empty()) return;
  // Only MessageError is caught here; the pending text is then lost with the window.
  try {
    flushLog();
  } catch (const MessageError&) {
  }
}

void MessageWindow::nextLine() {
  // writeText wraps by calling nextLine, so the log gets a line break at each wrap point as well
  // as at each line feed.
  if (!logName.empty() && !reportingLogFailure_) logBuffer.push_back('\n');
  if (top + line < bottom)
    ++line;
  else
    screen_.scrollUp(left, top, right, bottom, 1, textAttribute());
  column = 0;
}

void MessageWindow::pause() {
  writeText("Press any key...");
  input(std::make_unique<KeyPrompt>(screen_));
}

void MessageWindow::clear() {
  // The screen's own colours and state are kept around the clear, so clearRect uses the window's
  // colours without changing the caller's.
  screen_.saveState(state);
  screen_.setForeground(foreground);
  screen_.setBackground(background);
  screen_.clearRect(left, top, right, bottom);
  column = 0;
  line = 0;
  screen_.restoreState(state);
}

void MessageWindow::setLogFile(const char* name) {
  logName = name != nullptr ? name : "";
  // A new name starts with no failure on record, so the first failure is reported again and the
  // next flush is not held back.
  logFailing_ = false;
  retryAt_ = 0;
}

void MessageWindow::flushLog() {
  if (logName.empty()) return;
  std::optional<std::string> path = drives::hostPath(logName);
  if (!path) throw SystemError(ENOENT);
  std::FILE* file = std::fopen(path->c_str(), "a");
  if (file == nullptr) throw SystemError();
  std::string text;
  text.reserve(logBuffer.size());
  for (char c : logBuffer)
    if (c != '\r') text.push_back(c);
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // errno is taken before fclose can overwrite it; a close error counts only when the write itself
  // succeeded, so the first error is the one thrown.
  int writeError = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    writeError = errno;
  }
  if (!written) throw SystemError(writeError);
  logBuffer.clear();
}

void MessageWindow::showLogFailure(const char* message) {
  // The flag keeps the report's own nextLine and writeText calls out of logBuffer. It is cleared
  // on the way out, both normally and when an exception passes through.
  reportingLogFailure_ = true;
  try {
    nextLine();
    print("Failed to log output to: " + logName);
    nextLine();
    print(message);
  } catch (...) {
    reportingLogFailure_ = false;
    throw;
  }
  reportingLogFailure_ = false;
}

void MessageWindow::writeText(const std::string& text) {
  if (!logName.empty() && !reportingLogFailure_) {
    logBuffer += text;
    // retryAt_ is 0 after a success, so any overflow flushes at once. If 1100 characters fail with
    // logLimit 1024, retryAt_ becomes 2124 and no file access happens until that much is pending.
    if (logBuffer.size() > static_cast<size_t>(logLimit) && logBuffer.size() >= retryAt_) {
      try {
        flushLog();
        logFailing_ = false;
        retryAt_ = 0;
      } catch (const SystemError& e) {
        retryAt_ = logBuffer.size() + static_cast<size_t>(logLimit);
        if (!logFailing_) {
          logFailing_ = true;
          // showLogFailure writes through print, which calls writeText again; the reporting flag
          // keeps that call out of this branch.
          showLogFailure(e.text());
        }
      }
    }
  }

  const int width = right - left + 1;
  // The text has already been logged; an area with no width, or a line below bottom, only skips
  // the painting.
  if (width <= 0 || top + line > bottom) return;
  screen_.saveState(state);
  screen_.setForeground(foreground);
  screen_.setBackground(background);
  size_t at = 0;
  for (;;) {
    size_t room = static_cast<size_t>(width - column);
    screen_.gotoXY(static_cast<uint16_t>(left + column), static_cast<uint16_t>(top + line));
    // The break comes only when the rest fits strictly inside the room left. With width 40, column
    // 35 and 12 characters: 5 go out, nextLine, then 7 with column 7. Text that ends exactly at
    // the right edge wraps, leaving the column at 0.
    if (text.size() - at < room) break;
    screen_.write(text.data() + at, room);
    at += room;
    nextLine();
  }
  screen_.write(text.data() + at, text.size() - at);
  column = static_cast<uint16_t>(column + (text.size() - at));
  screen_.restoreState(state);
}

void MessageWindow::print(const std::string& text) {
  std::string expanded;
  // Tab stops count from the window's left edge and include what is already on the line. At column
  // 3 a tab adds 5 blanks, reaching column 8.
  int at = column;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\t') {
      int blanks = 8 - at % 8;
      expanded.append(static_cast<size_t>(blanks), ' ');
      at += blanks;
    } else {
      expanded.push_back(c);
      at = c == '\n' ? 0 : at + 1;
    }
  }
  size_t start = 0;
  // Each line feed writes the piece before it and starts a new line; a piece after the last feed
  // stays on the current line for later text.
  for (size_t feed; (feed = expanded.find('\n', start)) != std::string::npos; start = feed + 1) {
    writeText(expanded.substr(start, feed - start));
    nextLine();
  }
  if (start < expanded.size()) writeText(expanded.substr(start));
}

int32_t MessageWindow::input(std::unique_ptr<InputField> field) {
  screen_.saveState(state);
  ScreenState saved = state;
  screen_.setForeground(foreground);
  screen_.setBackground(background);
  const uint16_t at = static_cast<uint16_t>(left + column);
  screen_.gotoXY(at, static_cast<uint16_t>(top + line));
  screen_.setCursor(CursorNormal);
  int32_t key = field->edit(keyboard_);
  // The field is destroyed before the echo and the state restore, so nothing of it outlives the
  // edit.
  field.reset();
  bool letterOrDigit =
      (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || (key >= '0' && key <= '9');
  // The echo happens only if the field left the cursor where it started, as a KeyPrompt does. A
  // 'y' answering pause is shown there, while Esc or an arrow key is not.
  if (letterOrDigit && screen_.whereX() == at) {
    char answer = static_cast<char>(key);
    screen_.write(&answer, 1);
  }
  screen_.restoreState(saved);
  return key;
}

FramedMessageWindow::FramedMessageWindow(Screen& screen, Keyboard& keyboard)
    : FramedMessageWindow(20, 7, 59, 11, screen, keyboard) {}

FramedMessageWindow::FramedMessageWindow(uint16_t l, uint16_t t, uint16_t r, uint16_t b,
                                         Screen& screen, Keyboard& keyboard)
    : MessageWindow(l, t, r, b, screen, keyboard),
      window(static_cast<uint16_t>(l - 1), static_cast<uint16_t>(t - 1),
             static_cast<uint16_t>(r + 1), static_cast<uint16_t>(b + 1), screen) {
  setColours(14, 1);
}

void FramedMessageWindow::setColours(int32_t fg, int32_t bg) {
  window.setColours(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg));
  foreground = fg;
  background = bg;
}

void FramedMessageWindow::saveUnder() {
  // imageSize covers the frame and its shadow at two bytes a cell; it is 0 for an empty window,
  // and restoreUnder then skips the empty buffer.
  saveBuffer.assign(static_cast<size_t>(window.imageSize), 0);
  window.saveUnder(saveBuffer.data());
}

void FramedMessageWindow::restoreUnder() {
  if (saveBuffer.empty()) return;
  window.restoreUnder(saveBuffer.data());
}
