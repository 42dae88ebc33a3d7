/*
 * Builds a 256-entry fold table once, at static initialisation, and applies it byte by byte to one
 * byte or a whole string. trigramsOf packs every three-byte window of each literal with trigramAt,
 * then sorts and deduplicates, so the result is a sorted set.
 */
#include "search/trigrams.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace search {

namespace {

// Code page 437's letters 0x80-0xA5 as plain upper-case letters; 0 keeps
// the byte (æ and Æ, both 0x92, are folded together by hand).
constexpr char kPlainLetters[] = "CUEAAAACEEEIIIAAE\x92\x92OOOUUYOU\0\0\0\0\0AIOUNN";

std::array<unsigned char, 256> makeTable() {
  std::array<unsigned char, 256> table{};
  for (size_t i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  // Lower-case ASCII moves down by 32, so 'a' (0x61) becomes 'A' (0x41); every byte not
  // overwritten later keeps the identity value set above.
  for (size_t c = 'a'; c <= 'z'; ++c) table[c] = static_cast<unsigned char>(c - 32);
  for (size_t i = 0; i < 0x26; ++i)
    if (kPlainLetters[i] != 0) table[0x80 + i] = static_cast<unsigned char>(kPlainLetters[i]);
  return table;
}

const std::array<unsigned char, 256> kFold = makeTable();

}  // namespace

unsigned char foldForIndex(unsigned char byte) {
  return kFold[byte];
}

std::string foldForIndex(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
  return folded;
}

std::vector<Trigram> trigramsOf(const std::vector<std::string>& foldedLiterals) {
  std::vector<Trigram> trigrams;
  for (const std::string& literal : foldedLiterals) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(literal.data());
    // A literal of n bytes gives n-2 windows, so "ABCD" gives ABC and BCD; one under three bytes
    // adds nothing.
    for (std::size_t i = 0; i + 3 <= literal.size(); ++i) trigrams.push_back(trigramAt(bytes + i));
  }
  std::sort(trigrams.begin(), trigrams.end());
  trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
  return trigrams;
}

}  // namespace search
