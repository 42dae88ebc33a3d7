#include "terminal/key_decoder.h"

#include "platform/cp437.h"

namespace terminal {

namespace {

// PC scan codes of the keys the program tells apart.
constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanCtrlY = 0x15;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanInsert = 0x52;
constexpr uint8_t kScanDelete = 0x53;

// The grey cursor block reports this character code beside its scan code.
constexpr uint8_t kGreyKey = 0xE0;

// A sequence's parameters never legitimately run this long; a longer one is
// noise and is dropped rather than buffered without end.
constexpr size_t kMaxParameters = 16;

uint8_t scanOfLetter(uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    default:
      return 0;
  }
}

// VT220 and rxvt numbers of the editing keys ("ESC [ 2 ~").
uint8_t scanOfNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPgUp;
    case 6:
      return kScanPgDn;
    default:
      return 0;
  }
}

}  // namespace

KeyStroke KeyDecoder::take() {
  KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::timeout() {
  if (state_ == State::Escape) push(kScanEsc, 27);
  state_ = State::Ground;
  parameters_.clear();
}

void KeyDecoder::feed(uint8_t byte) {
  switch (state_) {
    case State::Ground:
      break;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        parameters_.clear();
        return;
      }
      if (byte == 'O') {
        state_ = State::Ss3;
        parameters_.clear();
        return;
      }
      // Esc followed by anything else: the Esc key, then that byte afresh.
      push(kScanEsc, 27);
      state_ = State::Ground;
      break;
    case State::Csi:
      if (byte == '[' && parameters_.empty()) {
        state_ = State::ConsoleKey;  // the Linux console's "ESC [ [ A"
        return;
      }
      if (takeSequenceByte(byte, &KeyDecoder::finishCsi)) return;
      break;
    case State::Ss3:
      if (takeSequenceByte(byte, &KeyDecoder::finishSs3)) return;
      break;
    case State::ConsoleKey:
      state_ = State::Ground;  // its function keys mean nothing here
      if (byte >= 0x20) return;
      break;
    case State::Discard:
      if (byte >= 0x20 && byte <= 0x3F) return;
      state_ = State::Ground;
      if (byte >= 0x40 && byte <= 0x7E) return;
      break;
    case State::Utf8:
      if ((byte & 0xC0) == 0x80) {
        codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
        if (--utf8Remaining_ > 0) return;
        state_ = State::Ground;
        // Overlong forms and surrogates are not characters.
        bool valid = codePoint_ >= 0x80 && !(codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF) &&
                     codePoint_ <= 0x10FFFF;
        if (valid) {
          std::optional<unsigned char> code = platform::cp437Byte(codePoint_);
          // 0xE0 (alpha) would read as the grey-key marker: no key, as on the PC.
          if (code && *code != 0 && *code != kGreyKey) push(0, *code);
        }
        return;
      }
      state_ = State::Ground;  // a broken character is dropped
      break;
  }
  pushCharacter(byte);
}

bool KeyDecoder::takeSequenceByte(uint8_t byte, void (KeyDecoder::*finish)(uint8_t)) {
  if (byte >= 0x40 && byte <= 0x7E) {
    state_ = State::Ground;
    (this->*finish)(byte);
    parameters_.clear();
    return true;
  }
  if (byte < 0x20) {
    state_ = State::Ground;  // a control ends the sequence and counts afresh
    parameters_.clear();
    return false;
  }
  if (parameters_.size() >= kMaxParameters) {
    state_ = State::Discard;
    parameters_.clear();
    return true;
  }
  parameters_.push_back(static_cast<char>(byte));
  return true;
}

void KeyDecoder::pushCharacter(uint8_t byte) {
  if (byte == 0x1B) {
    state_ = State::Escape;
  } else if (byte == 0x7F || byte == 0x08) {
    push(kScanBackspace, 8);
  } else if (byte == 0x0D || byte == 0x0A) {
    push(kScanEnter, 13);
  } else if (byte == 0x19) {
    push(kScanCtrlY, 25);
  } else if (byte == 0x09) {
    push(kScanTab, 9);
  } else if (byte > 0 && byte < 0x80) {
    push(0, byte);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    state_ = State::Utf8, codePoint_ = byte & 0x1F, utf8Remaining_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    state_ = State::Utf8, codePoint_ = byte & 0x0F, utf8Remaining_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    state_ = State::Utf8, codePoint_ = byte & 0x07, utf8Remaining_ = 3;
  }
  // Anything else (NUL, a stray continuation byte, 0xC0, 0xC1, 0xF5 up) is no key.
}

void KeyDecoder::finishCsi(uint8_t final) {
  if (uint8_t scan = scanOfLetter(final)) {
    push(scan, kGreyKey);  // "ESC [ A", also with modifiers "ESC [ 1 ; 5 A"
    return;
  }
  if (final != '~') return;
  int number = 0;
  for (char c : parameters_) {
    if (c < '0' || c > '9') break;  // the modifier after ';' does not matter
    if (number > 9999) return;      // no key has a number this long
    number = number * 10 + (c - '0');
  }
  if (uint8_t scan = scanOfNumber(number)) push(scan, kGreyKey);
}

void KeyDecoder::finishSs3(uint8_t final) {
  if (uint8_t scan = scanOfLetter(final)) {
    push(scan, kGreyKey);
  } else if (final == 'M') {
    push(kScanEnter, 13);  // keypad Enter in application mode
  }
}

}  // namespace terminal
