/*
 * Reads and writes the raw bytes of index pages: 1024-byte tag headers, interior nodes of
 * fixed-size entries, and compressed leaves. Header fields and node fronts are little-endian,
 * while an interior entry's record number and child pointer are big-endian. A leaf packs each
 * entry's record number, duplicated-prefix count and trailing-pad count into a few bytes chosen by
 * packingFor, and stores only each key's remaining bytes, filled downward from the page end.
 * encodeNode, leafBytes, storedBytes and entryBytes all apply the same compression, so a writer's
 * size estimate matches what encoding takes, and decodeNode measures each leaf again the same way.
 */
#include "tables/engine/cdx_format.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

uint16_t get16(const unsigned char* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Big-endian read, used only for an interior entry's record number and child pointer.
uint32_t get32be(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void put16(unsigned char* p, unsigned v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}
void put32be(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (24 - 8 * i)) & 0xFF;
}

// Count of significant bits: 0 gives 0, 10 (binary 1010) gives 4, and 1000 gives 10.
unsigned bitsFor(uint64_t value) {
  unsigned bits = 0;
  while (value) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

// Number of pad bytes at the end of key; a key made only of pad counts whole.
unsigned trailing(const std::string& key, char pad) {
  unsigned n = 0;
  for (size_t i = key.size(); i > 0 && key[i - 1] == pad; --i) ++n;
  return n;
}

// Compression counts: the common beginning with the previous key, both
// without their padding, and the padding of this key.
unsigned duplicated(const std::string& prev, unsigned prevTrail, const std::string& key,
                    unsigned trail) {
  // Both keys' padding is excluded, so pad bytes they share are counted as trailing, never as
  // duplicated.
  size_t limit = std::min(prev.size() - prevTrail, key.size() - trail);
  unsigned n = 0;
  while (n < limit && prev[n] == key[n]) ++n;
  return n;
}

struct Packing {
  unsigned recBits, dupBits, trailBits, bytes;
};

// Duplicate and trailing counts get the bits that hold the key length; the
// record number gets the rest of the fewest whole bytes (three at least, as
// FoxPro 2.x writes) that hold the largest record number.
Packing packingFor(unsigned keyLength, uint32_t maxRecno) {
  Packing p;
  // Worked example: key length 10 needs 4 bits, so dup and trail get 4 each; a largest record of
  // 1000 needs 10 bits, 18 in all, rounded up to 3 bytes with 16 record bits. A largest record of
  // 100000 needs 17, 25 in all, so 4 bytes and 24 record bits.
  p.dupBits = p.trailBits = std::max(1u, bitsFor(keyLength));
  unsigned need = p.dupBits + p.trailBits + std::max(1u, bitsFor(maxRecno));
  p.bytes = std::max(3u, (need + 7) / 8);
  // The cap keeps record numbers to 32 bits even when whole bytes leave more room.
  p.recBits = std::min(32u, 8 * p.bytes - p.dupBits - p.trailBits);
  return p;
}

// A sibling or child pointer is either kNoNode or a page-aligned offset past the directory header
// whose whole page lies inside the file.
bool validPointer(uint32_t offset, uint64_t fileSize) {
  return offset == kNoNode || (offset % kPageSize == 0 && offset >= kHeaderSize &&
                               offset + uint64_t(kPageSize) <= fileSize);
}

bool fail(std::string& error, const char* why) {
  error = why;
  return false;
}

// len counts the terminating 0x00 (serialize writes size plus one), so at most len-1 bytes are
// taken, stopping early at the first 0x00; a length of 0 yields an empty text.
std::string poolText(const unsigned char* pool, unsigned pos, unsigned len) {
  if (len == 0) return {};
  const char* begin = reinterpret_cast<const char*>(pool + pos);
  size_t n = 0;
  while (n + 1 < len && begin[n] != '\0') ++n;
  return std::string(begin, n);
}

}  // namespace

// Field offsets: root at 0, key length at 12, options at 14, descending flag at 502, then FOR
// position and length and key position and length at 504 to 511; the expression pool is the second
// 512 bytes.
bool TagHeader::parse(const unsigned char* page, std::string& error) {
  root = get32(page);
  keyLength = get16(page + 12);
  options = page[14];
  descending = get16(page + 502) != 0;
  unsigned forPos = get16(page + 504), forLen = get16(page + 506);
  unsigned keyPos = get16(page + 508), keyLen = get16(page + 510);
  if (keyLength == 0 || keyLength > kMaxKeyLength) return fail(error, "key length out of range");
  // Positions are relative to the pool, so bounding pos+len by kPageSize keeps every pool read
  // inside the 1024-byte header.
  if (keyPos + keyLen > kPageSize || forPos + forLen > kPageSize)
    return fail(error, "expression outside the expression pool");
  keyExpression = poolText(page + kPageSize, keyPos, keyLen);
  forExpression = poolText(page + kPageSize, forPos, forLen);
  return true;
}

// page must hold kHeaderSize bytes, and both expressions with one terminator each must fit the
// 512-byte pool; the key expression goes at pool offset 0 and the FOR expression right after its
// terminator.
void TagHeader::serialize(unsigned char* page) const {
  // Zeroing first supplies both terminators and every field not written here.
  std::memset(page, 0, kHeaderSize);
  put32(page, root);
  put16(page + 12, keyLength);
  page[14] = options;
  page[15] = 1;
  put16(page + 502, descending ? 1 : 0);
  unsigned keyLen = unsigned(keyExpression.size()) + 1;
  put16(page + 504, keyLen);
  put16(page + 506, unsigned(forExpression.size()) + 1);
  put16(page + 508, 0);
  put16(page + 510, keyLen);
  std::memcpy(page + kPageSize, keyExpression.data(), keyExpression.size());
  std::memcpy(page + kPageSize + keyLen, forExpression.data(), forExpression.size());
}

unsigned entryBytes(const KeyShape& shape, uint32_t maxRecno) {
  return packingFor(shape.length, maxRecno).bytes;
}

// Worked example, length 10, blank pad: after "SMITH     " the key "SMYTHE    " has 4 trailing
// blanks and shares "SM", so 10 - 2 - 4 = 4 bytes are stored.
unsigned storedBytes(const std::string* prev, const std::string& key, const KeyShape& shape) {
  unsigned trail = trailing(key, shape.pad);
  unsigned dup = prev ? duplicated(*prev, trailing(*prev, shape.pad), key, trail) : 0;
  return shape.length - dup - trail;
}

// Each interior entry is the key plus a 4-byte record number and a 4-byte child: 500 / 18 = 27
// entries for 10-byte keys, and the floor keeps 12 + count * (length + 8) within the page.
unsigned interiorCapacity(const KeyShape& shape) {
  return kInteriorSpace / (shape.length + 8);
}

// One packing serves the whole range, chosen by its largest record number, so a single large
// number widens every entry.
unsigned leafBytes(const std::vector<Entry>& entries, size_t begin, size_t end,
                   const KeyShape& shape) {
  uint32_t maxRecno = 0;
  for (size_t i = begin; i < end; ++i) maxRecno = std::max(maxRecno, entries[i].recno);
  unsigned total = unsigned(end - begin) * packingFor(shape.length, maxRecno).bytes;
  unsigned prevTrail = 0;
  for (size_t i = begin; i < end; ++i) {
    unsigned trail = trailing(entries[i].key, shape.pad);
    unsigned dup =
        i == begin ? 0 : duplicated(entries[i - 1].key, prevTrail, entries[i].key, trail);
    total += shape.length - dup - trail;
    prevTrail = trail;
  }
  return total;
}

// shape.length must not exceed kMaxKeyLength, the size of the key buffer below; TagHeader::parse
// enforces that bound on header key lengths.
bool decodeNode(const unsigned char* page, const KeyShape& shape, uint32_t fileOffset,
                uint64_t fileSize, Node& node, std::string& error) {
  const unsigned kl = shape.length;
  // Attribute bits other than root and leaf are dropped.
  node.attributes = get16(page) & (kAttrRoot | kAttrLeaf);
  unsigned count = get16(page + 2);
  node.left = get32(page + 4);
  node.right = get32(page + 8);
  node.entries.clear();
  node.sized = false;
  if (!validPointer(node.left, fileSize) || !validPointer(node.right, fileSize))
    return fail(error, "sibling pointer outside the file");
  if (node.left == fileOffset || node.right == fileOffset)
    return fail(error, "node is its own sibling");

  if (!node.isLeaf()) {
    if (count == 0) return fail(error, "interior node without keys");
    if (count > interiorCapacity(shape)) return fail(error, "key count beyond the node");
    node.entries.resize(count);
    const unsigned char* p = page + 12;
    for (auto& e : node.entries) {
      e.key.assign(reinterpret_cast<const char*>(p), kl);
      e.recno = get32be(p + kl);
      e.child = get32be(p + kl + 4);
      // kNoNode is a valid sibling but never a valid child, and a child equal to the page itself
      // would make a descent loop.
      if (e.child == kNoNode || !validPointer(e.child, fileSize) || e.child == fileOffset)
        return fail(error, "child pointer outside the file");
      p += kl + 8;
    }
    return true;
  }

  // Leaf front: free bytes at 12, masks at 14 to 19, bit counts and entry size at 20 to 23, packed
  // entries from 24, with key bytes taken from the page end downward.
  unsigned freeBytes = get16(page + 12);
  unsigned recBits = page[20], dupBits = page[21], trailBits = page[22], bytes = page[23];
  // Entries of at most 8 bytes fit the 64-bit value assembled below, and recBits of at most 32
  // keep the mask shift defined.
  if (bytes == 0 || bytes > 8 || recBits + dupBits + trailBits > 8 * bytes || recBits > 32 ||
      dupBits > 16 || trailBits > 16)
    return fail(error, "leaf packing out of range");
  // With count * bytes at most 488, the entry array ends within the page before any entry is read.
  if (uint64_t(count) * bytes > kLeafSpace) return fail(error, "key count beyond the node");
  const uint64_t recMask = (uint64_t(1) << recBits) - 1;
  const uint64_t dupMask = (uint64_t(1) << dupBits) - 1;
  const uint64_t trailMask = (uint64_t(1) << trailBits) - 1;
  node.entries.resize(count);
  unsigned keyEnd = kPageSize;
  const unsigned entriesEnd = 24 + count * bytes;
  unsigned stored = 0;
  uint32_t maxRecno = 0;
  unsigned measured = 0, prevTrail = 0;
  // Each key is built over the previous one: its duplicated bytes are
  // already in place.
  char key[kMaxKeyLength];
  for (unsigned i = 0; i < count; ++i) {
    uint64_t v = 0;
    for (unsigned b = 0; b < bytes; ++b) v |= uint64_t(page[24 + i * bytes + b]) << (8 * b);
    Entry& e = node.entries[i];
    e.recno = uint32_t(v & recMask);
    maxRecno = std::max(maxRecno, e.recno);
    unsigned dup = unsigned((v >> recBits) & dupMask);
    unsigned trail = unsigned((v >> (recBits + dupBits)) & trailMask);
    // The first entry has no previous key to copy from, and dup plus trail within the key length
    // keeps own from wrapping.
    if (dup + trail > kl || (i == 0 && dup > 0))
      return fail(error, "compression counts out of range");
    unsigned own = kl - dup - trail;
    // Each key's own bytes sit just below the previous key's; reaching into the packed entries
    // means the counts are damaged.
    if (keyEnd < entriesEnd + own) return fail(error, "key bytes overlap the entries");
    keyEnd -= own;
    stored += own;
    std::memcpy(key + dup, page + keyEnd, own);
    std::memset(key + dup + own, shape.pad, trail);
    e.key.assign(key, kl);
    // The size as we would store it (another writer may compress less).
    unsigned ourTrail = trail;
    while (ourTrail < kl && key[kl - 1 - ourTrail] == shape.pad) ++ourTrail;
    unsigned ourDup = 0;
    if (i > 0) {
      const std::string& before = node.entries[i - 1].key;
      const unsigned limit = std::min(kl - prevTrail, kl - ourTrail);
      // The file's dup is known to match, so counting starts there, capped at this code's limit,
      // and extends while more bytes agree.
      ourDup = std::min(dup, limit);
      while (ourDup < limit && before[ourDup] == key[ourDup]) ++ourDup;
    }
    // measured is what encodeNode would store, so keyBytes lets a writer size inserts by this
    // code's compression rather than the file's.
    measured += kl - ourDup - ourTrail;
    prevTrail = ourTrail;
  }
  // The stored free count must match exactly: 488 minus the packed entries minus the key bytes as
  // found.
  if (freeBytes != kLeafSpace - count * bytes - stored)
    return fail(error, "free bytes of a leaf do not add up");
  node.keyBytes = measured;
  node.maxRecno = maxRecno;
  node.sized = true;
  return true;
}

bool encodeNode(const Node& node, const KeyShape& shape, unsigned char* page) {
  const unsigned kl = shape.length;
  const size_t count = node.entries.size();
  std::memset(page, 0, kPageSize);
  put16(page, node.attributes);
  put16(page + 2, unsigned(count));
  put32(page + 4, node.left);
  put32(page + 8, node.right);
  if (!node.isLeaf()) {
    if (count > interiorCapacity(shape)) return false;
    unsigned char* p = page + 12;
    for (const auto& e : node.entries) {
      std::memcpy(p, e.key.data(), kl);
      put32be(p + kl, e.recno);
      put32be(p + kl + 4, e.child);
      p += kl + 8;
    }
    return true;
  }
  uint32_t maxRecno = 0;
  for (const auto& e : node.entries) maxRecno = std::max(maxRecno, e.recno);
  Packing pk = packingFor(kl, maxRecno);
  const size_t entriesEnd = 24 + count * pk.bytes;
  if (entriesEnd > kPageSize) return false;
  // The masks are written beside the bit counts; decodeNode reads only the counts.
  put32(page + 14, uint32_t((uint64_t(1) << pk.recBits) - 1));
  page[18] = uint8_t((1u << pk.dupBits) - 1);
  page[19] = uint8_t((1u << pk.trailBits) - 1);
  page[20] = uint8_t(pk.recBits);
  page[21] = uint8_t(pk.dupBits);
  page[22] = uint8_t(pk.trailBits);
  page[23] = uint8_t(pk.bytes);
  unsigned keyEnd = kPageSize;
  unsigned prevTrail = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string& key = node.entries[i].key;
    unsigned trail = trailing(key, shape.pad);
    unsigned dup = i == 0 ? 0 : duplicated(node.entries[i - 1].key, prevTrail, key, trail);
    // Record number in the low bits, then dup, then trail. With 16 record and 4 dup bits, record
    // 7, dup 2 and trail 4 give 0x420007, stored as 07 00 42 in 3 bytes.
    uint64_t v = node.entries[i].recno | (uint64_t(dup) << pk.recBits) |
                 (uint64_t(trail) << (pk.recBits + pk.dupBits));
    for (unsigned b = 0; b < pk.bytes; ++b) page[24 + i * pk.bytes + b] = (v >> (8 * b)) & 0xFF;
    unsigned own = kl - dup - trail;
    // Refused once key bytes would reach the packed entries.
    if (keyEnd < entriesEnd + own) return false;
    keyEnd -= own;
    std::memcpy(page + keyEnd, key.data() + dup, own);
    prevTrail = trail;
  }
  // Free bytes are the gap between the last packed entry and the lowest key byte.
  put16(page + 12, unsigned(keyEnd - entriesEnd));
  return true;
}

}  // namespace engine
