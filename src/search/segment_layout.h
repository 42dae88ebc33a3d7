#pragma once
// A segment file's layout, which its writer (segment_writer.h) and its
// reader (segment.h) share. Little-endian; docs/search-index.md:
//   header      128 bytes: the mark (file_format.h) and the records per
//               block, sizes and offsets of every part, the parts' checks
//               and its own
//   blocks      zstd frames (one dictionary per segment, content checksum
//               on), each up to kBlockRecords records of one file list
//   offsets     where each block starts, plus the end of the last
//   discs       per file list: name, size, mtime, records, its blocks and
//               the checksum of its slice of the offsets
//   dictionary  the zstd dictionary (may be empty)
//   fences      every kFenceEvery-th trigram of the directory
//   postings    per trigram: the blocks holding it (postings.h)
//   directory   per trigram, sorted: the trigram, where its posting list
//               lies, the posting's checksum and the entry's own

#include <cstddef>
#include <cstdint>
#include <string>

#include "search/bytes.h"
#include "search/file_format.h"
#include "search/file_list.h"

namespace search {

// 1: the fences inside the list of file lists; 2: apart from it, with
// their own checksum; 3: XXH3 checks, the mark all index files share; 4:
// whole entries (names, paths, sizes, times; folders too), trigrams over
// the case-folded UTF-8 of whole path and name; 5: blocks of 128 entries in
// columns, DATE made from the time.
inline constexpr FileKind kSegmentKind = {
    {'C', 'D', 'X', 'S', 'S', 'E', 'G', 'M'}, 5, {{'C', 'D', 'X', 'S', 'E', 'G', '0', '1'}, {}}};

// What an entry of a block holds beside its name and path (its flags).
enum EntryFlag : unsigned {
  kWholeNameFlag = 1,  // the name is whole (else the stored one read back)
  kWholePathFlag = 2,  // the path is whole
  kBytesFlag = 4,      // a size follows
  kModifiedFlag = 8,   // a time follows
  kNameStored = 16,    // FILENAME follows: not what the rule makes of the name
  kPathStored = 32,    // PATH follows
  kSizeStored = 64,    // SIZE follows
  // Two bits from kDateShift: 0 DATE follows, else DATE is MTIME's day in
  // UTC plus (the bits - 2) days (entry_columns.h).
  kDateShift = 7,
  kEntryFlags = 511
};

inline std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}
inline std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

constexpr std::uint32_t kBlockRecords = 128;
constexpr size_t kHeaderWords = 16;
constexpr size_t kHeaderBytes = kHeaderWords * 8;
constexpr size_t kEntryBytes = 24;
constexpr size_t kFenceEvery = 256;
constexpr size_t kMaxBlockBytes = size_t(1) << 20;

enum HeaderWord {
  kMarkWord,     // the magic
  kVersionWord,  // the version (low half), then kBlockRecords
  kFileLength,
  kRecordCount,
  kListCount,
  kBlockCount,
  kTrigramCount,
  kOffsetsOffset,
  kListsOffset,
  kListsLength,
  kDictOffset,
  kDictLength,
  kDirectoryOffset,
  kListsCheck,   // the list of file lists and the dictionary, as one
  kFencesCheck,  // the fences, which follow the dictionary
  kHeaderCheck
};

// One file list's entry in the list of file lists.
struct SegmentList {
  std::string name;  // the list's file name, as in the directory
  ListStamp stamp;
  std::uint32_t records = 0, firstBlock = 0, blocks = 0;
  std::uint32_t nameWidth = 0, pathWidth = 0;
  std::uint64_t offsetsCheck = 0;
};

void putList(std::string& out, const SegmentList& disc);
SegmentList decodeList(ByteReader& in);

// The check of the index-th directory entry (its first 20 bytes, and its
// place).
std::uint32_t entryCheck(const char* entry, std::uint64_t index);

}  // namespace search
