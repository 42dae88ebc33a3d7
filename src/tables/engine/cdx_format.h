#pragma once
// Pages of a FoxPro compact compound index (CDX) and their decoding.
//
// The file is a run of 512-byte pages. Offset 0 holds the header of the tag
// directory (itself a compact tag whose keys are the tag names and whose
// "record numbers" are the offsets of the tag headers); every tag has a
// 1024-byte header and a B-tree of 512-byte nodes. Pointers are byte offsets.
//
// A decoded node keeps its entries in the order they are stored, each with
// its full key (padding included), its record number and, in an interior
// node, the child it stands for. Decoding checks every count, offset and
// compaction field against the page before using it, so a damaged page is
// an error and never a read outside the buffer.

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

inline constexpr unsigned kPageSize = 512;
inline constexpr unsigned kHeaderSize = 1024;
inline constexpr unsigned kLeafSpace = 488;      // leaf bytes for entries and keys
inline constexpr unsigned kInteriorSpace = 500;  // interior bytes for entries
inline constexpr unsigned kMaxKeyLength = 240;
inline constexpr uint32_t kNoNode = 0xFFFFFFFFu;

inline constexpr uint16_t kAttrRoot = 1;
inline constexpr uint16_t kAttrLeaf = 2;

inline constexpr uint8_t kOptUnique = 0x01;
inline constexpr uint8_t kOptFor = 0x08;
inline constexpr uint8_t kOptCompact = 0x20;
inline constexpr uint8_t kOptCompound = 0x40;
inline constexpr uint8_t kOptDirectory = 0x80;

// The 1024-byte header of a tag or of the tag directory.
struct TagHeader {
  uint32_t root = 0;
  uint16_t keyLength = 0;
  uint8_t options = kOptCompact | kOptCompound;
  bool descending = false;
  std::string keyExpression;
  std::string forExpression;  // empty: none

  // false (and why, in error) when the bytes do not hold a usable header.
  bool parse(const unsigned char* page, std::string& error);
  void serialize(unsigned char* page) const;  // kHeaderSize bytes
};

struct Entry {
  std::string key;  // full key length
  uint32_t recno = 0;
  uint32_t child = 0;  // interior nodes only
};

struct Node {
  uint16_t attributes = kAttrRoot | kAttrLeaf;
  uint32_t left = kNoNode;
  uint32_t right = kNoNode;
  std::vector<Entry> entries;
  // Of a leaf, so that an insert need not measure every entry again: the key
  // bytes its entries take after compression, and its largest record number.
  // Valid while sized; whoever changes entries other than through these
  // figures clears it.
  unsigned keyBytes = 0;
  uint32_t maxRecno = 0;
  bool sized = false;

  bool isLeaf() const { return attributes & kAttrLeaf; }
};

// How a tag's keys are laid out: their length and the byte that pads them
// (blank for character keys, 0x00 for binary ones).
struct KeyShape {
  unsigned length = 0;
  char pad = ' ';
};

// Decodes the page at fileOffset; fileSize bounds every pointer in it.
bool decodeNode(const unsigned char* page, const KeyShape& shape, uint32_t fileOffset,
                uint64_t fileSize, Node& node, std::string& error);

// Encodes node into a page. A leaf whose entries do not fit (see leafBytes)
// or an interior node beyond interiorCapacity is a caller's fault: false.
bool encodeNode(const Node& node, const KeyShape& shape, unsigned char* page);

// Bytes the entries [begin, end) take in a leaf of their own (entries, and
// key bytes after compression); to fit, the result must be <= kLeafSpace.
unsigned leafBytes(const std::vector<Entry>& entries, size_t begin, size_t end,
                   const KeyShape& shape);
unsigned interiorCapacity(const KeyShape& shape);

// The parts of leafBytes, for a writer that adds one entry at a time: the
// bytes per packed entry for a leaf whose largest record number is maxRecno,
// and the key bytes key takes after prev (none for a leaf's first entry).
unsigned entryBytes(const KeyShape& shape, uint32_t maxRecno);
unsigned storedBytes(const std::string* prev, const std::string& key, const KeyShape& shape);

}  // namespace engine
