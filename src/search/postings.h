#pragma once
// Posting lists: for each trigram, the blocks of a segment holding it.
// Gathered while a segment is written, then stored each in the smallest
// of three forms, told by its first byte: the gaps between block numbers
// as varints ('G'), a bitset over every block of the segment ('B'), or a
// portable roaring bitmap ('R', CRoaring: long runs).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/trigrams.h"

typedef struct roaring_bitmap_s roaring_bitmap_t;

namespace search {

// A set of blocks, as a query narrows them.
struct BitmapFree {
  void operator()(roaring_bitmap_t* bitmap) const;
};
using Blocks = std::unique_ptr<roaring_bitmap_t, BitmapFree>;
// How many blocks a set holds (0 for none).
std::uint64_t blockCount(const roaring_bitmap_t* blocks);

// Every trigram's posting list while a segment is written: the blocks
// holding it, ascending, in a table addressed by the trigram's bytes.
class Postings {
 public:
  // Blocks come in ascending order.
  void add(Trigram trigram, std::uint32_t block);
  // (trigram, blocks) in trigram order.
  template <typename Take>
  void each(Take take) const {
    for (std::uint32_t i : inTrigramOrder()) take(trigrams_[i], lists_[i]);
  }
  size_t size() const { return trigrams_.size(); }

 private:
  std::vector<std::uint32_t> inTrigramOrder() const;

  std::vector<std::unique_ptr<std::uint32_t[]>> pages_ =
      std::vector<std::unique_ptr<std::uint32_t[]>>(1 << 12);
  std::vector<std::vector<std::uint32_t>> lists_;
  std::vector<Trigram> trigrams_;
};

// The blocks (ascending, each < blockCount) in their smallest form.
void encodePosting(const std::vector<std::uint32_t>& blocks, size_t blockCount, std::string& out);
// Null when the bytes are not a posting list over blockCount blocks.
Blocks decodePosting(const std::string& bytes, std::uint64_t blockCount);

}  // namespace search
