#pragma once
// Turns the bytes a terminal sends into PC keystrokes: the escape sequences
// of the cursor block in their common variants (CSI and SS3, with modifier
// parameters, VT220 and rxvt numbers), Backspace as 0x7F or 0x08, Enter as
// CR or LF, and UTF-8 characters that code page 437 has. An Esc is a key of
// its own when nothing follows it within a short wait (the caller's timer,
// reported through timeout()).

#include <cstdint>
#include <deque>
#include <string>

#include "terminal/text_device.h"

namespace terminal {

class KeyDecoder {
 public:
  // Takes one byte; finished keystrokes join the queue.
  void feed(uint8_t byte);
  // Nothing more came within the wait: a pending Esc stands alone, an
  // unfinished sequence is dropped.
  void timeout();
  // True while bytes wait for the rest of their sequence.
  bool pending() const { return state_ != State::Ground; }

  bool hasKey() const { return !keys_.empty(); }
  KeyStroke front() const { return keys_.front(); }
  KeyStroke take();

 private:
  // Discard: an overlong sequence, skipped up to its final byte.
  // ConsoleKey: the one byte of a Linux console function key.
  enum class State { Ground, Escape, Csi, Ss3, ConsoleKey, Discard, Utf8 };
  // One byte of an escape sequence's parameters or its final byte; false
  // when the byte ended the sequence and must be taken afresh.
  bool takeSequenceByte(uint8_t byte, void (KeyDecoder::*finish)(uint8_t));
  void finishCsi(uint8_t final);
  void finishSs3(uint8_t final);
  void push(uint8_t scan, uint8_t character) { keys_.push_back(KeyStroke{scan, character}); }
  void pushCharacter(uint8_t byte);

  State state_ = State::Ground;
  std::string parameters_;
  char32_t codePoint_ = 0;
  int utf8Remaining_ = 0;
  std::deque<KeyStroke> keys_;
};

}  // namespace terminal
