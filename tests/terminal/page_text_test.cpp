/*
 * Checks that formatRowLine turns row 0 of a text page into code page 437 glyphs written as UTF-8,
 * dropping the row's trailing blanks and ending it with a line end. It also spot-checks
 * cp437Glyph, the table that maps single bytes to characters.
 */
#include "terminal/page_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace {

// A page whose row 0 holds the given bytes, blanks after them.
std::string lineOf(const std::string& bytes) {
  // Each cell takes two bytes with its character first, so the loop blanks every cell and only the
  // given bytes differ; a row of blanks then comes out as a bare line end.
  uint8_t page[terminal::kTextPageBytes];
  for (int i = 0; i < terminal::kTextPageBytes; i += 2) page[i] = ' ', page[i + 1] = 7;
  for (size_t i = 0; i < bytes.size(); ++i) page[i * 2] = static_cast<uint8_t>(bytes[i]);
  // The result's length is the count formatRowLine returns, not the whole buffer.
  char out[terminal::kRowLineBytes];
  return std::string(out, terminal::formatRowLine(page, 0, out));
}

TEST(PageText, BytesShowAsTheirGlyphsAndNoControlEscapes) {
  EXPECT_EQ(lineOf("Drive E   "), "Drive E\n");
  EXPECT_EQ(lineOf(""), "\n");
  EXPECT_EQ(lineOf(std::string("a\0b", 3)), "a b\n");  // NUL shows blank
  EXPECT_EQ(lineOf("\x01\x0a\x0d\x1b\x7f"), "☺◙♪←⌂\n");
  EXPECT_EQ(lineOf("\xb0\xb1\xb2\xdb\xc9\xcd\xbb\xba\xc8\xbc"), "░▒▓█╔═╗║╚╝\n");
  EXPECT_EQ(lineOf("\x80\x82\x9c\xe1\xe0\xfd"), "Çé£ßα²\n");
  // Eighty non-blank cells are not trimmed at all.
  std::string full(80, '\xdb');
  std::string blocks;
  for (int i = 0; i < 80; ++i) blocks += "█";
  EXPECT_EQ(lineOf(full), blocks + "\n");
}

TEST(PageText, GlyphTableSpotChecks) {
  EXPECT_EQ(platform::cp437Glyph(0xAF), U'»');
  EXPECT_EQ(platform::cp437Glyph(0xB5), U'╡');
  EXPECT_EQ(platform::cp437Glyph(0xC6), U'╞');
  EXPECT_EQ(platform::cp437Glyph(0xDF), U'▀');
  EXPECT_EQ(platform::cp437Glyph(0xFE), U'■');
  EXPECT_EQ(platform::cp437Glyph(0x41), U'A');
}

}  // namespace
