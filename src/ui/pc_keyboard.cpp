/*
 * Supplies the interface's keys from the text device: each scan code and character pair becomes
 * one key code, and currentKeyboard points at this one PcKeyboard.
 */
#include "ui/pc_keyboard.h"

#include "platform/text_device.h"

namespace {
PcKeyboard theKeyboard;
}  // namespace

Keyboard* currentKeyboard = &theKeyboard;

int32_t PcKeyboard::readKey(int mode) {
  platform::TextDevice& device = platform::textDevice();
  // Mode 1 polls, giving 0 at once when no key waits.
  if (mode == 1 && !device.keyWaiting()) return 0;
  platform::KeyStroke key = device.readKeystroke();
  return keyCode(key.scan, key.character);
}

int32_t PcKeyboard::peekKey() {
  platform::TextDevice& device = platform::textDevice();
  if (!device.keyWaiting()) return 0;
  platform::KeyStroke key = device.peekKeystroke();
  return keyCode(key.scan, key.character);
}

bool PcKeyboard::inputEnded() {
  return platform::textDevice().inputEnded();
}
