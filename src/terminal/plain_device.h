#pragma once
// The screen as plain lines, for output that is not a terminal: each row is
// written as its text (trailing blanks removed, code page 437 glyphs in
// UTF-8) followed by "\n" when the cursor leaves it (moving down past it, or
// the screen scrolling it away) and, for the rows from the cursor down to
// the last one holding text, at shutdown. A line longer than the page's 80
// columns is written whole. No escape sequence ever, no bell.
// Keys are read from the input; at its end a read gives Esc at once.

#include "terminal/key_input.h"
#include "terminal/text_device.h"

namespace terminal {

class PlainDevice : public TextDevice {
 public:
  PlainDevice(int inputFd, int outputFd) : keys_(inputFd), output_(outputFd) {}

  bool keyWaiting() override { return keys_.waiting(); }
  KeyStroke readKeystroke() override { return keys_.read(); }
  KeyStroke peekKeystroke() override { return keys_.peek(); }
  bool inputEnded() override { return keys_.ended(); }
  void shutdown() override { emergencyShutdown(); }
  bool keepsLongLines() const override { return true; }
  void emergencyShutdown() override;

 protected:
  void rowChanged(int from, int to) override;
  void aboutToScroll(int top, int bottom, int lines) override;

 private:
  void writeRows(int first, int last);

  KeyInput keys_;
  int output_;
  bool finished_ = false;
};

}  // namespace terminal
