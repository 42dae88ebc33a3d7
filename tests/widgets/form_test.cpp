// Prompts and forms on the memory device with scripted keys.

#include "widgets/form.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "terminal/memory_device.h"

namespace {

// Fixture with a two-prompt form: a one-character drive text labelled "Drive:" at column 10 of row
// 5, and a three-digit disk number labelled "Disk:" at column 10 of row 6.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = &terminal::installMemoryDevice();
    currentScreen->attribute = 0x1E;
    // add returns the prompt, and its field's options are kept in drive.
    drive = &form.add(std::make_unique<TextField>(driveText, 1), "Drive:", 10, 5)->field->options;
    form.add(std::make_unique<IntField>(diskNumber, 3), "Disk:", 10, 6);
  }
  void feed(const std::vector<int>& keys) {
    for (int key : keys) device->feedKey(key);
  }
  terminal::MemoryDevice* device = nullptr;
  Keyboard& keyboard = *currentKeyboard;
  std::string driveText;
  int32_t diskNumber = 0;
  // The form is declared after driveText and diskNumber, which its fields edit. Members are
  // destroyed in reverse order, so the form goes before them.
  Form form{4, 7};
  EditOptions* drive = nullptr;
};

// Labels take the screen attribute 0x1E and one blank follows each label, while the areas take
// 0x74. "Drive:" plus its blank puts the one-cell area at column 17, and "Disk:" plus its blank
// puts the three-cell area at columns 16 to 18.
TEST_F(FormTest, ShowPaintsLabelsInTheCurrentColoursAndAreasInTheFieldColours) {
  driveText = "E";
  diskNumber = 42;
  form.showAll();
  EXPECT_EQ(device->rowText(5).substr(10, 9), "Drive: E ");
  EXPECT_EQ(device->rowText(6).substr(10, 9), "Disk: 42 ");
  EXPECT_EQ(device->attributeAt(10, 5), 0x1E);
  EXPECT_EQ(device->attributeAt(16, 5), 0x1E);  // the blank the form adds to the label
  EXPECT_EQ(device->attributeAt(17, 5), 0x74);  // the one-cell input area
  EXPECT_EQ(device->attributeAt(18, 5), 0x07);  // untouched
  for (int column = 16; column <= 18; ++column) EXPECT_EQ(device->attributeAt(column, 6), 0x74);
  // showAll leaves the screen attribute as it found it.
  EXPECT_EQ(currentScreen->attribute, 0x1E);
}

// Enter on the last prompt, or Esc anywhere, ends the form, and edit returns that key. Down and Up
// move between prompts and wrap at either end, PgUp and PgDn move as well, and each field keeps
// what was typed.
TEST_F(FormTest, KeysThatWalkAndEndTheForm) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int32_t result;
    const char* drive;
    int32_t disk;
  } cases[] = {
      {"Enter through both", {'e', 13, '2', 13}, 13, "e", 2},
      {"Down on the second wraps to the first",
       {'e', KeyDown, '7', KeyDown, 'f', 13, 13},
       13,
       "f",
       7},
      {"Up on the first wraps to the last", {KeyUp, '9', KeyPgUp, KeyPgDn, 13}, 13, "", 9},
      {"Esc in the first", {'x', 27}, 27, "x", 0},
      {"Esc in the second stores what was typed", {'e', 13, '3', '1', 27}, 27, "e", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driveText.clear();
    diskNumber = 0;
    feed(c.keys);
    EXPECT_EQ(form.edit(), c.result);
    EXPECT_EQ(driveText, c.drive);
    EXPECT_EQ(diskNumber, c.disk);
    EXPECT_TRUE(device->inputEnded());
    // The move keys are hot keys only while the form edits; Esc stays one afterwards.
    for (int32_t key : {KeyUp, KeyDown, KeyPgUp, KeyPgDn}) EXPECT_FALSE(keyboard.isHotKey(key));
    EXPECT_TRUE(keyboard.isHotKey(KeyEsc));
  }
}

TEST_F(FormTest, MovesAreHotKeysOnlyWhileTheFormEdits) {
  bool hotDuringEdit = false;
  // A checkFunction that returns false accepts the value, so Enter moves on.
  form.prompts[0]->field->checkFunction = [&](InputField&) {
    hotDuringEdit = keyboard.isHotKey(KeyDown) && keyboard.isHotKey(KeyPgUp);
    return false;
  };
  feed({'e', 13, 13});
  form.edit();
  EXPECT_TRUE(hotDuringEdit);
  EXPECT_FALSE(keyboard.isHotKey(KeyDown));

  // Also when the edit ends by an error.
  form.prompts[0]->field->checkFunction = [](InputField&) -> bool {
    throw std::runtime_error("check failed");
  };
  feed({'e', 13});
  EXPECT_THROW(form.edit(), std::runtime_error);
  EXPECT_FALSE(keyboard.isHotKey(KeyDown));
}

TEST_F(FormTest, ARejectedValueIsEditedAgain) {
  // Returning true rejects the value: the first two Enters leave the drive empty and keep the
  // first prompt, then 'd' passes, and Esc in the second prompt ends the form with current still
  // on that prompt.
  form.prompts[0]->field->checkFunction = [&](InputField&) { return driveText.empty(); };
  feed({13, 13, 'd', 13, 27});
  EXPECT_EQ(form.edit(), 27);
  EXPECT_EQ(driveText, "d");
  EXPECT_EQ(form.current, form.prompts[1].get());
}

// With keepColumn, the cursor column moves with Down: End leaves column 6 on "ABCDEF", the second
// field clamps it to its last position, 5, and 'z' typed there pads "XY" with blanks.
TEST_F(FormTest, KeepColumnCarriesTheCursorToTheNextField) {
  Form wide(4, 7);
  std::string a = "ABCDEF", b = "XY";
  wide.add(std::make_unique<TextField>(a, 6), "", 0, 10)->field->options.clearOnFirstKey = false;
  wide.add(std::make_unique<TextField>(b, 6), "", 0, 11)->field->options.clearOnFirstKey = false;
  wide.keepColumn = true;
  feed({KeyEnd, KeyDown, 'z', 27});  // End: column 6 is past the last position
  wide.edit();
  EXPECT_EQ(b, "XY   z");
  EXPECT_EQ(wide.prompts[1]->field->cursor, 5);

  // Without keepColumn, Home in the first field does not reach the second field, whose cursor is
  // still 5 from the previous edit, so 'q' lands in the same cell as 'z'.
  wide.keepColumn = false;
  b = "XY";
  feed({KeyHome, KeyDown, 'q', 27});  // the second field's cursor stays where it was
  wide.edit();
  EXPECT_EQ(b, "XY   q");
}

// With no prompts, edit returns 0 without reading a key.
TEST_F(FormTest, AnEmptyFormEndsAtOnce) {
  Form empty(4, 7);
  EXPECT_EQ(empty.edit(), 0);
}

}  // namespace
