#pragma once
// The texts the index knows names by: each file's PATH and FILENAME run
// together and folded, and the trigrams (three consecutive bytes) of that
// text. Folding is coarser than any case rule cdindex-find matches by
// (letters upper case, code page 437's accented letters to their plain
// letter), so that a name a query matches always holds the query's folded
// literals: the index only narrows, the query itself decides.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace search {

unsigned char foldForIndex(unsigned char byte);
std::string foldForIndex(std::string_view text);

using Trigram = std::uint32_t;  // three bytes, the first in bits 16-23

inline Trigram trigramAt(const unsigned char* text) {
  return (Trigram(text[0]) << 16) | (Trigram(text[1]) << 8) | Trigram(text[2]);
}

// The distinct trigrams of literals case-folded as the index folds whole
// names (platform/case_fold.h), sorted; none when no literal has three
// bytes (the query cannot be narrowed).
std::vector<Trigram> trigramsOf(const std::vector<std::string>& foldedLiterals);

}  // namespace search
