/*
 * Edits a single-line value in place on the screen. An edit loads the variable's value into text,
 * takes the screen cursor as the field's origin, then reads one key at a time. isTerminator
 * decides whether a key ends the edit; characters go to insertChar and other keys to editKey, each
 * keeping the screen in step with text and cursor. TextField pads its text to maxLength and stores
 * it back without trailing blanks. IntField takes digits and a leading minus and stores
 * decimalValue of the text, while KeyPrompt only waits for a key. A maxLength of 0 sets no limit.
 */
#include "widgets/input_field.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "platform/ascii.h"

namespace {

bool printable(int32_t key) {
  // Codes from blank up to 255 are typed characters; any other code goes to editKey or ends the
  // edit.
  return key >= 32 && key <= 255;
}

}  // namespace

InputField::InputField(int32_t maxLen, Screen& screen)
    : maxLength(std::max<int32_t>(0, maxLen)), screen_(screen) {}

InputField::~InputField() = default;

bool InputField::check() {
  // With no check function, every value is let through.
  return checkFunction ? checkFunction(*this) : false;
}

void InputField::fitText(int32_t length) {
  // Pads with blanks or cuts the text to length; a negative length empties it.
  text.resize(static_cast<size_t>(std::max<int32_t>(0, length)), ' ');
}

void InputField::clampCursor() {
  cursor = std::clamp<int32_t>(cursor, 0, static_cast<int32_t>(text.size()));
  // Example: maxLength 5, a 5-character text and cursor 9 give 5 from the text bound, then 4 from
  // the length limit.
  if (maxLength > 0 && cursor >= maxLength) cursor = maxLength - 1;
}

void InputField::placeCursor() {
  screen_.gotoXY(static_cast<uint16_t>(x + cursor), y);
}

// Rewrites the text from position to its end, then adds blanks to clear characters a deletion left
// on screen. Writing starts at the cursor, so callers pass the cursor as position.
void InputField::writeFrom(int32_t position, int32_t blanks) {
  placeCursor();
  std::string rest = text.substr(static_cast<size_t>(position));
  rest.append(static_cast<size_t>(std::max<int32_t>(0, blanks)), ' ');
  screen_.write(rest);
  placeCursor();
}

void InputField::startEdit(Keyboard& keyboard) {
  load();
  clampCursor();
  // The field edits wherever the screen cursor stands when the edit starts.
  x = screen_.whereX();
  y = screen_.whereY();
  screen_.write(text);
  placeCursor();
  screen_.setCursor(keyboard.insertMode ? CursorBlock : CursorNormal);
}

void InputField::clearForFirstKey(bool padded) {
  screen_.gotoXY(x, y);
  screen_.write(std::string(text.size(), ' '));
  text.clear();
  // A TextField gets its blanks back so overtyping has positions to replace; an IntField stays
  // empty.
  if (padded && maxLength > 0) fitText(maxLength);
  screen_.gotoXY(x, y);
  cursor = 0;
}

void InputField::finishEdit() {
  screen_.setCursor(CursorHidden);
}

bool InputField::isTerminator(Keyboard& keyboard) {
  if (lastKey == KeyEnter) return true;
  // Once no key can come, every read gives Esc: it ends the edit even when
  // Esc is not a hot key, or the edit would never end.
  if (lastKey == KeyEsc && keyboard.interrupted()) return true;
  if (!options.exitAtEdges) return keyboard.isHotKey(lastKey);
  // With exitAtEdges set, Left at the first position or Right at the last ends the edit. A
  // character typed at the last position is stored first and then ends it.
  if (lastKey == KeyLeft && cursor == 0) return true;
  if (lastKey == KeyRight && cursor + 1 == maxLength) return true;
  if (accepts(lastKey) && cursor + 1 == maxLength) {
    insertChar(lastKey, keyboard);
    return true;
  }
  return keyboard.isHotKey(lastKey);
}

void InputField::insertChar(int32_t key, Keyboard& keyboard) {
  if (maxLength > 0 && cursor >= maxLength) return;
  char character = static_cast<char>(key);
  if (options.upperCase) character = platform::asciiUpper(character);
  // A character at or past the end of the text is appended.
  if (cursor >= static_cast<int32_t>(text.size())) {
    text.push_back(character);
  } else if (keyboard.insertMode) {
    // Insert mode first shortens the text to maxLength - 1, so after the shift the text is still
    // maxLength long and its last character drops.
    if (maxLength > 0) fitText(maxLength - 1);
    text.insert(static_cast<size_t>(cursor), 1, character);
    writeFrom(cursor, 0);
  } else {
    text[static_cast<size_t>(cursor)] = character;
  }
  screen_.write(&character, 1);
  // Example: with maxLength 5 and cursor 4, the character is written and the cursor goes back to 4
  // instead of moving to 5.
  if (maxLength > 0 && cursor + 1 >= maxLength)
    placeCursor();  // the last position keeps the cursor
  else
    ++cursor;
}

void InputField::editKey(Keyboard& keyboard) {
  const int32_t length = static_cast<int32_t>(text.size());
  switch (lastKey) {
    case KeyBackspace:
      if (cursor > 0) {
        --cursor;
        text.erase(static_cast<size_t>(cursor), 1);
        // One blank covers the cell freed when the tail shifts left.
        writeFrom(cursor, 1);
      }
      break;
    case KeyDelete:
      if (cursor < length) {
        text.erase(static_cast<size_t>(cursor), 1);
        writeFrom(cursor, 1);
      }
      break;
    case KeyCtrlY: {
      // Blank whatever was shown, also in a field without a maximum.
      int32_t shown = std::max(maxLength, length);
      text.clear();
      cursor = 0;
      writeFrom(0, shown);
      break;
    }
    case KeyHome:
      cursor = 0;
      placeCursor();
      break;
    case KeyEnd:
      // Word by word: over blanks, then to the blank after the word.
      while (cursor < length && text[static_cast<size_t>(cursor)] == ' ') ++cursor;
      if (cursor < length) {
        // Example: in "  ab cd" from cursor 0, End stops at 4. Pressed again, it skips the blank
        // to 5 and, with no blank after, goes to 7, then is kept under maxLength.
        size_t blank = text.find(' ', static_cast<size_t>(cursor) + 1);
        cursor = blank == std::string::npos ? length : static_cast<int32_t>(blank);
      }
      if (maxLength > 0 && cursor >= maxLength) cursor = maxLength - 1;
      placeCursor();
      break;
    case KeyLeft:
      if (cursor > 0) {
        --cursor;
        placeCursor();
      }
      break;
    case KeyRight:
      // Right stops at the end of the text and at the last allowed position.
      if (cursor < length && (maxLength == 0 || cursor + 1 < maxLength)) {
        ++cursor;
        placeCursor();
      }
      break;
    case KeyInsert:
      keyboard.insertMode = !keyboard.insertMode;
      screen_.setCursor(keyboard.insertMode ? CursorBlock : CursorNormal);
      break;
    default:
      break;
  }
}

TextField::TextField(std::string& variable, int32_t maxLen, Screen& screen)
    : InputField(maxLen, screen), variable_(variable) {}

void TextField::load() {
  text = variable_;
  // Padding to maxLength gives every position a character, which overtyping and the cursor bounds
  // rely on.
  if (maxLength > 0) fitText(maxLength);
}

int32_t TextField::edit(Keyboard& keyboard) {
  startEdit(keyboard);
  lastKey = keyboard.readKey(0);
  if (options.clearOnFirstKey && printable(lastKey)) clearForFirstKey(true);
  while (!isTerminator(keyboard)) {
    if (printable(lastKey)) {
      insertChar(lastKey, keyboard);
    } else {
      editKey(keyboard);
      // Backspace, Delete and Ctrl-Y shorten the text; padding again brings it back to maxLength.
      if (maxLength > 0) fitText(maxLength);
    }
    lastKey = keyboard.readKey(0);
  }
  // Trailing blanks, padding included, are not stored; text of only blanks stores an empty string.
  size_t end = text.find_last_not_of(' ');
  variable_ = end == std::string::npos ? std::string() : text.substr(0, end + 1);
  finishEdit();
  return lastKey;
}

IntField::IntField(int32_t& variable, int32_t maxLen, Screen& screen)
    : InputField(maxLen, screen), variable_(variable) {}

void IntField::load() {
  text = std::to_string(variable_);
}

bool IntField::accepts(int32_t key) const {
  // A minus is accepted only at the first position.
  return (key >= '0' && key <= '9') || (key == '-' && cursor == 0);
}

int32_t IntField::edit(Keyboard& keyboard) {
  startEdit(keyboard);
  lastKey = keyboard.readKey(0);
  // The first digit or minus replaces the old number, and the text is not padded.
  if (options.clearOnFirstKey && ((lastKey >= '0' && lastKey <= '9') || lastKey == '-'))
    clearForFirstKey(false);
  while (!isTerminator(keyboard)) {
    if (accepts(lastKey))
      insertChar(lastKey, keyboard);
    else
      editKey(keyboard);
    lastKey = keyboard.readKey(0);
  }
  // The stored value is decimalValue of the text, so a lone "-" stores 0.
  variable_ = decimalValue(text);
  finishEdit();
  return lastKey;
}

KeyPrompt::KeyPrompt(Screen& screen) : InputField(0, screen) {}

KeyPrompt::KeyPrompt(const char* characters, Screen& screen)
    : InputField(0, screen), characters_(std::in_place) {
  // Each character as an unsigned byte: a character above 127 is the key
  // code 128..255, never a negative one.
  for (const char* c = characters; c != nullptr && *c != '\0'; ++c)
    characters_->push_back(static_cast<unsigned char>(*c));
}

int32_t KeyPrompt::edit(Keyboard& keyboard) {
  // Without a character set, any key is returned.
  if (!characters_) return keyboard.readKey(0);
  do {
    lastKey = keyboard.readKey(0);
    // A stop request and the end of input give Esc for every read: waiting
    // for a key from the set would never end.
    if (lastKey == KeyEsc && keyboard.interrupted()) return lastKey;
  } while (std::find(characters_->begin(), characters_->end(), lastKey) == characters_->end());
  return lastKey;
}

int32_t decimalValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // Parses whitespace, then one optional sign, then digits up to the first other character. "12ab"
  // gives 12, and text with no digits gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The value is capped at 2147483648, one past INT32_MAX, so "-2147483648" gives INT32_MIN
    // exactly and any larger positive number ends at INT32_MAX.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t waitKey(Keyboard& keyboard) {
  // A KeyPrompt without a set returns the next key, whatever it is.
  KeyPrompt prompt;
  return prompt.edit(keyboard);
}
