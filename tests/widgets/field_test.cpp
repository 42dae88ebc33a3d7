// Input fields driven by scripted keys on the memory device: each case a
// starting value, options, the keys typed, and what the field stored,
// returned and shows, and where its cursor ended.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stop_request.h"
#include "terminal/memory_device.h"
#include "widgets/input_field.h"

namespace {

// Every field is edited at column 10 of row 5; shown and the cursor checks read from here.
constexpr uint16_t kX = 10, kY = 5;

// Fixture that resets the shared keyboard's insert mode and the screen attribute, because the
// keyboard outlives each test and several tests change insertMode.
class FieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = &terminal::installMemoryDevice();
    keyboard.insertMode = false;
    currentScreen->attribute = 0x07;
  }
  // Insert mode is reset again afterwards, so a test that leaves it on cannot change later tests.
  void TearDown() override { keyboard.insertMode = false; }
  // Queues keys on the device; the edits then read them in order.
  void feed(const std::vector<int>& keys) {
    for (int key : keys) device->feedKey(key);
  }
  // Returns the input area's text: width cells from column 10 of row 5.
  std::string shown(size_t width) const { return device->rowText(kY).substr(kX, width); }
  terminal::MemoryDevice* device = nullptr;
  // This is a reference to the global keyboard, so hot keys and insert mode set here persist
  // beyond a test unless undone.
  Keyboard& keyboard = *currentKeyboard;
};

// One scripted edit: the field kind and maximum, the start value, options and insert mode, the
// keys, then the stored value, the key edit returns, the area's text and the final cursor.
struct FieldCase {
  const char* name;
  bool integer;
  // 0 means no maximum, as the Ctrl+Y and append cases show.
  int maxLength;
  const char* start;  // the text, or the integer in decimal
  EditOptions options;
  bool insertMode;
  std::vector<int> keys;
  const char* stored;
  int returned;
  const char* visible;  // the input area afterwards
  // The cursor is an offset into the area; the screen cursor must stand at kX plus this value.
  int cursor;
};

// kUpper differs from kPlain only in its first member and upper-cases letters. kKeep differs only
// in its third, keeping the old text instead of clearing it on the first typed key. kEdges also
// sets the second member, which makes Left at the start, Right at the end, or a letter in the last
// position end the edit and return that key.
constexpr EditOptions kPlain{false, false, true};
constexpr EditOptions kUpper{true, false, true};
constexpr EditOptions kKeep{false, false, false};
constexpr EditOptions kEdges{false, true, false};

// The cases are built once, on the first call. In "1 2 3 4 gives 124", a maximum of 3 stops the
// cursor on the last position after '3', so '4' overwrites it; inserting gives the same because
// the inserted digit pushes the last one out. With "AB CD" in 8 cells, End goes to 2, then 5, then
// 7, the last position.
const std::vector<FieldCase>& fieldCases() {
  // clang-format off
  static const std::vector<FieldCase> cases = {
    {"drive letter upper-cased", false, 1, "", kUpper, false, {'d', 13}, "D", 13, "D", 0},
    {"second letter replaces the first", false, 1, "", kUpper, false, {'d', 'e', 13}, "E", 13, "E", 0},
    {"first key clears", false, 5, "ABC", kUpper, false, {'x', 13}, "X", 13, "X    ", 1},
    {"Right first clears nothing", false, 5, "ABC", kUpper, false, {KeyRight, 13}, "ABC", 13, "ABC  ", 1},
    {"Right then a letter overwrites", false, 5, "ABC", kPlain, false, {KeyRight, 'x', 13}, "AxC", 13, "AxC  ", 2},
    {"lower case kept without upperCase", false, 1, "", kPlain, false, {'d', 13}, "d", 13, "d", 0},
    {"integer 1 2", true, 3, "0", kPlain, false, {'1', '2', 13}, "12", 13, "12 ", 2},
    {"minus at position 1 ignored", true, 3, "0", kPlain, false, {'1', '-', '2', 13}, "12", 13, "12 ", 2},
    {"letters ignored in an integer", true, 3, "0", kPlain, false, {'1', 'a', '2', 13}, "12", 13, "12 ", 2},
    {"1 2 3 4 gives 124", true, 3, "0", kPlain, false, {'1', '2', '3', '4', 13}, "124", 13, "124", 2},
    {"1 2 3 4 gives 124 inserting", true, 3, "0", kPlain, true, {'1', '2', '3', '4', 13}, "124", 13, "124", 2},
    {"minus first", true, 3, "7", kPlain, false, {'-', '5', 13}, "-5", 13, "-5 ", 2},
    {"Esc stores what was typed", false, 5, "ABC", kPlain, false, {'x', 'y', 27}, "xy", 27, "xy   ", 2},
    {"Esc in an integer", true, 3, "0", kPlain, false, {'4', 27}, "4", 27, "4  ", 1},
    {"End to the end of the first word", false, 8, "AB CD", kPlain, false, {KeyEnd, 13}, "AB CD", 13, "AB CD   ", 2},
    {"End to the end of the second word", false, 8, "AB CD", kPlain, false, {KeyEnd, KeyEnd, 13}, "AB CD", 13, "AB CD   ", 5},
    {"End from trailing blanks to the last position", false, 8, "AB CD", kPlain, false, {KeyEnd, KeyEnd, KeyEnd, 13}, "AB CD", 13, "AB CD   ", 7},
    {"Ctrl+Y empties", false, 5, "ABC", kPlain, false, {25, 'x', 13}, "x", 13, "x    ", 1},
    {"Ctrl+Y blanks a field without maximum", false, 0, "ABC", kPlain, false, {25, 13}, "", 13, "   ", 0},
    {"Backspace", false, 5, "ABC", kPlain, false, {KeyEnd, 8, 13}, "AB", 13, "AB   ", 2},
    {"Backspace at the start does nothing", false, 5, "ABC", kPlain, false, {8, 13}, "ABC", 13, "ABC  ", 0},
    {"Delete", false, 5, "ABC", kPlain, false, {KeyDelete, 13}, "BC", 13, "BC   ", 0},
    {"Home and Left", false, 5, "ABC", kPlain, false, {KeyRight, KeyRight, KeyHome, KeyRight, KeyLeft, 13}, "ABC", 13, "ABC  ", 0},
    {"insert in the middle", false, 5, "ABC", kPlain, true, {KeyRight, 'x', 13}, "AxBC", 13, "AxBC ", 2},
    {"insert pushes the last character out", false, 3, "ABC", kPlain, true, {KeyRight, 'x', 13}, "AxB", 13, "AxB", 2},
    {"Insert switches to inserting", false, 5, "ABC", kPlain, false, {KeyRight, KeyInsert, 'x', 13}, "AxBC", 13, "AxBC ", 2},
    {"Right stops at the last position", false, 3, "ABC", kKeep, false, {KeyRight, KeyRight, KeyRight, 13}, "ABC", 13, "ABC", 2},
    {"no maximum: End and append", false, 0, "hello", kPlain, false, {KeyEnd, '!', 13}, "hello!", 13, "hello!", 6},
    {"edges: Left at the start ends", false, 3, "ABC", kEdges, false, {KeyLeft}, "ABC", KeyLeft, "ABC", 0},
    {"edges: Right at the end ends", false, 3, "ABC", kEdges, false, {KeyRight, KeyRight, KeyRight}, "ABC", KeyRight, "ABC", 2},
    {"edges: a letter in the last position ends", false, 3, "ABC", kEdges, false, {KeyRight, 'z', 'y'}, "Azy", 'y', "Azy", 2},
    {"edges: typing through ends on the last", false, 2, "", kEdges, false, {'a', 'b'}, "ab", 'b', "ab", 1},
    {"edges: an integer takes no letter", true, 2, "5", kEdges, false, {KeyRight, 'x', 13}, "5", 13, "5 ", 1},
  };
  // clang-format on
  return cases;
}

// Each case runs on a freshly installed device, so its keys and screen start empty.
TEST_F(FieldTest, KeyScripts) {
  for (const FieldCase& c : fieldCases()) {
    SCOPED_TRACE(c.name);
    device = &terminal::installMemoryDevice();
    // Insert mode belongs to the keyboard, not to the field.
    keyboard.insertMode = c.insertMode;
    feed(c.keys);
    // The field draws its area at the screen cursor, which is why the final cursor is checked
    // against kX.
    currentScreen->gotoXY(kX, kY);
    std::string text = c.start;
    // Integer starts are parsed from their decimal text; text fields leave number unused.
    int32_t number = c.integer ? std::stoi(c.start) : 0;
    std::unique_ptr<InputField> field;
    // Both field kinds are given the variable they edit; after edit, the check reads text or
    // number directly.
    if (c.integer)
      field = std::make_unique<IntField>(number, c.maxLength);
    else
      field = std::make_unique<TextField>(text, c.maxLength);
    field->options = c.options;
    // edit returns the key that ended it: Enter, Esc, or, with kEdges, the key at an edge.
    EXPECT_EQ(field->edit(keyboard), c.returned);
    EXPECT_EQ(c.integer ? std::to_string(number) : text, c.stored);
    EXPECT_EQ(shown(std::string(c.visible).size()), c.visible);
    EXPECT_EQ(field->cursor, c.cursor);
    EXPECT_EQ(currentScreen->whereX(), kX + c.cursor);
    EXPECT_EQ(currentScreen->whereY(), kY);
    // Leftover keys would mean the edit ended early.
    EXPECT_TRUE(device->inputEnded()) << "keys left over";
  }
}

// The insert toggle belongs to the keyboard, so one field's Insert carries over to the next field;
// the cursor is hidden whenever an edit ends.
TEST_F(FieldTest, InsertSwitchesTheCursorShapeForEveryFieldAfterwards) {
  std::string a = "AB", b = "CD";
  TextField first(a, 4), second(b, 4);
  feed({KeyInsert, KeyEsc});
  currentScreen->gotoXY(kX, kY);
  first.edit(keyboard);
  EXPECT_TRUE(keyboard.insertMode);
  EXPECT_EQ(currentScreen->getCursor(), CursorHidden);  // hidden when the edit ends

  // The next field starts with the block cursor and inserts.
  feed({'x', KeyHome, 'y'});
  // A second Insert is queued after 'x', Home, 'y', turning insert mode off again before the hot
  // key arrives.
  device->feedKey(KeyInsert);
  currentScreen->gotoXY(kX, kY + 1);
  // Without clearing, 'x' goes in before "CD" and 'y' at the start, giving "yxCD".
  second.options.clearOnFirstKey = false;
  // 'q' is a hot key only for this edit, so the edit ends on it; it is removed afterwards so the
  // shared keyboard is left as it was.
  keyboard.addHotKey('q');
  device->feedKey('q');
  second.edit(keyboard);
  keyboard.removeHotKey('q');
  EXPECT_EQ(b, "yxCD");
  EXPECT_FALSE(keyboard.insertMode);
}

// A field remembers its cursor between edits: Right twice leaves it at 2, so the next edit's 'x'
// overwrites 'C'.
TEST_F(FieldTest, EditStartsWithTheCursorWhereTheLastEditLeftIt) {
  std::string value = "ABCD";
  TextField field(value, 6);
  field.options.clearOnFirstKey = false;
  feed({KeyRight, KeyRight, 13});
  currentScreen->gotoXY(kX, kY);
  field.edit(keyboard);
  feed({'x', 13});
  currentScreen->gotoXY(kX, kY);
  field.edit(keyboard);
  EXPECT_EQ(value, "ABxD");

  // A shorter value than the old cursor: the cursor comes back inside.
  int32_t number = 12345;
  // A maximum of 0 means no maximum, so End can reach position 5 in "12345".
  IntField digits(number, 0);
  digits.options.clearOnFirstKey = false;
  feed({KeyEnd, 13});
  currentScreen->gotoXY(kX, kY);
  digits.edit(keyboard);
  EXPECT_EQ(digits.cursor, 5);
  // The value shrinks to one digit under a cursor at 5. The cursor comes back to 1, the end of
  // "7", and '8' is appended to make 78.
  number = 7;
  feed({'8', 13});
  currentScreen->gotoXY(kX, kY);
  digits.edit(keyboard);
  EXPECT_EQ(number, 78);
}

// A KeyPrompt skips every key outside its set, Enter and Esc included, and returns the accepted
// key with its case unchanged.
TEST_F(FieldTest, KeyPromptTakesOnlyItsSetAndReturnsTheKeyAsTyped) {
  feed({13, 27, 'x', KeyDown, 'y', 'N'});
  KeyPrompt yesNo("YyNn");
  EXPECT_EQ(yesNo.edit(keyboard), 'y');
  EXPECT_EQ(yesNo.edit(keyboard), 'N');
  // Nothing more can come: Esc rather than waiting for ever.
  EXPECT_EQ(yesNo.edit(keyboard), 27);

  feed({'Y'});
  // With a stop requested, a key already queued is still returned; once the queue is empty, edit
  // returns Esc.
  platform::requestStop(15);
  EXPECT_EQ(yesNo.edit(keyboard), 'Y');  // a key already typed still counts
  EXPECT_EQ(yesNo.edit(keyboard), 27);
  // Clears the stop so later tests read keys normally.
  platform::clearStopRequest();

  feed({KeyPgDn});
  // waitKey returns the next key as it is, a non-printing key included.
  EXPECT_EQ(waitKey(keyboard), KeyPgDn);
}

// With Esc removed from the hot keys, a typed 27 is skipped like other non-printing keys: 'x'
// clears "AB" and 'y' follows it. The end of input still ends the edit, with 27.
TEST_F(FieldTest, TheEndOfInputEndsAnEditWithoutAnEscHotKey) {
  std::string value = "AB";
  TextField field(value, 4);
  keyboard.removeHotKey(KeyEsc);
  feed({'x', 27, 'y'});  // a typed Esc is an ordinary key now
  currentScreen->gotoXY(kX, kY);
  int32_t key = field.edit(keyboard);
  // The Esc hot key is put back so the shared keyboard keeps it for later tests.
  keyboard.addHotKey(KeyEsc);
  EXPECT_EQ(key, 27);
  EXPECT_EQ(value, "xy");
}

// Leading blanks and a sign are taken, and reading stops at the first non-digit. Text without
// digits gives 0, and values past the int32 range stop at INT32_MAX or INT32_MIN.
TEST(DecimalValue, ReadsLikeTheCLibraryButNeverOverflows) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"", 0},
               {"12", 12},
               {"  -7x", -7},
               {"+3", 3},
               {"1 2", 1},
               {"-", 0},
               {"abc", 0},
               {"12 ", 12},
               {"99999999999", INT32_MAX},
               {"-99999999999", INT32_MIN},
               {"-2147483648", INT32_MIN}};
  // The stream names the text on failure.
  for (const Case& c : cases) EXPECT_EQ(decimalValue(c.text), c.value) << c.text;
}

}  // namespace
