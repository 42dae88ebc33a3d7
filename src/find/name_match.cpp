#include "find/name_match.h"

#include <re2/re2.h>

#include "app/file_list_writer.h"
#include "drives/drive_tree.h"
#include "platform/cp437.h"

namespace find {

namespace {

// The code page 437 letters that come in both cases: lower, upper.
constexpr unsigned char kCasePairs[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                           {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};

// The memory an expression may take once compiled.
constexpr int64_t kRegexMemory = 8 << 20;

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

// Typed text (UTF-8) as it would be compared. Ignoring case, a letter code
// page 437 has in the other case only is taken in that case (Ï as ï)
// instead of becoming "?".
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

// A name as the batch check stores it, from typed text: converted as a
// drive's entry is (drives::dosEntryName), then given the FILENAME
// field's "." and width (fileListName).
std::string storedName(std::string_view utf8, bool ignoreCase) {
  return drives::dosEntryName(caseFitted(utf8, ignoreCase));
}

std::string_view withoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool same(unsigned char a, unsigned char b, bool ignoreCase) {
  return a == b || (ignoreCase && foldCase(a) == foldCase(b));
}

// A set "[...]" at pattern[i] (just after the "["): the bytes it takes and
// the index after the closing "]". False when the set is not closed: the
// "[" then stands for itself.
bool readSet(std::string_view pattern, size_t& i, std::array<bool, 256>& accepts) {
  size_t j = i;
  bool negate = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
  if (negate) ++j;
  std::array<bool, 256> in{};
  bool first = true;
  while (j < pattern.size() && (first || pattern[j] != ']')) {
    first = false;
    auto low = static_cast<unsigned char>(pattern[j]);
    unsigned char high = low;
    if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
      high = static_cast<unsigned char>(pattern[j + 2]);
      j += 3;
    } else {
      ++j;
    }
    for (unsigned c = low; c <= high; ++c) in[c] = true;
  }
  if (j >= pattern.size()) return false;
  i = j + 1;
  for (size_t c = 0; c < 256; ++c) accepts[c] = in[c] != negate;
  return true;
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

Glob::Glob(std::string_view pattern, bool ignoreCase) {
  for (size_t p = 0; p < pattern.size();) {
    if (pattern[p] == '*') {
      if (tokens_.empty() || tokens_.back().kind != Token::Star)
        tokens_.push_back({Token::Star, {}});
      ++p;
      continue;
    }
    Token token{Token::One, {}};
    size_t after = p + 1;
    if (pattern[p] == '?') {
      token.accepts.fill(true);
    } else if (pattern[p] == '[' && readSet(pattern, after, token.accepts)) {
      // the set as read
    } else {
      token.accepts[static_cast<unsigned char>(pattern[p])] = true;
    }
    p = after;
    if (ignoreCase) {
      std::array<bool, 256> either = token.accepts;
      for (size_t c = 0; c < 256; ++c)
        if (token.accepts[otherCase(static_cast<unsigned char>(c))]) either[c] = true;
      token.accepts = either;
    }
    tokens_.push_back(token);
    ++fixed_;
  }
}

bool Glob::matches(std::string_view text) const {
  // Each token but "*" takes one byte: a text shorter than those cannot
  // match. Otherwise one saved place for the last "*" (a later "*" makes
  // every earlier choice final), so at most tokens x text steps.
  if (text.size() < fixed_) return false;
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < tokens_.size()) {
      const Token& token = tokens_[p];
      if (token.kind == Token::Star) {
        starP = ++p;
        starT = t;
        continue;
      }
      if (token.accepts[static_cast<unsigned char>(text[t])]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::Star) ++p;
  return p == tokens_.size();
}

bool globMatch(std::string_view pattern, std::string_view text, bool ignoreCase) {
  return Glob(pattern, ignoreCase).matches(text);
}

struct Query::Compiled {
  std::unique_ptr<RE2> regex;
};

Query Query::all() {
  return Query();
}

Query Query::forName(std::string_view utf8, bool ignoreCase) {
  Query query;
  query.ignoreCase_ = ignoreCase;
  if (utf8.empty()) return query;
  bool trailingStar = utf8.back() == '*';
  std::string_view stem = utf8.substr(0, utf8.size() - (trailingStar ? 1 : 0));
  // Wildcards are those typed: a "?" that stands for a character code page
  // 437 lacks (as the batch check stores it too) is not one.
  if (stem.find_first_of("*?[") != std::string_view::npos) {
    query.kind_ = Kind::Glob;
    query.key_ = typedToCp437(utf8, ignoreCase);
    query.glob_ = Glob(query.key_, ignoreCase);
  } else if (trailingStar) {
    query.kind_ = stem.empty() ? Kind::All : Kind::Prefix;
    query.key_ = storedName(stem, ignoreCase).substr(0, kFileNameWidth);
  } else {
    query.kind_ = Kind::Exact;
    query.key_ = withoutTrailingBlanks(fileListName(storedName(stem, ignoreCase)));
  }
  return query;
}

Query Query::forGlob(std::string_view utf8, bool ignoreCase, bool overPath) {
  Query query;
  query.kind_ = Kind::Glob;
  query.ignoreCase_ = ignoreCase;
  query.overPath_ = overPath;
  query.key_ = typedToCp437(utf8, ignoreCase);
  if (overPath)
    for (char& c : query.key_)
      if (c == '/') c = '\\';
  query.glob_ = Glob(query.key_, ignoreCase);
  return query;
}

bool Query::forRegex(std::string_view utf8, bool ignoreCase, bool overPath, Query& query,
                     std::string& error) {
  query = Query();
  query.kind_ = Kind::Regex;
  query.ignoreCase_ = ignoreCase;
  query.overPath_ = overPath;
  query.key_ = platform::utf8ToCp437(utf8);
  // Matched over the names in UTF-8, so that "." is one character and
  // letters fold as Unicode folds them; RE2 runs in time linear in the name
  // and refuses an expression that would need more than its budget.
  RE2::Options options;
  options.set_case_sensitive(!ignoreCase);
  options.set_log_errors(false);
  options.set_max_mem(kRegexMemory);
  options.set_dot_nl(true);
  auto compiled = std::make_shared<Compiled>();
  compiled->regex = std::make_unique<RE2>(re2::StringPiece(utf8.data(), utf8.size()), options);
  if (!compiled->regex->ok()) {
    error = compiled->regex->error();
    return false;
  }
  query.regex_ = std::move(compiled);
  return true;
}

std::string Query::seekPrefix() const {
  if (kind_ == Kind::Exact || kind_ == Kind::Prefix) return key_;
  if (kind_ != Kind::Glob || overPath_) return {};
  std::string prefix = key_.substr(0, key_.find_first_of("*?["));
  return prefix.substr(0, kFileNameWidth);
}

bool Query::matches(std::string_view fileName, std::string_view path) const {
  switch (kind_) {
    case Kind::All:
      return true;
    case Kind::Exact:
      if (withoutTrailingBlanks(fileName).size() != key_.size()) return false;
      [[fallthrough]];
    case Kind::Prefix:
      // As the table compares: the value padded with blanks to its width.
      for (size_t i = 0; i < key_.size(); ++i)
        if (!same(static_cast<unsigned char>(key_[i]),
                  static_cast<unsigned char>(i < fileName.size() ? fileName[i] : ' '), ignoreCase_))
          return false;
      return true;
    case Kind::Glob:
      if (overPath_) return glob_.matches(std::string(path) + std::string(fileName));
      return glob_.matches(fileName);
    case Kind::Regex: {
      std::string text = platform::cp437ToUtf8(overPath_ ? std::string(path) + std::string(fileName)
                                                         : std::string(fileName));
      return RE2::PartialMatch(text, *regex_->regex);
    }
  }
  return false;
}

}  // namespace find
