/*
 * Folds case one code point at a time. foldCase handles ASCII capitals directly and looks every
 * other code point up in a sorted table by binary search. appendFoldedUtf8 walks UTF-8 text: it
 * copies runs of ASCII with their capitals lowered, decodes the rest one code point at a time and
 * writes each through foldCase. foldedUtf8 does the same walk into a fresh string.
 */
#include "platform/case_fold.h"

#include <algorithm>
#include <iterator>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace platform {

namespace {

struct Fold {
  char32_t from, to;
};

// Pairs of from and to code points, strictly rising by from. The check below enforces this at
// compile time, so std::lower_bound finds each from and no from appears twice.
constexpr Fold kFolds[] = {
#include "platform/case_fold_table.inc"
};

constexpr bool inOrder() {
  for (std::size_t i = 1; i < std::size(kFolds); ++i)
    if (kFolds[i - 1].from >= kFolds[i].from) return false;
  return true;
}
static_assert(inOrder(), "the folds are looked up by halving: they must be in order");

}  // namespace

char32_t foldCase(char32_t codePoint) {
  if (codePoint < 0x80) return codePoint >= 'A' && codePoint <= 'Z' ? codePoint + 0x20 : codePoint;
  const Fold* end = std::end(kFolds);
  const Fold* found = std::lower_bound(std::begin(kFolds), end, codePoint,
                                       [](const Fold& fold, char32_t c) { return fold.from < c; });
  return found != end && found->from == codePoint ? found->to : codePoint;
}

void appendFoldedUtf8(std::string_view text, std::string& out) {
  // Only an estimate: a fold can change a code point's byte length (the Kelvin sign's three bytes
  // fold to one), so out may still grow.
  out.reserve(out.size() + text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // A run of ASCII, most of every name, folded in place at once: every
    // search folds each name it looks at.
    std::size_t run = pos;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    if (run > pos) {
      std::size_t at = out.size();
      out.resize(at + (run - pos));
      char* to = out.data() + at;
      for (std::size_t i = pos; i < run; ++i) {
        // byte - 'A' is an int that is negative for bytes below 'A' and wraps to a huge value as
        // unsigned, so one comparison tests 'A'..'Z'. 'C' gives 2 and gains 0x20; 'a' gives 32 and
        // stays.
        auto byte = static_cast<unsigned char>(text[i]);
        *to++ = static_cast<char>(static_cast<unsigned>(byte - 'A') < 26u ? byte + 0x20 : byte);
      }
      pos = run;
      continue;
    }
    char32_t codePoint = 0;
    std::size_t length = decodeUtf8(text, pos, codePoint);
    // A length of zero means the byte starts no valid UTF-8 sequence; it is copied alone and the
    // walk resumes at the next byte.
    if (length == 0) {
      out += text[pos++];
      continue;
    }
    char32_t folded = foldCase(codePoint);
    // An unchanged code point is copied as its original bytes, not re-encoded.
    if (folded == codePoint)
      out.append(text.substr(pos, length));
    else
      appendUtf8(out, folded);
    pos += length;
  }
}

std::string foldedUtf8(std::string_view text) {
  std::string out;
  appendFoldedUtf8(text, out);
  return out;
}

}  // namespace platform
