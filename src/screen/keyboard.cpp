/*
 * Maps scan and character pairs to key codes and keeps the hot-key list, whose handler isHotKey
 * runs on a match; the constructor lists Esc without a handler.
 */
#include "screen/keyboard.h"

#include "platform/stop_request.h"

int32_t keyCode(uint8_t scan, uint8_t character) {
  // A 0xE0 character keeps scan*256; otherwise a non-zero character alone is the code, so 'a'
  // (0x61) gives 0x61.
  if (character == 0xE0) return scan * 256;
  int32_t value = scan * 256 + character;
  return (value & 0xFF) != 0 ? value & 0xFF : value;
}

Keyboard::Keyboard() {
  hotKeys_.push_back(HotKey{KeyEsc, nullptr});
}

Keyboard::~Keyboard() = default;

void Keyboard::addHotKey(int32_t key, HotKeyHandler handler) {
  hotKeys_.push_back(HotKey{key, handler});
}

void Keyboard::removeHotKey(int32_t key) {
  for (auto it = hotKeys_.begin(); it != hotKeys_.end(); ++it) {
    if (it->key == key) {
      hotKeys_.erase(it);
      return;
    }
  }
}

bool Keyboard::isHotKey(int32_t key) {
  for (HotKey& entry : hotKeys_) {
    if (entry.key != key) continue;
    if (entry.handler != nullptr) entry.handler(entry);
    return true;
  }
  return false;
}

bool Keyboard::interrupted() {
  return platform::stopRequested() != 0 || inputEnded();
}
