#pragma once
// Keystrokes read from a file descriptor (a terminal or whatever standard
// input is) through the key decoder. A lone Esc is told from the start of a
// sequence by waiting kEscWaitMs for more bytes. Once the input has ended,
// no read waits again: a read gives Esc, a poll gives nothing. Once a stop
// is requested (platform/stop_request.h) a read gives Esc at once, so that
// every modal loop unwinds; code that must not take it for the user's Esc
// asks stopRequested().

#include <functional>

#include "terminal/key_decoder.h"

namespace terminal {

constexpr int kEscWaitMs = 50;

class KeyInput {
 public:
  explicit KeyInput(int fd) : fd_(fd) {}

  // True when a keystroke can be taken without waiting for the user.
  bool waiting();
  // Waits for a keystroke and takes it; Esc at the end of input.
  KeyStroke read();
  // The waiting keystroke, left in place; {0, 0} when none waits.
  KeyStroke peek();
  // The input has ended and every key read from it has been taken.
  bool ended() const { return atEnd_ && !decoder_.hasKey(); }
  // Runs whenever a signal interrupts the wait for a key (a resized
  // terminal, for instance), before the wait goes on.
  void setInterruptHandler(std::function<void()> handler) { interrupted_ = std::move(handler); }

 private:
  enum class Fill { Data, Timeout, Interrupted, End };
  Fill fill(int timeoutMs);
  int waitForInput(int timeoutMs);
  void settlePending();

  int fd_;
  bool atEnd_ = false;
  KeyDecoder decoder_;
  std::function<void()> interrupted_;
};

}  // namespace terminal
