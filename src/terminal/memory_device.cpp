/*
 * Keeps the memory screen's key script and reads back its page. Keys join the script either as key
 * codes or as terminal bytes run through a fresh key decoder, and reads take them in the order
 * they were fed.
 */
#include "terminal/memory_device.h"

#include "terminal/key_decoder.h"

namespace terminal {

KeyStroke MemoryDevice::readKeystroke() {
  if (script_.empty()) return KeyStroke{0x01, 27};
  KeyStroke key = script_.front();
  script_.pop_front();
  return key;
}

void MemoryDevice::feedKey(int code) {
  // A code of 256 or more keeps its high byte as the scan code, with 0xE0 as the character: 0x4800
  // becomes scan 0x48.
  if (code < 256)
    script_.push_back(KeyStroke{0, static_cast<uint8_t>(code)});
  else
    script_.push_back(KeyStroke{static_cast<uint8_t>(code >> 8), 0xE0});
}

void MemoryDevice::feedBytes(std::string_view bytes) {
  KeyDecoder decoder;
  for (char c : bytes) decoder.feed(static_cast<uint8_t>(c));
  decoder.timeout();
  while (decoder.hasKey()) script_.push_back(decoder.take());
}

std::string MemoryDevice::rowText(int row) const {
  std::string text;
  if (row < 0 || row >= kTextRows) return text;
  for (int column = 0; column < kTextColumns; ++column)
    text.push_back(static_cast<char>(page()[(row * kTextColumns + column) * 2]));
  return text;
}

uint8_t MemoryDevice::attributeAt(int column, int row) const {
  if (row < 0 || row >= kTextRows || column < 0 || column >= kTextColumns) return 0;
  return page()[(row * kTextColumns + column) * 2 + 1];
}

MemoryDevice& installMemoryDevice() {
  auto device = std::make_unique<MemoryDevice>();
  MemoryDevice& ref = *device;
  installTextDevice(std::move(device));
  return ref;
}

}  // namespace terminal
