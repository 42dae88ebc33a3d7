#pragma once
// Code page 437, the character set of the PC's screen and of the program's
// text, and its meeting with the host's Unicode (UTF-8) names and terminal.
//
// Two readings of a byte below 0x20 (and of 0x7F):
//  - as a glyph (cp437Glyph): what the PC's screen shows in a cell, e.g.
//    0x03 is the heart, 0x0A the inverse circle; 0x00 shows as a blank.
//  - as text (cp437ToUnicode, cp437ToUtf8): the control character itself,
//    so that line ends and tabs in table contents stay line ends and tabs.
// In the other direction both the control and the glyph code point give the
// byte, so a host name holding a heart reads as 0x03 and resolves back.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode glyph the PC's screen shows for the byte.
char32_t cp437Glyph(unsigned char byte);

// The byte for a code point, or none when code page 437 lacks it.
std::optional<unsigned char> cp437Byte(char32_t codePoint);

// Text conversions; a code point code page 437 lacks becomes '?'.
std::u32string cp437ToUnicode(std::string_view text);
std::string unicodeToCp437(std::u32string_view text);

std::string cp437ToUtf8(std::string_view text);
// The same, appended to out (a reader reusing one buffer).
void appendCp437AsUtf8(std::string& out, std::string_view text);
// Bytes that are not valid UTF-8 are kept as they are, so a name in some
// other encoding still reads as something and maps back to itself.
std::string utf8ToCp437(std::string_view text);

// The same into a caller's buffer: writes at most text.size() bytes (the
// result is never longer than its source) and returns the count written.
std::size_t utf8ToCp437(std::string_view text, char* out);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

// Host text (UTF-8, or any bytes) for a terminal: kept as it is, but every
// control byte (below 0x20, and 0x7F) as the glyph the PC shows for it, so
// that no raw control byte reaches a terminal.
std::string controlsAsGlyphs(std::string_view text);

}  // namespace platform
