/*
 * Serves the keyboard from the platform's text device: each keystroke's scan and character code
 * become one key code through keyCode, and the end of input is passed on as the device reports it.
 */
#include "screen/pc_keyboard.h"

#include "terminal/text_device.h"

namespace {
PcKeyboard theKeyboard;
}  // namespace

Keyboard* currentKeyboard = &theKeyboard;

int32_t PcKeyboard::readKey(int mode) {
  terminal::TextDevice& device = terminal::textDevice();
  // Mode 1 polls: with nothing waiting it returns 0 instead of blocking in readKeystroke.
  if (mode == 1 && !device.keyWaiting()) return 0;
  terminal::KeyStroke key = device.readKeystroke();
  return keyCode(key.scan, key.character);
}

int32_t PcKeyboard::peekKey() {
  terminal::TextDevice& device = terminal::textDevice();
  if (!device.keyWaiting()) return 0;
  terminal::KeyStroke key = device.peekKeystroke();
  return keyCode(key.scan, key.character);
}

bool PcKeyboard::inputEnded() {
  return terminal::textDevice().inputEnded();
}
