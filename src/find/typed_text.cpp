#include "find/typed_text.h"

#include <algorithm>

#include "platform/cp437.h"

namespace find {

namespace {

// The code page 437 letters that come in both cases: lower, upper.
constexpr unsigned char kCasePairs[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                           {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};

// The other case of a letter of Latin-1 or Greek, or the code point itself.
char32_t otherUnicodeCase(char32_t c) {
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9 && c != 0x3A2))
    return c + 0x20;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2))
    return c - 0x20;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c == 0xFF) return 0x178;
  if (c == 0x178) return 0xFF;
  return c;
}

// The length of the UTF-8 sequence a lead byte begins; 1 for a byte that
// begins none (it is then taken as it stands).
size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

unsigned char foldCase(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 32);
  for (const auto& pair : kCasePairs)
    if (byte == pair[0]) return pair[1];
  return byte;
}

unsigned char otherCase(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 32);
  if (byte >= 'A' && byte <= 'Z') return static_cast<unsigned char>(byte + 32);
  for (const auto& pair : kCasePairs) {
    if (byte == pair[0]) return pair[1];
    if (byte == pair[1]) return pair[0];
  }
  return byte;
}

std::string foldCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(foldCase(static_cast<unsigned char>(c)));
  return result;
}

std::string caseFitted(std::string_view utf8, bool ignoreCase) {
  if (!ignoreCase) return std::string(utf8);
  std::string text;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    unsigned char next = 0;
    if (i + 1 < utf8.size()) next = static_cast<unsigned char>(utf8[i + 1]);
    if (lead >= 0xC2 && lead <= 0xDF && (next & 0xC0) == 0x80) {
      char32_t c = ((char32_t{lead} & 0x1Fu) << 6) | (char32_t{next} & 0x3Fu);
      if (!platform::cp437Byte(c))
        if (char32_t other = otherUnicodeCase(c); platform::cp437Byte(other)) c = other;
      platform::appendUtf8(text, c);
      ++i;
    } else {
      text += utf8[i];
    }
  }
  return text;
}

std::string typedToCp437(std::string_view utf8, bool ignoreCase) {
  return platform::utf8ToCp437(caseFitted(utf8, ignoreCase));
}

std::vector<TypedChar> typedChars(std::string_view utf8, bool ignoreCase) {
  std::string fitted = caseFitted(utf8, ignoreCase);
  std::string_view text = fitted;
  std::vector<TypedChar> chars;
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      chars.push_back({lead, true});
      ++i;
      continue;
    }
    // One sequence at a time, converted as the whole text would be: a
    // sequence that is not valid UTF-8 gives its bytes as they are.
    size_t length = std::min(sequenceLength(lead), text.size() - i);
    std::string one = platform::utf8ToCp437(text.substr(i, length));
    if (one.size() != 1) length = 1;
    chars.push_back({static_cast<unsigned char>(one.front()), false});
    i += length;
  }
  return chars;
}

}  // namespace find
