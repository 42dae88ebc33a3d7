#pragma once
// One segment of the search index, read: the records of some file lists,
// whole, in one immutable file (segment_layout.h; written by
// segment_writer.h, renamed into place by the update, never changed after).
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
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "search/file_format.h"
#include "search/file_list.h"
#include "search/postings.h"
#include "search/segment_layout.h"
#include "search/trigrams.h"

namespace search {

class BlockDecoder;

class Segment {
 public:
  // Opens and checks the header and the fences; throws Damaged
  // (OtherVersion for a segment of another version).
  Segment(platform::FileSystem& files, const std::string& hostPath);
  ~Segment();
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  size_t listCount() const;
  // The d-th file list's entry (d < listCount()).
  SegmentList disc(size_t d) const;
  std::string_view dictionary() const;
  std::uint64_t records() const;
  std::uint64_t fileLength() const;
  std::uint64_t headerCheck() const;

  // The blocks that may hold a text holding every trigram (sorted); null
  // for no trigrams.
  Blocks candidates(const std::vector<Trigram>& trigrams) const;
  // Calls take for every record of disc d in the candidate blocks (all
  // when candidates is null), in record order; with keep, only those it
  // keeps, seen first without the suite's columns the rule makes
  // (BlockDecoder::each). Throws Damaged.
  void readList(size_t d, const roaring_bitmap_t* candidates,
                const std::function<void(const Record&)>& take,
                const RecordFilter& keep = {}) const;
  // The same in the given blocks (all when null), a file only when only
  // takes its number (its stored columns are not made otherwise); folders
  // are all handed over. Throws Damaged.
  void readFiles(size_t d, const roaring_bitmap_t* blocks,
                 const std::function<bool(std::uint32_t number)>& only,
                 const std::function<void(const Record&)>& take) const;
  // Every file of disc d of a known size, in record order: the block
  // holding it (among the segment's), its number, size and whole name
  // (valid during the call). What grouping files by name and size reads,
  // at a fraction of making every record. Throws Damaged.
  using FileScan = std::function<void(std::uint32_t block, std::uint32_t number,
                                      std::uint64_t bytes, std::string_view wholeName)>;
  void scanFiles(size_t d, const FileScan& take) const;

 private:
  // Decodes each wanted block of disc d in turn, checked.
  void eachBlock(
      size_t d, const roaring_bitmap_t* candidates,
      const std::function<void(BlockDecoder& entries, const SegmentList& disc, std::uint32_t block,
                               std::uint32_t& lastFile)>& decode) const;

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace search
