/*
 * Checks the mapping between code page 437 bytes and Unicode both ways. It covers the glyph each
 * byte shows on screen, lossless round trips of all 256 bytes through UTF-8 and through code
 * points, control bytes kept as controls in text, and what becomes of UTF-8 that has no page byte
 * or is not UTF-8 at all.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::cp437Byte;
using platform::cp437Glyph;
using platform::cp437ToUtf8;
using platform::utf8ToCp437;

// Every byte, the control bytes included, has a drawable glyph: byte 0 shows a blank and 0xFF a
// no-break space.
TEST(Cp437, GlyphsOfTheScreen) {
  struct Case {
    unsigned char byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x03, U'♥'}, {0x0A, U'◙'},      {0x14, U'¶'}, {0x1F, U'▼'},
      {0x41, U'A'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x82, U'é'},      {0xB3, U'│'}, {0xC9, U'╔'},
      {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437Glyph(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(utf8ToCp437(cp437ToUtf8(all)), all);
  EXPECT_EQ(platform::unicodeToCp437(platform::cp437ToUnicode(all)), all);
  // The loop starts at 1 because byte 0's glyph is a space, and cp437Byte of a space must give
  // 0x20 for b = 0x20 to pass, so byte 0 cannot come back from its glyph.
  for (int b = 1; b < 256; ++b) EXPECT_EQ(cp437Byte(cp437Glyph(static_cast<unsigned char>(b))), b);
}

TEST(Cp437, ControlsStayControlsAsText) {
  // Unlike cp437Glyph, which gives 0x0A its glyph, cp437ToUtf8 passes carriage return, line feed
  // and tab through unchanged.
  EXPECT_EQ(cp437ToUtf8("a\r\n\tb"), "a\r\n\tb");
  EXPECT_EQ(cp437ToUtf8("\x82t\xE9"), "\xC3\xA9t\xCE\x98");  // étΘ
}

TEST(Cp437, FromUtf8) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp437;
  };
  const Case cases[] = {
      {"ascii", "README.TXT", "README.TXT"},          {"accent", "Caf\xC3\xA9", "Caf\x82"},
      {"glyph of a control", "\xE2\x99\xA5", "\x03"},  // ♥
      {"missing from the page", "\xE2\x82\xAC", "?"},  // €
      {"outside the BMP", "\xF0\x9F\x98\x80!", "?!"},  // an emoji
      {"latin-1, not UTF-8", "Caf\xE9", "Caf\xE9"},   {"cut sequence", "ab\xC3", "ab\xC3"},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF"},     {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"stray continuation", "\x80x", "\x80x"},
  };
  // Bytes that do not decode as UTF-8 are kept as they are, so Latin-1 names survive; a decoded
  // code point with no byte on the page becomes a single '?'.
  for (const Case& c : cases) EXPECT_EQ(utf8ToCp437(c.utf8), c.cp437) << c.name;
  // A character missing from the page gives a cp437Byte that tests false.
  EXPECT_FALSE(cp437Byte(U'€'));
}

}  // namespace
