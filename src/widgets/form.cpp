/*
 * Lays out labelled input fields and walks through them as a form. A Prompt keeps its screen
 * position, paints its label and input area, and puts the cursor at the area so the field edits in
 * place. Form::edit makes the cursor keys keyboard hot keys while it runs, so they end each
 * field's edit. It then moves between prompts according to the key that ended the edit, and edits
 * the same prompt again while its field's check returns true.
 */
#include "widgets/form.h"

#include <algorithm>

Prompt::Prompt(std::unique_ptr<InputField> f, Screen& screen, Keyboard& keyboard)
    : field(std::move(f)), screen_(screen), keyboard_(keyboard) {
  x = screen_.whereX();
  y = screen_.whereY();
}

void Prompt::paintArea() {
  if (fieldForeground < 0) return;
  screen_.setForeground(fieldForeground);
  screen_.setBackground(fieldBackground);
  screen_.gotoXY(static_cast<uint16_t>(x + label.size()), y);
  screen_.write(std::string(static_cast<size_t>(field->maxLength), ' '));
}

void Prompt::show() {
  screen_.gotoXY(x, y);
  screen_.write(label);
  // The state is saved after the label is written, so restoring it undoes only what paintArea and
  // the value's output changed.
  screen_.saveState(state);
  paintArea();
  screen_.gotoXY(static_cast<uint16_t>(x + label.size()), y);
  field->load();
  screen_.write(field->text);
  screen_.restoreState(state);
}

int32_t Prompt::edit() {
  screen_.saveState(state);
  paintArea();
  // The field takes its origin from the screen cursor when its edit starts, so the cursor must
  // stand at the area's start first.
  screen_.gotoXY(static_cast<uint16_t>(x + label.size()), y);
  int32_t key = field->edit(keyboard_);
  screen_.restoreState(state);
  return key;
}

Form::Form(uint8_t fg, uint8_t bg, Screen& screen, Keyboard& keyboard)
    : fieldForeground(fg), fieldBackground(bg), screen_(screen), keyboard_(keyboard) {}

Prompt* Form::add(std::unique_ptr<InputField> field, const std::string& label, uint16_t x,
                  uint16_t y) {
  auto prompt = std::make_unique<Prompt>(std::move(field), screen_, keyboard_);
  // The added blank leaves one column between the label and the input area, which starts at x +
  // label size.
  prompt->label = label + " ";
  prompt->x = x;
  prompt->y = y;
  prompt->fieldForeground = fieldForeground;
  prompt->fieldBackground = fieldBackground;
  prompts.push_back(std::move(prompt));
  return prompts.back().get();
}

void Form::showAll() {
  for (auto& prompt : prompts) prompt->show();
}

namespace {

constexpr int32_t kMoveKeys[] = {KeyPgUp, KeyUp, KeyPgDn, KeyDown};

// The form's moves are hot keys for exactly as long as the form edits.
class MoveKeys {
 public:
  explicit MoveKeys(Keyboard& keyboard) : keyboard_(keyboard) {
    for (int32_t key : kMoveKeys) keyboard_.addHotKey(key);
  }
  ~MoveKeys() {
    for (int32_t key : kMoveKeys) keyboard_.removeHotKey(key);
  }
  MoveKeys(const MoveKeys&) = delete;
  MoveKeys& operator=(const MoveKeys&) = delete;

 private:
  Keyboard& keyboard_;
};

// Not past the last position nor past the last character.
void limitCursor(InputField& field) {
  // Example: maxLength 10, text "abc", cursor 7: the cursor stays at 7 under the limit of 9, then
  // the text bound cuts it to 2. Empty text gives 0.
  if (field.maxLength > 0) field.cursor = std::min(field.cursor, field.maxLength - 1);
  int32_t last = std::max<int32_t>(0, static_cast<int32_t>(field.text.size()) - 1);
  field.cursor = std::clamp(field.cursor, 0, last);
}

}  // namespace

int32_t Form::edit(Prompt* start) {
  showAll();
  if (prompts.empty()) return 0;
  MoveKeys moveKeys(keyboard_);
  size_t index = 0;
  // A start that is not in this form leaves the walk on the first prompt.
  for (size_t i = 0; i < prompts.size(); ++i)
    if (prompts[i].get() == start) index = i;
  for (;;) {
    current = prompts[index].get();
    int32_t key = current->edit();
    InputField& field = *current->field;
    bool back = key == KeyUp || key == KeyPgUp;
    bool forward = key == KeyDown || key == KeyPgDn;
    if (key == KeyEnter) {
      // A check that returns true keeps the same prompt in edit, and the form does not move on.
      if (field.check()) continue;
      if (index + 1 == prompts.size()) return key;
      ++index;
      // Enter starts the next field at its first position.
      prompts[index]->field->cursor = 0;
      limitCursor(*prompts[index]->field);
    } else if (back || forward) {
      if (field.check()) continue;
      savedCursor = field.cursor;
      index = back ? (index == 0 ? prompts.size() - 1 : index - 1)
                   : (index + 1 == prompts.size() ? 0 : index + 1);
      if (keepColumn) {
        // The saved column is cut to fit the next field. Example: a TextField with maxLength 5 is
        // padded to 5 characters, so a saved column of 7 becomes 4.
        prompts[index]->field->cursor = savedCursor;
        limitCursor(*prompts[index]->field);
      }
    } else {
      return key;
    }
  }
}
