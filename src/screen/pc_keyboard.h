#pragma once
// The keyboard of the PC (the platform's text device): keystrokes as scan
// and character code, turned into key codes.

#include "screen/keyboard.h"

class PcKeyboard : public Keyboard {
 public:
  int32_t readKey(int mode) override;
  int32_t peekKey() override;
  bool inputEnded() override;
};
