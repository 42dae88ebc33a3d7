#pragma once
// A rectangular text area that behaves like a small terminal: text goes at
// a remembered line and column, wraps at the right edge by character count,
// and the area scrolls up one line when a new line starts on its last row.
// It reads a key or a field at its current position, and it can copy all
// it writes to a log file (appended, carriage returns dropped).
//
// A FramedMessageWindow puts a message window inside a Window one cell
// larger on every side; its owner saves what lies under it (saveUnder),
// draws it, and puts the screen back (restoreUnder) when it closes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/screen_state.h"
#include "widgets/input_field.h"
#include "widgets/window.h"

class MessageWindow {
 public:
  // The whole screen, (0, 0, 79, 24).
  explicit MessageWindow(Screen& screen = *currentScreen, Keyboard& keyboard = *currentKeyboard);
  MessageWindow(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                Screen& screen = *currentScreen, Keyboard& keyboard = *currentKeyboard);
  // Appends the pending log text. A failure cannot leave a destructor: it
  // is dropped here, so an owner that must know calls flushLog first.
  virtual ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Column 0 of the next line; on the last line the area scrolls up one
  // line, the new line blank in the text colours. The cursor is not moved.
  virtual void nextLine();
  // "Press any key..." and one key.
  virtual void pause();
  // Blanks the area in the text colours; writing starts at its top left.
  virtual void clear();
  // Name none (or empty): no log.
  virtual void setLogFile(const char* name);
  // Appends the pending text to the log file. SystemError when the file
  // cannot be opened or written; the pending text is then kept.
  virtual void flushLog();
  // Edits the field at the current position (taking it); a letter or digit
  // answer that did not move the cursor is shown where it was asked. The
  // column does not advance.
  virtual int32_t input(std::unique_ptr<InputField> field);
  // Writes at the current position, wrapping at the right edge.
  virtual void writeText(const std::string& text);

  // Tabs to the next multiple of 8 columns, carriage returns dropped, a
  // line feed starts a new line.
  void print(const std::string& text);

  int32_t logLimit = 1024;
  uint16_t column = 0;
  uint16_t line = 0;
  uint16_t left = 0, top = 0, right = 79, bottom = 24;
  std::string logName;
  std::string logBuffer;
  ScreenState state;
  int32_t foreground = 14;
  int32_t background = 1;

 protected:
  uint8_t textAttribute() const { return static_cast<uint8_t>(background * 16 + foreground); }
  void showLogFailure(const char* message);

  Screen& screen_;
  Keyboard& keyboard_;

 private:
  // While the failure report is written it stays out of the log, so a log
  // that cannot be written never reports itself again and again.
  bool reportingLogFailure_ = false;
  bool logFailing_ = false;
  // After a failure the log is tried again once this much text is pending.
  size_t retryAt_ = 0;
};

class FramedMessageWindow : public MessageWindow {
 public:
  // The text area (20, 7, 59, 11) in the window (19, 6, 60, 12), yellow on
  // blue.
  explicit FramedMessageWindow(Screen& screen = *currentScreen,
                               Keyboard& keyboard = *currentKeyboard);
  FramedMessageWindow(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                      Screen& screen = *currentScreen, Keyboard& keyboard = *currentKeyboard);

  // The window's and the text's colours.
  void setColours(int32_t foreground, int32_t background);
  void setTitle(const std::string& text) { window.setTitle(text); }
  void draw() { window.draw(); }
  // Keeps what lies under the window and its shadow in saveBuffer.
  void saveUnder();
  // Puts it back (nothing when saveUnder was not called).
  void restoreUnder();

  Window window;
  std::vector<uint8_t> saveBuffer;
};
