#pragma once
// What the PC supplied under the screen and keyboard drivers: the colour
// text page (4000 bytes, character then attribute per cell, row by row), the
// cursor position and shape, scrolling a rectangle, teletype output and
// keystrokes. The drivers read and write the page directly; a back end
// shows it somewhere:
//  - terminal: drawn with ncursesw at the terminal's top-left;
//  - plain lines: each line written as text when the cursor leaves it, for
//    output that is not a terminal (cron, a pipe, a log);
//  - memory: nothing shown, keys from a script (tests).
//
// The cursor position is kept as given (the PC did not check it either);
// every access to the page through it is checked against the page's size.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace terminal {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kTextPageBytes = kTextColumns * kTextRows * 2;

// A keystroke as the PC keyboard gave it.
struct KeyStroke {
  uint8_t scan = 0;
  uint8_t character = 0;
};

class TextDevice {
 public:
  TextDevice();
  virtual ~TextDevice();
  TextDevice(const TextDevice&) = delete;
  TextDevice& operator=(const TextDevice&) = delete;

  uint8_t* page() { return page_.data(); }
  const uint8_t* page() const { return page_.data(); }

  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  void setCursorPosition(int row, int column);

  // First and last scan line of the cursor block; bit 5 of the first hides it.
  uint8_t cursorStart() const { return cursorStart_; }
  uint8_t cursorEnd() const { return cursorEnd_; }
  void setCursorShape(uint8_t start, uint8_t end);

  // Moves the rows of the rectangle up by lines and blanks the freed rows in
  // the attribute; 0 lines, or more than the height, blanks it all.
  void scrollUp(int left, int top, int right, int bottom, int lines, uint8_t attribute);

  // One character the teletype way: bell, backspace, line feed and carriage
  // return act; others are stored (keeping the cell's attribute) and
  // advance the cursor, wrapping at column 79 and scrolling at row 24.
  void teletype(char character);

  // A back end that writes whole lines (plain lines, a log) has no right
  // edge: text written past column 79 of a row is kept as the row's
  // continuation and written with it. Full-width scrolls move it with its
  // row; writing characters into a rectangle that reaches column 79 drops
  // it. Others keep the PC's 80 columns and never hold any.
  virtual bool keepsLongLines() const { return false; }
  std::string_view beyondEdge(int row) const;
  // Stores length bytes at offset into the row's continuation.
  void writeBeyondEdge(int row, size_t offset, const char* text, size_t length);
  void clearBeyondEdge(int row);

  // True when a keystroke can be read without waiting.
  virtual bool keyWaiting() = 0;
  // Waits for a keystroke and takes it. Returns Esc at once when no key can
  // ever come (end of input), so nothing hangs.
  virtual KeyStroke readKeystroke() = 0;
  // The waiting keystroke, left in place; {0, 0} when none waits.
  virtual KeyStroke peekKeystroke() = 0;
  // True once no keystroke can come any more: reads give Esc at once.
  virtual bool inputEnded() { return false; }

  // Brings what is shown up to date with the page.
  virtual void flush() {}
  virtual void bell() {}
  // Hands the terminal to a child process and takes it back, showing every
  // cell again.
  virtual void suspend() {}
  virtual void resume() {}
  // Leaves the device for good: the terminal restored, the remaining lines
  // written. Later output changes the page only.
  virtual void shutdown() {}
  // The async-signal-safe part of shutdown, for a termination signal.
  virtual void emergencyShutdown() {}
  // From now on the rows that scroll off the top of the page are kept, and
  // at shutdown written before the final page where the page itself was
  // not the terminal's own screen: a run's lines then stay in the
  // terminal's scrollback. Nothing by default.
  virtual void keepScrolledRows() {}
  // True when the page is shown on a terminal's screen, where a user sees
  // a prompt and can answer it (not plain lines, not memory).
  virtual bool showsOnTerminal() const { return false; }

 protected:
  // The cursor moved from one row to another.
  virtual void rowChanged(int /*from*/, int /*to*/) {}
  // The full-width rows top..bottom are about to scroll by lines.
  virtual void aboutToScroll(int /*top*/, int /*bottom*/, int /*lines*/) {}

 private:
  std::array<uint8_t, kTextPageBytes> page_{};
  std::array<std::string, kTextRows> beyondEdge_;
  int row_ = 0;
  int column_ = 0;
  uint8_t cursorStart_ = 6;
  uint8_t cursorEnd_ = 7;
};

// The device in use, or null before anything started one and after it was
// shut down.
TextDevice* activeTextDevice();

// The device in use; the first call starts the terminal back end when the
// program asked for it (below) and standard output is a terminal of at
// least 80 x 25, else the plain one. After shutdown it is the device that
// was shut down (its page still kept).
TextDevice& textDevice();

// Called first by a program that draws full screens: textDevice() may then
// start the terminal back end. A tool that only writes lines never calls
// it, and so carries no terminal library (and loads none when it starts).
void drawFullScreensOnTerminal();

// Puts a device in place of the one in use (tests, or a chosen back end).
// The one replaced is shut down.
void installTextDevice(std::unique_ptr<TextDevice> device);

// Shuts the device in use down, if any; later calls do nothing more.
void shutdownTextDevice();

// SIGINT, SIGTERM and SIGHUP only record a stop request (platform/
// stop_request.h), which the program answers at its next safe point; a
// second one while it is pending ends the process at once. The text device
// installs them when it starts; a tool that writes no page calls this.
void installTerminationSignals();

// True when standard output is a terminal.
bool outputIsTerminal();

// True when standard output is a terminal with fewer than 80 columns or 25
// rows (the configuration screens cannot work there).
bool terminalTooSmall();

}  // namespace terminal
