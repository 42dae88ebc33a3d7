/*
 * Matches wildcard patterns over the Unicode characters of UTF-8 names, not over bytes. parse and
 * containing decode the pattern into code points and build tokens: a single character, a set of
 * ranges, or a star. matches decodes the text in the same way and walks the tokens with one saved
 * backtrack point. Bytes that are not valid UTF-8 become code points from kStrayByte upward, so
 * they match only themselves. With ignoreCase, the pattern's characters and short ranges are
 * folded, since the text it is matched against is folded already.
 */
#include "find/name_glob.h"

#include <algorithm>

#include "platform/case_fold.h"
#include "platform/cp437.h"
#include "platform/utf8.h"

namespace find {

namespace {

// Just past the last Unicode code point: a stray byte b becomes kStrayByte + b, so a lone 0xE9
// becomes 0x1100E9.
constexpr char32_t kStrayByte = 0x110000;

// A range this short is folded member by member: "[A-Z]" takes "a" to "z".
constexpr char32_t kFoldedRange = 0x400;

// A character of the pattern as typed: whether it may be syntax.
struct Typed {
  char32_t c;
  bool syntax(char s) const { return c == static_cast<char32_t>(s); }
};

char32_t folded(char32_t c, bool ignoreCase) {
  // Stray bytes are never folded.
  return ignoreCase && c < kStrayByte ? platform::foldCase(c) : c;
}

void appendCharacter(std::string& out, char32_t c) {
  // Writes a stray byte back out as the raw byte it came from.
  if (c >= kStrayByte)
    out += static_cast<char>(c - kStrayByte);
  else
    platform::appendUtf8(out, c);
}

}  // namespace

void decodeCharacters(std::string_view utf8, std::u32string& out) {
  out.clear();
  for (std::size_t pos = 0; pos < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[pos]);
    if (byte < 0x80) {
      out += byte;
      ++pos;
      continue;
    }
    char32_t c = 0;
    std::size_t length = platform::decodeUtf8(utf8, pos, c);
    // Undecodable input gives up only its first byte, and decoding resumes at the next one.
    if (length == 0) {
      out += kStrayByte + byte;
      ++pos;
    } else {
      out += c;
      pos += length;
    }
  }
}

bool NameGlob::Token::takes(char32_t c) const {
  if (kind == Kind::One) return c == one;
  bool in = std::any_of(ranges.begin(), ranges.end(),
                        [c](const Range& r) { return c >= r.low && c <= r.high; });
  // "?" is a negated empty set, so it takes every character.
  return in != negated;
}

void NameGlob::add(Token token) {
  // Runs of stars collapse into one. fixed_ counts the tokens that take exactly one character, for
  // the length test in matches.
  if (token.kind == Token::Kind::Star && !tokens_.empty() &&
      tokens_.back().kind == Token::Kind::Star)
    return;
  if (token.kind != Token::Kind::Star) ++fixed_;
  tokens_.push_back(std::move(token));
}

NameGlob NameGlob::parse(std::string_view utf8, bool ignoreCase, bool overPath) {
  std::u32string chars;
  decodeCharacters(utf8, chars);
  // Past the end this yields 0, which equals no syntax character.
  auto at = [&chars](std::size_t i) { return Typed{i < chars.size() ? chars[i] : 0}; };
  NameGlob glob;
  for (std::size_t i = 0; i < chars.size();) {
    Token token;
    std::size_t after = i + 1;
    if (at(i).syntax('*')) {
      token.kind = Token::Kind::Star;
    } else if (at(i).syntax('?')) {
      token.kind = Token::Kind::Set;
      token.negated = true;  // none of nothing: any one character
    } else if (at(i).syntax('[')) {
      // A set, when it is closed; else the "[" stands for itself.
      std::size_t j = i + 1;
      bool negated = at(j).syntax('!') || at(j).syntax('^');
      if (negated) ++j;
      std::vector<Range> ranges;
      // The first member may be "]", so "[]a]" takes "]" and "a".
      for (bool first = true; j < chars.size() && (first || !at(j).syntax(']')); first = false) {
        char32_t low = chars[j], high = low;
        // A "-" before "]" is a member: "[a-]" takes "a" and "-".
        if (j + 2 < chars.size() && at(j + 1).syntax('-') && !at(j + 2).syntax(']')) {
          high = chars[j + 2];
          j += 3;
        } else {
          ++j;
        }
        // A reversed range such as "z-a" is dropped.
        if (low <= high) ranges.push_back({low, high});
      }
      // j stops at the closing "]". When the set is unclosed, "[" is one literal, and parsing
      // resumes just after it.
      if (j < chars.size()) {
        after = j + 1;
        token.kind = Token::Kind::Set;
        token.negated = negated;
        if (ignoreCase) {
          // The text is folded: the set takes what its members fold to.
          std::vector<Range> more;
          // Ranges narrower than 0x400 are folded member by member: "[A-Z]" also gains "a" to "z".
          // Folding happens before negation, so "[!E]" refuses "e" too.
          for (const Range& r : ranges)
            if (r.high - r.low < kFoldedRange)
              for (char32_t c = r.low; c <= r.high; ++c)
                if (char32_t f = folded(c, true); f != c) more.push_back({f, f});
          ranges.insert(ranges.end(), more.begin(), more.end());
        }
        token.ranges = std::move(ranges);
      } else {
        token.one = '[';
      }
    } else if (overPath && at(i).syntax('\\')) {
      token.kind = Token::Kind::Set;
      // Over a path, a typed "\" takes either separator.
      token.ranges = {{'/', '/'}, {'\\', '\\'}};
    } else {
      token.one = folded(chars[i], ignoreCase);
    }
    glob.add(std::move(token));
    i = after;
  }
  return glob;
}

NameGlob NameGlob::containing(std::string_view utf8, bool ignoreCase) {
  std::u32string chars;
  decodeCharacters(utf8, chars);
  NameGlob glob;
  Token star;
  star.kind = Token::Kind::Star;
  glob.add(star);
  for (char32_t c : chars) {
    Token token;
    token.one = folded(c, ignoreCase);
    glob.add(std::move(token));
  }
  glob.add(star);
  return glob;
}

bool NameGlob::matches(std::string_view utf8) const {
  // Each thread reuses its own buffer across calls.
  thread_local std::u32string text;
  decodeCharacters(utf8, text);
  // Each token but "*" takes one character: a text shorter than those
  // cannot match. Otherwise one saved place for the last "*" (a later "*"
  // makes every earlier choice final), so at most tokens x text steps.
  if (text.size() < fixed_) return false;
  std::size_t p = 0, t = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < tokens_.size()) {
      const Token& token = tokens_[p];
      if (token.kind == Token::Kind::Star) {
        starP = ++p;
        starT = t;
        continue;
      }
      if (token.takes(text[t])) {
        ++p;
        ++t;
        continue;
      }
    }
    // Backtracks to the last star, which now takes one more character. With "*ab" and "aab", the
    // first try fails at the second "a", and the retry from t = 1 matches.
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Kind::Star) ++p;
  return p == tokens_.size();
}

std::vector<std::string> NameGlob::literals() const {
  std::vector<std::string> runs(1);
  for (const Token& token : tokens_) {
    // Sets and stars end a run. Only single characters extend one.
    if (token.kind != Token::Kind::One) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    std::string one;
    appendCharacter(one, token.one);
    runs.back() += platform::foldedUtf8(one);
  }
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

}  // namespace find
