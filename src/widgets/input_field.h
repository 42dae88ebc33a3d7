#pragma once
// Single-line data entry at the cursor.
//
// An InputField edits its text where the cursor stands when edit begins
// and, when the user ends the edit, stores the result into the caller's
// variable: Enter and the keyboard's hot keys (Esc always) end it, and Esc
// stores what was typed just like Enter. The keyboard's insertMode is shared
// by every field and toggled by Insert; the other options belong to the
// field (EditOptions).
//
// Invariant while editing: 0 <= cursor <= text length, and with a maximum
// cursor < maxLength, so the screen cursor never leaves the input area
// x .. x + maxLength - 1.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screen/keyboard.h"
#include "screen/screen.h"

struct EditOptions {
  // Typed characters are stored upper-cased (a-z).
  bool upperCase = false;
  // Left at the first position, Right at the last, or a character typed
  // into the last position also end the edit.
  bool exitAtEdges = false;
  // A printable first key wipes the old contents before it goes in.
  bool clearOnFirstKey = true;
};

class InputField {
 public:
  // True rejects the value: a form then edits the same field again.
  using Check = std::function<bool(InputField& field)>;

  explicit InputField(int32_t maxLength = 0, Screen& screen = *currentScreen);
  virtual ~InputField();
  InputField(const InputField&) = delete;
  InputField& operator=(const InputField&) = delete;

  // Fills the edit buffer from the bound variable.
  virtual void load() = 0;
  // Edits at the cursor until a key ends it; returns that key.
  virtual int32_t edit(Keyboard& keyboard) = 0;
  virtual bool check();
  virtual bool isTerminator(Keyboard& keyboard);
  virtual void insertChar(int32_t character, Keyboard& keyboard);
  virtual void editKey(Keyboard& keyboard);
  // Whether a key goes into the text (rather than to editKey).
  virtual bool accepts(int32_t key) const = 0;

  Check checkFunction;
  int32_t lastKey = 0;
  uint16_t x = 1, y = 1;
  int32_t cursor = 0;
  int32_t maxLength = 0;
  std::string text;
  EditOptions options;

 protected:
  // Cuts or pads the text to exactly length characters.
  void fitText(int32_t length);
  // The cursor back inside the text and the input area.
  void clampCursor();
  // load, take the position from the cursor, show the text.
  void startEdit(Keyboard& keyboard);
  // The old contents blanked on screen and in the buffer.
  void clearForFirstKey(bool padded);
  // The text from position on, then blanks, and the cursor put back.
  void writeFrom(int32_t position, int32_t blanks);
  void placeCursor();
  // The stored value's end: the normal cursor hidden again.
  void finishEdit();

  Screen& screen_;
};

// A string of at most maxLength characters (0: no maximum), kept padded
// with blanks to maxLength while editing; stored without trailing blanks.
class TextField : public InputField {
 public:
  TextField(std::string& variable, int32_t maxLength, Screen& screen = *currentScreen);
  void load() override;
  int32_t edit(Keyboard& keyboard) override;
  bool accepts(int32_t key) const override { return key >= 32 && key <= 255; }

 private:
  std::string& variable_;
};

// A signed integer in decimal: digits, and "-" at the first position.
class IntField : public InputField {
 public:
  IntField(int32_t& variable, int32_t maxLength, Screen& screen = *currentScreen);
  void load() override;
  int32_t edit(Keyboard& keyboard) override;
  bool accepts(int32_t key) const override;

 private:
  int32_t& variable_;
};

// One key, from a set of characters or, without one, any key. Nothing is
// echoed. A set loop also ends with Esc when the program is asked to stop
// or the input has ended, so it never waits for a key that cannot come.
class KeyPrompt : public InputField {
 public:
  explicit KeyPrompt(Screen& screen = *currentScreen);
  explicit KeyPrompt(const char* characters, Screen& screen = *currentScreen);
  void load() override {}
  int32_t edit(Keyboard& keyboard) override;
  bool check() override { return false; }
  bool accepts(int32_t) const override { return false; }

 private:
  std::optional<std::vector<int32_t>> characters_;  // none: any key
};

// The text read as a decimal integer: blanks skipped, an optional sign, the
// digits up to the first other character; none gives 0. Out of range
// values stop at the nearest end of the 32-bit range.
int32_t decimalValue(const std::string& text);

// Waits for one key (a KeyPrompt with no set).
int32_t waitKey(Keyboard& keyboard = *currentKeyboard);
