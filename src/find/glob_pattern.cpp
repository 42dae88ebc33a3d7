#include "find/glob_pattern.h"

#include "find/typed_text.h"
#include "search/trigrams.h"

namespace find {

namespace {

// Each letter of the set in its other case too.
void addOtherCases(std::bitset<256>& set) {
  std::bitset<256> both = set;
  for (size_t c = 0; c < 256; ++c)
    if (set[c]) both.set(otherCase(static_cast<unsigned char>(c)));
  set = both;
}

class Parser {
 public:
  Parser(std::vector<TypedChar> chars, bool ignoreCase)
      : chars_(std::move(chars)), ignoreCase_(ignoreCase) {}

  size_t size() const { return chars_.size(); }
  unsigned char byte(size_t i) const { return chars_[i].byte; }
  // Whether the character at i was typed as the syntax character c.
  bool is(size_t i, char c) const {
    return i < chars_.size() && chars_[i].typed && chars_[i].byte == static_cast<unsigned char>(c);
  }

  // A set "[...]" whose first member is at j (just after the "["): the
  // bytes it takes and the index after its "]". False when the set is not
  // closed: the "[" then stands for itself.
  bool readSet(size_t j, std::bitset<256>& accepts, size_t& after) const {
    bool negate = is(j, '!') || is(j, '^');
    if (negate) ++j;
    std::bitset<256> in;
    for (bool first = true; j < size() && (first || !is(j, ']')); first = false) {
      unsigned low = byte(j), high = low;
      if (j + 2 < size() && is(j + 1, '-') && !is(j + 2, ']')) {
        high = byte(j + 2);
        j += 3;
      } else {
        ++j;
      }
      for (unsigned c = low; c <= high; ++c) in.set(c);
    }
    if (j >= size()) return false;
    after = j + 1;
    if (ignoreCase_) addOtherCases(in);
    accepts = negate ? ~in : in;
    return true;
  }

 private:
  std::vector<TypedChar> chars_;
  bool ignoreCase_;
};

// The byte every byte of the set folds to for the index, or -1 when they
// fold apart (or the set is empty).
int foldedForIndex(const std::bitset<256>& set) {
  int folded = -1;
  for (size_t c = 0; c < 256; ++c) {
    if (!set[c]) continue;
    int f = search::foldForIndex(static_cast<unsigned char>(c));
    if (folded >= 0 && f != folded) return -1;
    folded = f;
  }
  return folded;
}

}  // namespace

void GlobPattern::add(Token token) {
  if (token.star && !tokens_.empty() && tokens_.back().star) return;
  if (!token.star) ++fixed_;
  tokens_.push_back(token);
}

GlobPattern GlobPattern::parse(std::string_view utf8, bool ignoreCase, bool overPath) {
  std::vector<TypedChar> chars = typedChars(utf8, ignoreCase);
  if (overPath)
    for (TypedChar& c : chars)
      if (c.byte == '/') c.byte = '\\';
  Parser parser(std::move(chars), ignoreCase);
  GlobPattern glob;
  glob.ignoreCase_ = ignoreCase;
  for (size_t i = 0; i < parser.size();) {
    Token token;
    size_t after = i + 1;
    if (parser.is(i, '*')) {
      token.star = true;
    } else if (parser.is(i, '?')) {
      token.accepts.set();
    } else if (parser.is(i, '[') && parser.readSet(i + 1, token.accepts, after)) {
      // the set as read, both cases in it already
    } else {
      token.accepts.set(parser.byte(i));
      if (ignoreCase) addOtherCases(token.accepts);
    }
    glob.add(token);
    i = after;
  }
  return glob;
}

GlobPattern GlobPattern::containing(std::string_view utf8, bool ignoreCase) {
  GlobPattern glob;
  glob.ignoreCase_ = ignoreCase;
  glob.add({true, {}});
  for (TypedChar c : typedChars(utf8, ignoreCase)) {
    Token token;
    token.accepts.set(c.byte);
    if (ignoreCase) addOtherCases(token.accepts);
    glob.add(token);
  }
  glob.add({true, {}});
  return glob;
}

bool GlobPattern::matches(std::string_view text) const {
  // Each token but "*" takes one byte: a text shorter than those cannot
  // match. Otherwise one saved place for the last "*" (a later "*" makes
  // every earlier choice final), so at most tokens x text steps.
  if (text.size() < fixed_) return false;
  size_t p = 0, t = 0;
  size_t starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < tokens_.size()) {
      const Token& token = tokens_[p];
      if (token.star) {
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
  while (p < tokens_.size() && tokens_[p].star) ++p;
  return p == tokens_.size();
}

std::vector<std::string> GlobPattern::literals() const {
  std::vector<std::string> runs(1);
  for (const Token& token : tokens_) {
    int folded = token.star ? -1 : foldedForIndex(token.accepts);
    if (folded < 0) {
      if (!runs.back().empty()) runs.emplace_back();
    } else {
      runs.back() += static_cast<char>(folded);
    }
  }
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

std::string GlobPattern::start() const {
  std::string start;
  for (const Token& token : tokens_) {
    if (token.star || token.accepts.count() > 2 || token.accepts.none()) break;
    size_t c = 0;
    while (!token.accepts[c]) ++c;
    auto byte = static_cast<unsigned char>(c);
    // One byte, or (ignoring case) a letter in both its cases.
    std::bitset<256> one;
    one.set(byte);
    if (ignoreCase_) one.set(otherCase(byte));
    if (one != token.accepts) break;
    start += static_cast<char>(byte);
  }
  return start;
}

}  // namespace find
