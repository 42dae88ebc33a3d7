#pragma once
// One segment of the search index: the records of some file lists, whole,
// in one immutable file. Written once under a temporary name, synced, then
// renamed into place by its owner (search_index.cpp); never changed after.
//
// Layout (little-endian; docs/search-index.md):
//   header      128 bytes: sizes and offsets of every part, its checksum
//   blocks      zstd frames (one dictionary per segment, content checksum
//               on), each up to kBlockRecords records of one file list
//   offsets     where each block starts, plus the end of the last
//   discs       per file list: name, size, mtime, records, its blocks and
//               the checksum of its slice of the offsets
//   dictionary  the zstd dictionary (may be empty)
//   fences      every 256th trigram of the directory
//   postings    per trigram: the blocks holding it (gaps, bitset or roaring)
//   directory   per trigram, sorted: the trigram, where its posting list
//               lies, the posting's checksum and the entry's own
//
// Invariants: a block holds records of one list only, in record order; a
// list's blocks are consecutive; the header's checksum covers the header;
// the fences have their own checksum (read at open); one checksum covers
// the discs and the dictionary, read together when a list is first read
// (a search that finds nothing reads neither); every other part is checked
// when it is read: a block by zstd's checksum plus the block and list
// numbers it starts with, a posting list and a directory entry by their
// checksums. A part that fails its check is "damaged" (search::Damaged),
// never a silently wrong answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "search/file_list.h"
#include "search/trigrams.h"

typedef struct roaring_bitmap_s roaring_bitmap_t;

namespace search {

// Damage found in an index file; the message says what and where.
class Damaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write that failed (a full disk): the file being written is abandoned.
class WriteFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr std::uint32_t kBlockRecords = 64;

struct SegmentDisc {
  std::string name;  // the list's file name, as in the directory
  ListStamp stamp;
  std::uint32_t records = 0, firstBlock = 0, blocks = 0;
  std::uint32_t nameWidth = 0, pathWidth = 0;
  std::uint64_t offsetsCheck = 0;
};

// The blocks a query must read: null means every block.
struct BitmapFree {
  void operator()(roaring_bitmap_t* bitmap) const;
};
using Blocks = std::unique_ptr<roaring_bitmap_t, BitmapFree>;

class SegmentWriter {
 public:
  // dictionary: one to compress with (from an earlier segment), or empty
  // to train one from this segment's first blocks.
  SegmentWriter(std::string hostPath, std::string dictionary);
  ~SegmentWriter();
  SegmentWriter(const SegmentWriter&) = delete;
  SegmentWriter& operator=(const SegmentWriter&) = delete;

  void beginDisc(const std::string& name, const ListStamp& stamp);
  void add(const Record& record);
  void endDisc();
  // The last disc's stamp, when it is known only once its list is whole.
  void restampDisc(const ListStamp& stamp);
  // Writes the rest and syncs; throws WriteFailed. The file is then whole.
  void finish();
  std::uint64_t records() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class Segment {
 public:
  // Opens and checks the header, the discs, fences and dictionary; throws
  // Damaged (or WriteFailed never).
  explicit Segment(const std::string& hostPath);
  ~Segment();
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  size_t discCount() const;
  // The d-th file list's entry (d < discCount()).
  SegmentDisc disc(size_t d) const;
  std::string_view dictionary() const;
  std::uint64_t records() const;
  std::uint64_t fileLength() const;
  std::uint64_t headerCheck() const;

  // The blocks that may hold a text holding every trigram (sorted); null
  // for no trigrams.
  Blocks candidates(const std::vector<Trigram>& trigrams) const;
  // Calls take for every record of disc d in the candidate blocks (all
  // when candidates is null), in record order. Throws Damaged.
  void readDisc(size_t d, const roaring_bitmap_t* candidates,
                const std::function<void(const Record&)>& take) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace search
