#pragma once
// What each kind of search finds, written plainly to check the real
// matchers against: no parse kept, no tables, no narrowing, backtracking
// where that is the obvious way; slow, and meant for short names. The same
// rules as cdindex-find's (find/name_match.h), written again from them:
//
// - Typed text (UTF-8) is taken character by character into code page 437:
//   a control character or its glyph gives its byte; ignoring case, a
//   letter code page 437 has in the other case only is taken in that case;
//   any other character code page 437 lacks is the "?" the batch check
//   stores for it, never a wildcard.
// - Ignoring case, two bytes are the same letter when they are an ASCII
//   letter in both cases or one of code page 437's eight accented pairs.
// - A record is its FILENAME and PATH as stored, in code page 437, without
//   the blanks that pad them on the right.
//
// Meant to be reused by any test that compares a whole catalogue's answers.

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"

namespace reference {

enum class Kind { Name, Glob, Contains, Regex };

struct Search {
  Kind kind = Kind::Name;
  std::string text;  // UTF-8, as typed
  bool ignoreCase = true;
  bool overPath = false;  // Glob and Regex: PATH + FILENAME
};

// One typed character: its byte, and whether it was typed as that ASCII
// character (so that it may be a wildcard).
struct Char {
  unsigned char byte;
  bool typed;
};

// Bytes, whatever type holds them.
template <class A, class B>
bool sameLetter(A a, B b, bool ignoreCase) {
  auto upper = [](unsigned char c) -> unsigned char {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    // ç ü é ä å æ ö ñ and their capitals, in that order.
    const unsigned char smalls[] = {0x87, 0x81, 0x82, 0x84, 0x86, 0x91, 0x94, 0xA4};
    const unsigned char capitals[] = {0x80, 0x9A, 0x90, 0x8E, 0x8F, 0x92, 0x99, 0xA5};
    for (int i = 0; i < 8; ++i)
      if (c == smalls[i]) return capitals[i];
    return c;
  };
  auto x = static_cast<unsigned char>(a), y = static_cast<unsigned char>(b);
  return x == y || (ignoreCase && upper(x) == upper(y));
}

inline std::vector<Char> typedChars(std::string_view utf8, bool ignoreCase) {
  std::vector<Char> chars;
  for (size_t i = 0; i < utf8.size();) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    bool valid = length > 0 && i + length <= utf8.size();
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (lead < 0x80) {
      chars.push_back({lead, true});
      ++i;
      continue;
    }
    if (!valid) {  // not UTF-8: the byte as it is
      chars.push_back({lead, false});
      ++i;
      continue;
    }
    char32_t c = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += length;
    std::optional<unsigned char> byte = platform::cp437Byte(c);
    if (!byte && ignoreCase) {
      // Latin-1 and Greek capitals lie 0x20 below their small letters.
      bool capital = (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9);
      bool small = (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9);
      char32_t other = capital ? c + 0x20 : small ? c - 0x20 : c;
      if (c == 0x3C2) other = 0x3A3;  // final sigma
      if (c == 0xFF || c == 0x178) other = c == 0xFF ? 0x178 : 0xFF;
      byte = platform::cp437Byte(other);
    }
    chars.push_back({byte.value_or('?'), false});
  }
  return chars;
}

// A wildcard pattern at p over text at t, by trying every way.
inline bool globAt(const std::vector<Char>& p, size_t i, std::string_view t, bool ignoreCase) {
  if (i == p.size()) return t.empty();
  auto is = [&p](size_t k, char c) { return k < p.size() && p[k].typed && p[k].byte == c; };
  if (is(i, '*')) {
    for (size_t skip = 0; skip <= t.size(); ++skip)
      if (globAt(p, i + 1, t.substr(skip), ignoreCase)) return true;
    return false;
  }
  if (t.empty()) return false;
  char c = t[0];
  if (is(i, '?')) return globAt(p, i + 1, t.substr(1), ignoreCase);
  if (is(i, '[')) {
    // The set's end: the first "]" after its first member.
    size_t first = i + 1 + (is(i + 1, '!') || is(i + 1, '^') ? 1 : 0);
    size_t end = first + 1;
    while (end < p.size() && !is(end, ']')) ++end;
    if (end < p.size()) {
      bool in = false;
      for (size_t k = first; k < end;) {
        unsigned low = p[k].byte, high = low;  // a range, in code page 437's order
        if (k + 2 < end && is(k + 1, '-')) {
          high = p[k + 2].byte;
          k += 3;
        } else {
          ++k;
        }
        for (unsigned member = low; member <= high; ++member)
          if (sameLetter(member, c, ignoreCase)) in = true;
      }
      bool negated = first != i + 1;
      return in != negated && globAt(p, end + 1, t.substr(1), ignoreCase);
    }
  }
  return sameLetter(p[i].byte, c, ignoreCase) && globAt(p, i + 1, t.substr(1), ignoreCase);
}

// A name or prefix as the batch check stores names.
inline std::string stored(const std::vector<Char>& chars, bool addDot) {
  std::string name;
  for (Char c : chars)
    name += std::string_view("\\/:*\"<>|").find(static_cast<char>(c.byte)) == std::string::npos
                ? static_cast<char>(c.byte)
                : '_';
  if (addDot && name.find('.') == std::string::npos) name += '.';
  return name.substr(0, 12);
}

inline bool matches(const Search& search, std::string_view name, std::string_view path) {
  std::string whole = std::string(path) + std::string(name);
  std::string_view text = search.overPath ? std::string_view(whole) : name;
  bool icase = search.ignoreCase;
  std::vector<Char> chars = typedChars(search.text, icase);
  switch (search.kind) {
    case Kind::Name: {
      if (chars.empty()) return true;
      bool star = chars.back().typed && chars.back().byte == '*';
      for (size_t i = 0; i + (star ? 1 : 0) < chars.size(); ++i)
        if (chars[i].typed && std::string_view("*?[").find(static_cast<char>(chars[i].byte)) !=
                                  std::string_view::npos)
          return globAt(chars, 0, name, icase);
      if (star) chars.pop_back();
      std::string key = stored(chars, !star);
      if (!star) {
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (key.size() != name.size()) return false;
      }
      // A prefix as wide as the field meets the field as it stands.
      std::string field(name);
      if (key.size() == 12) field.resize(std::max<size_t>(field.size(), 12), ' ');
      if (field.size() < key.size()) return false;
      for (size_t i = 0; i < key.size(); ++i)
        if (!sameLetter(key[i], field[i], icase)) return false;
      return true;
    }
    case Kind::Glob:
      if (search.overPath)
        for (Char& c : chars)
          if (c.byte == '/') c.byte = '\\';
      return globAt(chars, 0, text, icase);
    case Kind::Contains:
      for (size_t at = 0; at + chars.size() <= text.size(); ++at) {
        bool all = true;
        for (size_t k = 0; k < chars.size() && all; ++k)
          all = sameLetter(chars[k].byte, text[at + k], icase);
        if (all) return true;
      }
      return false;
    case Kind::Regex: {
      // Over the text as shown: every byte its glyph.
      std::string shown;
      for (char c : text)
        platform::appendUtf8(shown, platform::cp437Glyph(static_cast<unsigned char>(c)));
      // The last expression is kept: a test asks of one over many names.
      thread_local std::string lastText;
      thread_local bool lastCase = false;
      thread_local std::unique_ptr<RE2> regex;
      if (!regex || lastText != search.text || lastCase != icase) {
        RE2::Options options;
        options.set_case_sensitive(!icase);
        options.set_dot_nl(true);
        options.set_log_errors(false);
        regex = std::make_unique<RE2>(search.text, options);
        lastText = search.text;
        lastCase = icase;
      }
      return regex->ok() && RE2::PartialMatch(shown, *regex);
    }
  }
  return false;
}

}  // namespace reference
