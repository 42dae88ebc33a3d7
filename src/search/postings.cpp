/*
 * Builds, encodes and decodes trigram posting lists. Postings::add finds a trigram's list through
 * 4096 lazily allocated pages of 4096 slots. Each slot holds the list's position plus one, so 0
 * means the trigram has no list yet. each() visits the lists in trigram order. encodePosting keeps
 * whichever of gaps, bitset or roaring is smallest, and decodePosting accepts only well-formed
 * lists whose blocks are below blockCount, returning null otherwise.
 */
#include "search/postings.h"

#include <algorithm>

#include "search/bytes.h"

extern "C" {
#include <roaring/roaring.h>
}

namespace search {

namespace {

enum PostingForm : char { kGaps = 'G', kBitset = 'B', kRoaring = 'R' };

}  // namespace

std::uint64_t blockCount(const roaring_bitmap_t* blocks) {
  return blocks == nullptr ? 0 : roaring_bitmap_get_cardinality(blocks);
}

void BitmapFree::operator()(roaring_bitmap_t* bitmap) const {
  roaring_bitmap_free(bitmap);
}

void Postings::add(Trigram trigram, std::uint32_t block) {
  // The high bits select the page; with 4096 pages, this covers trigrams below 2^24.
  auto& page = pages_[trigram >> 12];
  if (!page) page.reset(new std::uint32_t[1 << 12]());
  std::uint32_t& slot = page[trigram & 0xFFF];
  if (slot == 0) {
    lists_.emplace_back();
    trigrams_.push_back(trigram);
    // The slot stores the new size, which is the index plus one, so the value 0 keeps meaning
    // absent.
    slot = static_cast<std::uint32_t>(lists_.size());
  }
  std::vector<std::uint32_t>& list = lists_[slot - 1];
  // A trigram seen again in the same block is there already.
  if (list.empty() || list.back() != block) list.push_back(block);
}

std::vector<std::uint32_t> Postings::inTrigramOrder() const {
  std::vector<std::uint32_t> order(trigrams_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::sort(order.begin(), order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return trigrams_[a] < trigrams_[b]; });
  return order;
}

void encodePosting(const std::vector<std::uint32_t>& blocks, size_t blockCount, std::string& out) {
  out.assign(1, kGaps);
  std::uint32_t last = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // The first value is the block itself and later values are differences: blocks 3, 5 and 9 are
    // written as 3, 2 and 4.
    putVarint(out, i == 0 ? blocks[i] : blocks[i] - last);
    last = blocks[i];
  }
  // With 100 blocks the bitset takes 1 + 13 = 14 bytes, and it replaces the gaps only when it is
  // strictly smaller.
  size_t bitsetBytes = 1 + (blockCount + 7) / 8;
  if (bitsetBytes < out.size()) {
    out.assign(bitsetBytes, '\0');
    out[0] = kBitset;
    for (std::uint32_t block : blocks)
      out[1 + block / 8] = static_cast<char>(out[1 + block / 8] | (1 << (block % 8)));
  }
  roaring_bitmap_t* bitmap = roaring_bitmap_of_ptr(blocks.size(), blocks.data());
  roaring_bitmap_run_optimize(bitmap);
  size_t roaringBytes = roaring_bitmap_portable_size_in_bytes(bitmap);
  // Roaring wins only when strictly smaller than the current best, so ties keep the earlier form.
  if (roaringBytes + 1 < out.size()) {
    out.assign(roaringBytes + 1, '\0');
    out[0] = kRoaring;
    out.resize(1 + roaring_bitmap_portable_serialize(bitmap, out.data() + 1));
  }
  roaring_bitmap_free(bitmap);
}

Blocks decodePosting(const std::string& bytes, std::uint64_t blockCount) {
  if (bytes.empty()) return nullptr;
  if (bytes[0] == kRoaring) {
    // A null result from the safe deserialiser passes straight through, and a bitmap whose maximum
    // is blockCount or more is rejected.
    Blocks bitmap(roaring_bitmap_portable_deserialize_safe(bytes.data() + 1, bytes.size() - 1));
    if (bitmap && !roaring_bitmap_is_empty(bitmap.get()) &&
        roaring_bitmap_maximum(bitmap.get()) >= blockCount)
      return nullptr;
    return bitmap;
  }
  std::vector<std::uint32_t> blocks;
  if (bytes[0] == kBitset) {
    // The byte length must match blockCount exactly, so every tested bit lies inside the string.
    if (bytes.size() != 1 + (blockCount + 7) / 8) return nullptr;
    for (std::uint64_t b = 0; b < blockCount; ++b)
      if (bytes[1 + b / 8] & (1 << (b % 8))) blocks.push_back(static_cast<std::uint32_t>(b));
  } else if (bytes[0] == kGaps) {
    ByteReader in(bytes.data() + 1, bytes.size() - 1, "a posting list");
    std::uint64_t block = 0;
    try {
      for (bool first = true; !in.atEnd(); first = false) {
        std::uint64_t gap = in.varint();
        // Each gap after the first must be nonzero, which keeps the blocks strictly ascending.
        if (!first && gap == 0) return nullptr;
        block += gap;
        if (block >= blockCount) return nullptr;
        blocks.push_back(static_cast<std::uint32_t>(block));
      }
    } catch (const Damaged&) {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  return Blocks(roaring_bitmap_of_ptr(blocks.size(), blocks.data()));
}

}  // namespace search
