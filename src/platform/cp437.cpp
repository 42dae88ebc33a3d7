/*
 * Converts between code page 437 bytes and Unicode. kGlyphs gives each byte's screen code point. A
 * table sorted by code point, built on first use, answers the reverse lookup by binary search, and
 * ASCII code points are taken as their own byte. Byte-to-text conversions keep control bytes as
 * themselves, while controlsAsGlyphs swaps them for their glyphs. Conversions back from UTF-8 rely
 * on decodeUtf8 and keep bytes that do not decode; appendUtf8 is the UTF-8 encoder they share.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/utf8.h"

namespace platform {

namespace {

// The screen's glyphs for all 256 bytes.
constexpr char32_t kGlyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Bytes 0x00..0x1F and 0x7F; controlsAsGlyphs repeats the same test inline.
bool isControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// Code points above ASCII with their bytes, sorted by code point.
struct ReverseEntry {
  char32_t codePoint;
  unsigned char byte;
};

// Built and sorted once, on first use, so cp437Byte can search it by halving. It holds bytes
// 0x01..0x1F, 0x7F and 0x80..0xFF, which fill 160 of its 161 slots; the pair's second value is the
// count filled.
const auto& reverseTable() {
  static const auto table = [] {
    std::array<ReverseEntry, 32 + 1 + 128> entries{};
    std::size_t n = 0;
    for (unsigned b = 0; b < 256; ++b) {
      // Printable ASCII is left out because cp437Byte answers code points below 0x80 directly.
      if (b < 0x80 && !isControl(static_cast<unsigned char>(b))) continue;
      if (b == 0) continue;  // its glyph is the blank, which stays 0x20
      entries[n++] = {kGlyphs[b], static_cast<unsigned char>(b)};
    }
    std::sort(
        entries.begin(), entries.begin() + n,
        [](const ReverseEntry& a, const ReverseEntry& b) { return a.codePoint < b.codePoint; });
    return std::make_pair(entries, n);
  }();
  return table;
}

// Any code point without a byte becomes '?', as the header's conversions promise.
unsigned char byteOrQuestionMark(char32_t codePoint) {
  auto byte = cp437Byte(codePoint);
  return byte ? *byte : '?';
}

}  // namespace

char32_t cp437Glyph(unsigned char byte) {
  return kGlyphs[byte];
}

std::optional<unsigned char> cp437Byte(char32_t codePoint) {
  // A control code point maps straight to its byte here, while its glyph code point is found in
  // the reverse table, so both give the same byte.
  if (codePoint < 0x80) return static_cast<unsigned char>(codePoint);
  const auto& [entries, n] = reverseTable();
  auto end = entries.begin() + n;
  auto it = std::lower_bound(entries.begin(), end, codePoint,
                             [](const ReverseEntry& e, char32_t cp) { return e.codePoint < cp; });
  // lower_bound points at the first entry not below codePoint; only an exact match is a hit.
  if (it == end || it->codePoint != codePoint) return std::nullopt;
  return it->byte;
}

std::u32string cp437ToUnicode(std::string_view text) {
  std::u32string result;
  result.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Controls stay themselves so line ends and tabs survive; every other byte takes its glyph
    // from kGlyphs.
    result.push_back(isControl(byte) ? char32_t{byte} : kGlyphs[byte]);
  }
  return result;
}

std::string unicodeToCp437(std::u32string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char32_t cp : text) result.push_back(static_cast<char>(byteOrQuestionMark(cp)));
  return result;
}

// UTF-8 in one to four bytes chosen by range. For example 0xE9 is below 0x800, so it becomes 0xC3
// (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void appendCp437AsUtf8(std::string& out, std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Printable ASCII is copied byte for byte. A control is below 0x80, so appendUtf8 writes it as
    // its single byte too; only bytes 0x80 and up grow into multi-byte glyphs.
    if (byte < 0x80 && !isControl(byte))
      out.push_back(c);
    else
      appendUtf8(out, isControl(byte) ? char32_t{byte} : kGlyphs[byte]);
  }
}

std::string cp437ToUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  appendCp437AsUtf8(result, text);
  return result;
}

std::size_t utf8ToCp437(std::string_view text, char* out) {
  std::size_t written = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Each step writes one byte and consumes at least one, which keeps written at or below
    // text.size().
    if (static_cast<unsigned char>(text[pos]) < 0x80) {  // ASCII stands for itself
      out[written++] = text[pos++];
      continue;
    }
    char32_t cp;
    std::size_t length = decodeUtf8(text, pos, cp);
    // An undecodable byte passes through unchanged, so text in another encoding maps back to
    // itself.
    if (length == 0) {
      out[written++] = text[pos++];
    } else {
      out[written++] = static_cast<char>(byteOrQuestionMark(cp));
      pos += length;
    }
  }
  return written;
}

std::string utf8ToCp437(std::string_view text) {
  // Sized to the input, the most the buffer overload can write, then shrunk to the count it
  // returns.
  std::string result(text.size(), '\0');
  result.resize(utf8ToCp437(text, result.data()));
  return result;
}

std::string controlsAsGlyphs(std::string_view text) {
  std::string result;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Each control byte, 0x00 included, becomes the UTF-8 of its screen glyph; all other bytes,
    // even invalid UTF-8, are copied untouched.
    if (byte < 0x20 || byte == 0x7F)
      appendUtf8(result, cp437Glyph(byte));
    else
      result += c;
  }
  return result;
}

}  // namespace platform
