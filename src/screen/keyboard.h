#pragma once
// Keystrokes as every other part of the program sees them, with the
// line-editing options that all input fields share and the hot keys that
// end an edit.
//
// A key code is the key's character code, or its scan code times 256 for a
// key without one (cursor block, function keys); 0 means no key.

#include <cstdint>
#include <vector>

constexpr int32_t KeyBackspace = 8;
constexpr int32_t KeyEnter = 13;
constexpr int32_t KeyCtrlY = 25;
constexpr int32_t KeyEsc = 27;
constexpr int32_t KeyHome = 0x4700;
constexpr int32_t KeyUp = 0x4800;
constexpr int32_t KeyPgUp = 0x4900;
constexpr int32_t KeyLeft = 0x4B00;
constexpr int32_t KeyRight = 0x4D00;
constexpr int32_t KeyEnd = 0x4F00;
constexpr int32_t KeyDown = 0x5000;
constexpr int32_t KeyPgDn = 0x5100;
constexpr int32_t KeyInsert = 0x5200;
constexpr int32_t KeyDelete = 0x5300;

// The key code of a keystroke as the PC keyboard reports it. A character
// code of 0xE0 marks the grey cursor block, which counts as no character.
int32_t keyCode(uint8_t scan, uint8_t character);

class Keyboard {
 public:
  struct HotKey;
  using HotKeyHandler = void (*)(HotKey& entry);
  struct HotKey {
    int32_t key;
    HotKeyHandler handler;
  };

  Keyboard();
  virtual ~Keyboard();

  // Mode 1: 0 at once when no keystroke waits. Any other mode waits for one.
  virtual int32_t readKey(int mode) = 0;
  // The waiting keystroke's code, left in place; 0 when none waits.
  virtual int32_t peekKey() = 0;
  // True once no key can come any more (input at its end): every read
  // then gives Esc at once, so a loop that ignores Esc must stop on this.
  virtual bool inputEnded() { return false; }
  // An Esc that ended a read came from a stop request (Ctrl+C, SIGTERM,
  // SIGHUP) or from input that has ended, not from the user.
  bool interrupted();

  void addHotKey(int32_t key, HotKeyHandler handler = nullptr);
  // Removes the first entry with the key, if any.
  void removeHotKey(int32_t key);
  // Runs the first matching entry's handler, if it has one.
  bool isHotKey(int32_t key);

  bool insertMode = false;
  bool upperCase = false;
  bool exitAtEdges = false;
  bool clearOnFirstKey = true;

 private:
  std::vector<HotKey> hotKeys_;
};

// The one keyboard; never reassigned.
extern Keyboard* currentKeyboard;
