#include "screen/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/key_decoder.h"
#include "terminal/memory_device.h"

namespace {

TEST(KeyCode, CharacterOrScanCode) {
  EXPECT_EQ(keyCode(0x1E, 'a'), 97);
  EXPECT_EQ(keyCode(0x48, 0), KeyUp);
  EXPECT_EQ(keyCode(0x48, 0xE0), KeyUp);  // grey cursor block
  EXPECT_EQ(keyCode(0x53, 0xE0), KeyDelete);
  EXPECT_EQ(keyCode(0x1C, 13), KeyEnter);
  EXPECT_EQ(keyCode(0, 0xE0), 0);
  EXPECT_EQ(keyCode(0, 0xB0), 0xB0);
}

// Terminal input, byte by byte, and the key codes it gives. A trailing Esc
// stands alone once the short wait ends (timeout after the bytes).
TEST(KeyDecoder, TerminalSequences) {
  struct Case {
    std::string bytes;
    std::vector<int32_t> keys;
  };
  const Case cases[] = {
      {"\x1b", {KeyEsc}},
      {"\x1b\x1b", {KeyEsc, KeyEsc}},
      {"\x1bx", {KeyEsc, 'x'}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {KeyUp, KeyDown, KeyRight, KeyLeft}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {KeyUp, KeyDown, KeyRight, KeyLeft}},
      {"\x1b[1;5A\x1b[1;2D", {KeyUp, KeyLeft}},
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {KeyHome, KeyHome, KeyHome, KeyHome}},
      {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {KeyEnd, KeyEnd, KeyEnd, KeyEnd}},
      {"\x1b[5~\x1b[6~\x1b[5;5~", {KeyPgUp, KeyPgDn, KeyPgUp}},
      {"\x1b[2~\x1b[3~\x1b[3;2~", {KeyInsert, KeyDelete, KeyDelete}},
      {"\x7f\x08", {KeyBackspace, KeyBackspace}},
      {"\r\n\x1bOM", {KeyEnter, KeyEnter, KeyEnter}},
      {"\x19", {KeyCtrlY}},
      {"aZ 9~", {'a', 'Z', ' ', '9', '~'}},
      {"\xc3\xa9\xc3\x84\xe2\x96\x91\xe2\x95\x90", {0x82, 0x8E, 0xB0, 0xCD}},  // é Ä ░ ═
      {"\xe2\x82\xac", {}},                                                    // € lacks a code
      {"\xce\xb1", {}},  // α is 0xE0, the grey-key marker: no key, as on the PC
      {"\xff\x80\xc3"
       "a",
       {'a'}},                                                // broken UTF-8 dropped
      {"\xc0\xaf\xed\xa0\x80", {}},                           // overlong, surrogate
      {"\x1b[15~\x1b[[A\x1b[Z", {}},                          // F5, console F1, back-tab
      {"\x1b[3", {}},                                         // cut short
      {"\x1b[99999999999999999999~\x1b[0003~", {KeyDelete}},  // a number past any key
      {std::string("\x1b[") + std::string(40, ';') + "A" + "b", {'b'}},
  };
  for (const Case& c : cases) {
    terminal::KeyDecoder decoder;
    for (char byte : c.bytes) decoder.feed(static_cast<uint8_t>(byte));
    decoder.timeout();
    std::vector<int32_t> got;
    while (decoder.hasKey()) {
      terminal::KeyStroke key = decoder.take();
      got.push_back(keyCode(key.scan, key.character));
    }
    EXPECT_EQ(got, c.keys) << "bytes of length " << c.bytes.size() << ": " << c.bytes.substr(1);
  }
}

TEST(KeyDecoder, EscWaitsForWhatFollows) {
  terminal::KeyDecoder decoder;
  decoder.feed(0x1b);
  EXPECT_TRUE(decoder.pending());
  EXPECT_FALSE(decoder.hasKey());
  decoder.feed('[');
  decoder.feed('A');
  ASSERT_TRUE(decoder.hasKey());
  EXPECT_EQ(decoder.take().scan, 0x48);
  EXPECT_FALSE(decoder.pending());
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { device = &terminal::installMemoryDevice(); }
  terminal::MemoryDevice* device = nullptr;
  Keyboard& keyboard = *currentKeyboard;
};

TEST_F(KeyboardTest, PollPeekAndRead) {
  EXPECT_EQ(keyboard.readKey(1), 0);  // nothing typed: at once
  EXPECT_EQ(keyboard.peekKey(), 0);
  device->feedKey(KeyDown);
  device->feedKey('q');
  EXPECT_EQ(keyboard.peekKey(), KeyDown);
  EXPECT_EQ(keyboard.readKey(1), KeyDown);
  EXPECT_EQ(keyboard.readKey(0), 'q');
  EXPECT_EQ(keyboard.readKey(0), KeyEsc);  // no key can come: Esc, no wait
}

TEST_F(KeyboardTest, HotKeys) {
  EXPECT_TRUE(keyboard.isHotKey(KeyEsc));  // there from the start
  EXPECT_FALSE(keyboard.isHotKey(KeyEnter));

  static int calls = 0;
  calls = 0;
  keyboard.addHotKey(KeyPgDn, [](Keyboard::HotKey& entry) {
    EXPECT_EQ(entry.key, KeyPgDn);
    ++calls;
  });
  keyboard.addHotKey(KeyPgDn);
  EXPECT_TRUE(keyboard.isHotKey(KeyPgDn));
  EXPECT_EQ(calls, 1);
  keyboard.removeHotKey(KeyPgDn);  // the first entry only
  EXPECT_TRUE(keyboard.isHotKey(KeyPgDn));
  EXPECT_EQ(calls, 1);
  keyboard.removeHotKey(KeyPgDn);
  EXPECT_FALSE(keyboard.isHotKey(KeyPgDn));
  keyboard.removeHotKey(KeyPgDn);  // absent: nothing happens
  EXPECT_TRUE(keyboard.isHotKey(KeyEsc));
}

}  // namespace
