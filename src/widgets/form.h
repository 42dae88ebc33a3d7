#pragma once
// A Prompt places a label and an input field at a screen position and
// paints the field's input area in its own colours; a Form is an ordered
// list of prompts walked with Enter and the cursor keys.
//
// While a form is being edited, Up, Down, PgUp and PgDn are hot keys of the
// keyboard (they end a field's edit); they are taken out again however the
// edit ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/screen_state.h"
#include "widgets/input_field.h"

class Prompt {
 public:
  // Takes the field; the position is where the cursor stands now.
  explicit Prompt(std::unique_ptr<InputField> field, Screen& screen = *currentScreen,
                  Keyboard& keyboard = *currentKeyboard);

  // The label in the current colours, the input area in the field's
  // colours, and the field's value in it.
  void show();
  // Edits the field in its input area; returns the key that ended it.
  int32_t edit();

  uint16_t x = 0, y = 0;
  std::string label;
  // Negative: the input area is not painted.
  int32_t fieldForeground = 4;
  int32_t fieldBackground = 7;
  ScreenState state;
  std::unique_ptr<InputField> field;

 private:
  void paintArea();

  Screen& screen_;
  Keyboard& keyboard_;
};

class Form {
 public:
  Form(uint8_t fieldForeground, uint8_t fieldBackground, Screen& screen = *currentScreen,
       Keyboard& keyboard = *currentKeyboard);

  // A prompt around the field with label + " " at (x, y), in the form's
  // colours, appended at the end. The form owns it.
  Prompt* add(std::unique_ptr<InputField> field, const std::string& label, uint16_t x, uint16_t y);
  void showAll();
  // Walks the prompts from start (none: the first). Enter on the last
  // prompt ends with Enter; Up/PgUp and Down/PgDn go round; any other key
  // that ends a field (Esc) ends the form with that key. No prompts: 0.
  int32_t edit(Prompt* start = nullptr);

  // Up and Down keep the cursor's column from one field to the next.
  bool keepColumn = false;
  uint8_t fieldForeground;
  uint8_t fieldBackground;
  int32_t savedCursor = 0;
  std::vector<std::unique_ptr<Prompt>> prompts;
  Prompt* current = nullptr;

 private:
  Screen& screen_;
  Keyboard& keyboard_;
};
