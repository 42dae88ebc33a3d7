// Random key sequences fed to fields, a form and a browse menu over a
// small table. Whatever comes, nothing crashes, the cursor never leaves
// the input area, and the menu's marker row always shows the current
// record. A keyboard that checks these before handing out every key sees
// each state the widgets pass through.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>

#include "menu_test_support.h"
#include "widgets/form.h"
#include "widgets/message_window.h"

namespace {

class CheckingKeyboard : public Keyboard {
 public:
  int32_t readKey(int) override {
    if (check) check();
    if (keys.empty()) return KeyEsc;
    int32_t key = keys.front();
    keys.pop_front();
    return key;
  }
  int32_t peekKey() override { return keys.empty() ? 0 : keys.front(); }
  bool inputEnded() override { return keys.empty(); }

  std::deque<int32_t> keys;
  std::function<void()> check;
};

int32_t randomKey(std::mt19937& random) {
  static const int32_t kKeys[] = {KeyBackspace, KeyEnter, KeyCtrlY,  KeyEsc,    KeyHome,
                                  KeyUp,        KeyPgUp,  KeyLeft,   KeyRight,  KeyEnd,
                                  KeyDown,      KeyPgDn,  KeyInsert, KeyDelete, 0x3B00,
                                  0x8500,       '-',      '0',       '7',       ' '};
  switch (random() % 4) {
    case 0:
      return kKeys[random() % std::size(kKeys)];
    case 1:
      return static_cast<int32_t>(1 + random() % 255);  // any character code
    case 2:
      return static_cast<int32_t>((random() % 256) << 8);  // any scan code alone
    default:
      return static_cast<int32_t>('a' + random() % 26);
  }
}

void fillKeys(CheckingKeyboard& keyboard, std::mt19937& random, unsigned most) {
  keyboard.keys.clear();
  int count = static_cast<int>(random() % most);
  for (int i = 0; i < count; ++i) {
    int32_t key = randomKey(random);
    // An early Esc or Enter would end most runs at once.
    if ((key == KeyEsc || key == KeyEnter) && random() % 4 != 0) key = KeyRight;
    keyboard.keys.push_back(key);
  }
}

EditOptions randomOptions(std::mt19937& random) {
  return EditOptions{random() % 2 == 0, random() % 3 == 0, random() % 2 == 0};
}

// The field's cursor inside its text and input area, and the screen's
// cursor on it.
void expectCursorInArea(const InputField& field, Screen& screen) {
  ASSERT_GE(field.cursor, 0);
  ASSERT_LE(field.cursor, static_cast<int32_t>(field.text.size()));
  if (field.maxLength > 0) {
    ASSERT_LT(field.cursor, field.maxLength);
  }
  ASSERT_EQ(screen.whereX(), field.x + field.cursor);
  ASSERT_EQ(screen.whereY(), field.y);
}

class RandomKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { device = &terminal::installMemoryDevice(); }
  terminal::MemoryDevice* device = nullptr;
  CheckingKeyboard keyboard;
  Screen& screen = *currentScreen;
};

TEST_F(RandomKeysTest, Fields) {
  std::mt19937 random(1234);
  for (int run = 0; run < 3000; ++run) {
    std::string text = std::string("AB CD EFGHIJ").substr(0, random() % 12);
    int32_t number = static_cast<int32_t>(random() % 2000) - 1000;
    int32_t maxLength = static_cast<int32_t>(random() % 7);
    std::unique_ptr<InputField> field;
    if (random() % 2 == 0)
      field = std::make_unique<TextField>(text, maxLength);
    else
      field = std::make_unique<IntField>(number, std::max(1, maxLength));
    field->options = randomOptions(random);
    keyboard.insertMode = random() % 2 == 0;
    fillKeys(keyboard, random, 40);
    bool started = false;
    keyboard.check = [&] {
      if (started) expectCursorInArea(*field, screen);
      started = true;
    };
    // A field without a maximum must have room to grow on its row.
    uint16_t x = static_cast<uint16_t>(random() % (field->maxLength > 0 ? 70 : 10));
    screen.gotoXY(x, static_cast<uint16_t>(random() % 25));
    // Editing the same field twice starts from where the first edit left.
    for (int again = 0; again < 2; ++again) {
      started = false;
      field->edit(keyboard);
      fillKeys(keyboard, random, 10);
      if (HasFatalFailure()) FAIL() << "run " << run;
    }
  }
}

TEST_F(RandomKeysTest, Form) {
  std::mt19937 random(99);
  std::string drive = "E";
  int32_t disk = 0;
  Form form(4, 7, screen, keyboard);
  form.add(std::make_unique<TextField>(drive, 1), "Drive:", 10, 5);
  form.add(std::make_unique<IntField>(disk, 3), "Disk:", 10, 6);
  form.add(std::make_unique<TextField>(drive, 0), "Again:", 10, 7);
  for (int run = 0; run < 1500; ++run) {
    form.keepColumn = random() % 2 == 0;
    bool edges = false;
    for (auto& prompt : form.prompts) {
      prompt->field->options = randomOptions(random);
      edges = edges || prompt->field->options.exitAtEdges;
    }
    fillKeys(keyboard, random, 60);
    keyboard.check = [&] {
      if (form.current != nullptr) expectCursorInArea(*form.current->field, screen);
    };
    form.current = nullptr;
    int32_t key = form.edit();
    if (HasFatalFailure()) FAIL() << "run " << run;
    // A field left at its edge ends the form with that key.
    if (!edges) {
      EXPECT_TRUE(key == KeyEnter || key == KeyEsc) << key;
    }
    for (int32_t move : {KeyUp, KeyDown, KeyPgUp, KeyPgDn}) ASSERT_FALSE(keyboard.isHotKey(move));
  }
}

TEST_F(RandomKeysTest, RawTerminalBytesToAForm) {
  // Bytes as a terminal might send them, broken sequences included, read
  // through the key decoder and the program's own keyboard.
  std::mt19937 random(31);
  static const char* kPieces[] = {"\x1b[A",   "\x1b[B",   "\x1b[5~",  "\x1b[",  "\x1bO",
                                  "\x1b[1;5", "\x1b[99~", "\x1b\x1b", "\r",     "\x7f",
                                  "\x19",     "\xc3\xa9", "\xff",     "a",      "7",
                                  "-",        "\x1b[2~",  "\x1b[3~",  "\x1b[H", "\x1bOF"};
  std::string drive;
  int32_t disk = 0;
  Form form(4, 7);
  form.add(std::make_unique<TextField>(drive, 1), "Drive:", 10, 5);
  form.add(std::make_unique<IntField>(disk, 3), "Disk:", 10, 6);
  for (int run = 0; run < 500; ++run) {
    std::string bytes;
    for (int n = static_cast<int>(random() % 30); n > 0; --n)
      bytes += random() % 5 == 0 ? std::string(1, static_cast<char>(random()))
                                 : kPieces[random() % std::size(kPieces)];
    device->feedBytes(bytes);
    // Each edit ends (Enter on the last prompt, an Esc, or the Esc of the
    // ended input); all the bytes are taken in a bounded number of edits.
    for (int edits = 0; edits < 100 && !device->inputEnded(); ++edits) form.edit();
    ASSERT_TRUE(device->inputEnded());
    ASSERT_FALSE(currentKeyboard->isHotKey(KeyDown));
    for (auto& prompt : form.prompts) ASSERT_LT(prompt->field->cursor, prompt->field->maxLength);
  }
}

TEST_F(RandomKeysTest, BrowseMenu) {
  std::mt19937 random(7);
  for (int records : {1, 4, 12, 13, 31}) {
    MenuTable table(records);
    for (int run = 0; run < 60; ++run) {
      uint16_t height = static_cast<uint16_t>(1 + random() % 12);
      TestMenu menu(table.db, 5, 3, 25, height, screen, keyboard);
      fillKeys(keyboard, random, 80);
      keyboard.check = [&] {
        SCOPED_TRACE(testing::Message() << records << " records, height " << height);
        ASSERT_GE(menu.recordNumber, 1);
        ASSERT_LE(menu.recordNumber, records);
        ASSERT_GE(menu.rowIndex, 0);
        ASSERT_LT(menu.rowIndex, height);
        for (int row = 0; row < height; ++row) {
          std::string text = device->rowText(6 + row);
          bool marked = static_cast<uint8_t>(text[7]) == MarkerCharacter;
          ASSERT_EQ(marked, row == menu.rowIndex) << "row " << row;
          int shown = menu.recordNumber - menu.rowIndex + row;
          std::string want = shown <= records ? "Record " + std::to_string(shown) : "";
          want.resize(10, ' ');
          ASSERT_EQ(text.substr(8, 10), want) << "row " << row;
        }
      };
      menu.run();
      if (HasFatalFailure()) FAIL() << "run " << run;
    }
  }
}

TEST_F(RandomKeysTest, MessageWindowText) {
  std::mt19937 random(5);
  for (int run = 0; run < 2000; ++run) {
    uint16_t left = static_cast<uint16_t>(random() % 80),
             top = static_cast<uint16_t>(random() % 25);
    uint16_t right = static_cast<uint16_t>(left + random() % (80 - left));
    uint16_t bottom = static_cast<uint16_t>(top + random() % (25 - top));
    MessageWindow window(left, top, right, bottom, screen, keyboard);
    window.clear();
    for (int piece = 0; piece < 5; ++piece) {
      std::string text;
      for (size_t n = random() % 120; n > 0; --n) {
        static const char kSpecial[] = {'\t', '\n', '\r', 'x', ' ', '\0', 27};
        text.push_back(random() % 3 == 0 ? kSpecial[random() % sizeof kSpecial]
                                         : static_cast<char>(random()));
      }
      window.print(text);
      ASSERT_LE(window.column, right - left);
      ASSERT_LE(window.line, bottom - top);
    }
  }
}

}  // namespace
