/*
 * Two test helpers for CDX index files: MemorySource serves fixed-width record images from a
 * vector through the engine's RecordSource interface, and Checker takes a whole file's bytes and
 * reports layout breaches as text. Checker::run checks the directory header at offset 0 and walks
 * the directory tree. Then, for each directory entry, it checks the tag header the entry points to
 * and walks that tag's tree. Every page a header or walk touches goes into one shared set, so a
 * page reached twice or never is reported. Most problems are only collected: a bad file length
 * ends run, a bad node pointer ends that tree's walk, and a bad leaf header or bad counts stop
 * decoding that leaf.
 */
#pragma once
// For the CDX tests: an in-memory record source, and a checker that reads a
// CDX file byte by byte on its own (it shares no code with the engine) and
// reports every breach of the layout rules FoxPro relies on.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tables/engine/index.h"

namespace cdxtest {

// Records of one or more fields; the image is the deletion byte and the fields.
class MemorySource : public engine::RecordSource {
 public:
  // Width is the furthest field end, or 1 for the deletion byte alone, whichever is larger: a
  // field at offset 1 of length 20 gives 21.
  explicit MemorySource(std::vector<engine::FieldLayout> fields) : fields_(std::move(fields)) {
    width_ = 1;
    for (const auto& f : fields_) width_ = std::max(width_, f.offset + f.length);
  }
  // One character field NAME of the given width.
  static MemorySource text(unsigned width) { return MemorySource({{"NAME", 'C', 1, width, 0}}); }

  const std::vector<engine::FieldLayout>& layout() override { return fields_; }
  unsigned recordWidth() override { return width_; }
  // Record numbers are 1-based; 0, negatives and numbers past the last record return
  // engine::kErrRead. The stored image is copied whole, so buf must hold at least its length.
  int readRecord(long recno, char* buf) override {
    if (recno < 1 || recno > long(records.size())) return engine::kErrRead;
    std::copy(records[size_t(recno - 1)].begin(), records[size_t(recno - 1)].end(), buf);
    return 0;
  }
  long recordCount() override { return long(records.size()); }

  // A record image from field values, each padded with blanks.
  std::string image(const std::vector<std::string>& values) const {
    // Starts from all blanks, so fields without a value stay blank, and values beyond the number
    // of fields are ignored. Each value is cut to its field length: with length 4, "abcdef"
    // becomes "abcd", and "ab" stays "ab" followed by two blanks.
    std::string img(width_, ' ');
    for (size_t i = 0; i < values.size() && i < fields_.size(); ++i)
      img.replace(fields_[i].offset, std::min<size_t>(values[i].size(), fields_[i].length),
                  values[i].substr(0, fields_[i].length));
    return img;
  }
  // Returns the new record's 1-based number, which equals the record count after the push.
  long add(const std::string& img) {
    records.push_back(img);
    return long(records.size());
  }

  std::vector<std::string> records;

 private:
  std::vector<engine::FieldLayout> fields_;
  unsigned width_;
};

// A path that cannot be opened gives an empty string, which Checker::run then reports as a bad
// file length.
inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One decoded index entry; the defaulted equality compares both key and record number, which is
// how walkTree matches an interior entry against its child's last entry.
struct KeyRecord {
  std::string key;
  uint32_t recno;
  bool operator==(const KeyRecord&) const = default;
};

// Checks a whole file. Problems are collected as text; tags[name] receives
// each tag's entries as the child pointers give them.
class Checker {
 public:
  // recordCount is the upper bound for record numbers found in tag leaves.
  Checker(std::string bytes, long recordCount) : f_(std::move(bytes)), records_(recordCount) {}

  // Key padding of tags with binary keys (0x00); others pad with blanks.
  std::map<std::string, char> pads;
  // Off for files where removals left unlinked pages behind.
  bool everyPageReachable = true;
  std::vector<std::string> problems;
  std::map<std::string, std::vector<KeyRecord>> tags;
  std::map<std::string, int> depths;  // levels of each tag's tree

  void run() {
    // The file must be whole 512-byte pages and at least four of them; any other length ends the
    // run with this one problem.
    if (f_.size() % 512 || f_.size() < 2048) return fail("file length");
    checkHeader(0, 10, 0xE0, "", true);
    // The directory is itself a tree with 10-byte blank-padded keys. Its record numbers are tag
    // header offsets, so they are bounded by the file size rather than by the record count.
    auto dir = walkTree(u32(0), 10, ' ', "directory", false, long(f_.size()));
    std::string prev;
    for (auto& e : dir) {
      // Directory keys must strictly ascend; the first entry is exempt because prev starts empty
      // and every key is kl bytes long.
      if (!prev.empty() && e.key <= prev) fail("directory not sorted");
      prev = e.key;
      // Trailing blanks are cut from the tag name: "NAME" followed by six blanks gives "NAME".
      std::string name = e.key.substr(0, e.key.find_last_not_of(' ') + 1);
      uint32_t h = e.recno;
      // The tag header page and the expression page after it must both lie inside the file; a bad
      // offset skips that tag.
      if (h % 512 || h + 1024 > f_.size()) {
        fail("tag header offset");
        continue;
      }
      mark(h);
      mark(h + 512);
      unsigned kl = u16(h + 12);
      std::string expr(f_.c_str() + h + 512);
      checkHeader(h, kl, 0, expr, false);
      // Checking count first keeps pads from gaining an entry for tags it does not name.
      char pad = pads.count(name) ? pads[name] : ' ';
      tags[name] = walkTree(u32(h), kl, pad, name, true, records_);
      depths[name] = lastDepth_;
    }
    // Every page offset from 0 up must have been marked by a header check or a tree walk.
    if (everyPageReachable)
      for (uint32_t p = 0; p < f_.size(); p += 512)
        if (!seen_.count(p)) fail("page not reachable: " + std::to_string(p));
  }

 private:
  void fail(const std::string& what) { problems.push_back(what); }
  unsigned u8(size_t o) const { return static_cast<unsigned char>(f_[o]); }
  // Header fields are little-endian: the bytes 01 02 read as 0x0201.
  unsigned u16(size_t o) const { return u8(o) | (u8(o + 1) << 8); }
  uint32_t u32(size_t o) const { return u16(o) | (uint32_t(u16(o + 2)) << 16); }
  // Interior node entries store record numbers and child pointers big-endian, unlike the header
  // fields.
  uint32_t be32(size_t o) const {
    return (uint32_t(u8(o)) << 24) | (u8(o + 1) << 16) | (u8(o + 2) << 8) | u8(o + 3);
  }
  // seen_ is shared by all walks, so a page used by two trees, or twice in one, is reported once
  // for each extra visit.
  void mark(uint32_t page) {
    if (!seen_.insert(page).second) fail("page reached twice: " + std::to_string(page));
  }

  void checkHeader(uint32_t h, unsigned kl, unsigned options, const std::string& expr, bool dir) {
    if (!dir) {
      // Tag headers accept option byte 0x60 or 0x61; the options argument is compared only for the
      // directory.
      if ((u8(h + 14) & ~0x01u) != 0x60) fail("tag options");
    } else {
      if (u8(h + 14) != options || u16(h + 12) != kl) fail("directory header");
      mark(0);
      mark(512);
    }
    if (u8(h + 15) != 1) fail("signature");
    if (u32(h + 4) != 0 || u32(h + 8) != 0) fail("free list or bytes 8-11");
    // The expression length counts its closing NUL. For "NAME", len is 5, so the 16-bit values at
    // 504 and 510 must be 5, the one at 506 must be 1, and the one at 508 must be 0.
    unsigned len = unsigned(expr.size()) + 1;
    if (u16(h + 504) != len || u16(h + 506) != 1 || u16(h + 508) != 0 || u16(h + 510) != len)
      fail("expression positions");
    // The byte after the key expression's NUL starts the FOR expression, which must be empty; all
    // bytes from there to the end of the expression page must be zero.
    if (u8(h + 512 + len) != 0) fail("FOR expression not empty");
    for (size_t i = 512 + len + 1; i < 1024; ++i)
      if (f_[h + i]) {
        fail("pool not zero");
        break;
      }
  }

  std::vector<KeyRecord> decodeLeaf(uint32_t o, unsigned kl, char pad, const std::string& what,
                                    long maxRecord) {
    std::vector<KeyRecord> out;
    // Leaf header: entry count at +2 and free bytes at +12, then the record, duplicate and
    // trailing masks, their bit widths, and the bytes per entry at +23.
    unsigned n = u16(o + 2), freeBytes = u16(o + 12);
    uint32_t rmask = u32(o + 14);
    unsigned dmask = u8(o + 18), tmask = u8(o + 19), rb = u8(o + 20), db = u8(o + 21),
             tb = u8(o + 22), e = u8(o + 23);
    // Entries take 1 to 4 bytes, and each mask must match its bit width. The duplicate and
    // trailing counts must be able to reach kl, and all entries must fit the 488 bytes after the
    // 24-byte header. Example: 3-byte entries with widths 16, 4 and 4 need masks 0xFFFF, 0xF and
    // 0xF, and allow kl up to 15.
    if (e < 1 || e > 4 || rb + db + tb > 8 * e || rmask != uint32_t((uint64_t(1) << rb) - 1) ||
        dmask != (1u << db) - 1 || tmask != (1u << tb) - 1 || (1u << db) <= kl ||
        (1u << tb) <= kl || n * e > 488) {
      fail(what + ": leaf packing");
      return out;
    }
    // Key bytes are packed downward from the end of the page, each entry's own bytes just below
    // the previous entry's.
    size_t keyEnd = o + 512, stored = 0;
    std::string prev;
    unsigned prevLen = 0;
    for (unsigned i = 0; i < n; ++i) {
      uint64_t v = 0;
      // Each entry is e bytes, little-endian: the record number in the low rb bits, then the
      // duplicate count, then the trailing count.
      for (unsigned b = 0; b < e; ++b) v |= uint64_t(u8(o + 24 + i * e + b)) << (8 * b);
      uint32_t rec = uint32_t(v & rmask);
      unsigned dup = unsigned(v >> rb) & dmask, trail = unsigned(v >> (rb + db)) & tmask;
      // The first key shares no prefix, and a key shares at most the previous key's length without
      // trailing pad.
      if ((i == 0 && dup) || dup > prevLen || dup + trail > kl) {
        fail(what + ": compression counts");
        return out;
      }
      unsigned own = kl - dup - trail;
      keyEnd -= own;
      stored += own;
      // With kl 10, after "ANN" and seven blanks, dup 3 and trail 6 leave one own byte "E", which
      // rebuilds "ANNE" and six blanks.
      std::string key = prev.substr(0, dup) + f_.substr(keyEnd, own) + std::string(trail, pad);
      // A bad record number is reported, but decoding goes on.
      if (rec < 1 || rec > maxRecord) fail(what + ": record number out of range");
      out.push_back({key, rec});
      prev = key;
      size_t t = key.find_last_not_of(pad);
      prevLen = t == std::string::npos ? 0 : unsigned(t + 1);
    }
    // Free bytes must equal 488 minus the entry bytes and the stored key bytes, and the gap
    // between entries and keys must be zero.
    if (freeBytes != 488 - n * e - stored) fail(what + ": free bytes");
    for (size_t i = o + 24 + n * e; i < keyEnd; ++i)
      if (f_[i]) {
        fail(what + ": gap not zero");
        break;
      }
    return out;
  }

  // Walks by child pointers; checks levels, siblings and interior entries.
  std::vector<KeyRecord> walkTree(uint32_t root, unsigned kl, char pad, const std::string& what,
                                  bool tagTree, long maxRecord) {
    std::vector<KeyRecord> out;
    std::vector<std::vector<uint32_t>> levels;  // node offsets per depth, left to right
    int leafDepth = -1;
    // Visits depth first, left to right, so out gets leaf entries in tree order and levels lists
    // each depth's nodes in the order their parents give. When last is given, it receives the
    // subtree's final entry for the parent to compare.
    std::function<bool(uint32_t, int, KeyRecord*)> visit = [&](uint32_t o, int depth,
                                                               KeyRecord* last) -> bool {
      // The first 1024 bytes hold the directory header. The depth cap stops a cycle of child
      // pointers, which mark only reports.
      if (o % 512 || o < 1024 || o + 512 > f_.size() || depth > 20) {
        fail(what + ": node pointer");
        return false;
      }
      mark(o);
      if (int(levels.size()) <= depth) levels.resize(size_t(depth) + 1);
      levels[size_t(depth)].push_back(o);
      unsigned attr = u16(o), n = u16(o + 2);
      // Bit 0 marks the root and must be set exactly at depth 0; bit 1 marks a leaf; no other bit
      // may be set.
      if (bool(attr & 1) != (depth == 0)) fail(what + ": root bit");
      if (attr & ~3u) fail(what + ": attributes");
      if (attr & 2) {
        if (leafDepth >= 0 && leafDepth != depth) fail(what + ": leaves at different depths");
        leafDepth = depth;
        // Only the root may be an empty leaf, as in a tag with no entries.
        if (n == 0 && depth != 0) fail(what + ": empty leaf");
        auto entries = decodeLeaf(o, kl, pad, what, maxRecord);
        out.insert(out.end(), entries.begin(), entries.end());
        if (last && !entries.empty()) *last = entries.back();
        return true;
      }
      // Interior entries are kl key bytes, a 4-byte record number and a 4-byte child pointer,
      // after a 12-byte header: kl 10 gives 18 bytes each and at most 27 entries.
      if (n == 0 || n > 500 / (kl + 8)) fail(what + ": interior key count");
      for (size_t i = o + 12 + n * (kl + 8); i < o + 512; ++i)
        if (f_[i]) {
          fail(what + ": interior unused bytes");
          break;
        }
      // The second bound keeps reads inside the page when n is too large.
      for (unsigned i = 0; i < n && i <= 500 / (kl + 8); ++i) {
        size_t p = o + 12 + i * (kl + 8);
        KeyRecord childLast{"", 0};
        // A bad child pointer abandons the whole tree, back up through every caller.
        if (!visit(be32(p + kl + 4), depth + 1, &childLast)) return false;
        KeyRecord mine{f_.substr(p, kl), be32(p + kl)};
        // The raw interior key is compared with the decoded, padded child key, so it must carry
        // the same padding.
        if (!(mine == childLast)) fail(what + ": interior entry is not its child's last");
        if (last) *last = mine;
      }
      return true;
    };
    visit(root, 0, nullptr);
    // Counts levels: a tree that is a single root leaf gives 1.
    lastDepth_ = int(levels.size());
    // Siblings: each level's chain runs in the order the parents give.
    for (auto& level : levels) {
      for (size_t i = 0; i < level.size(); ++i) {
        // The links at +4 and +8 must name the neighbours on the same level, even across different
        // parents, with 0xFFFFFFFF at both ends.
        uint32_t left = u32(level[i] + 4), right = u32(level[i] + 8);
        uint32_t wantLeft = i ? level[i - 1] : 0xFFFFFFFFu;
        uint32_t wantRight = i + 1 < level.size() ? level[i + 1] : 0xFFFFFFFFu;
        if (left != wantLeft || right != wantRight) fail(what + ": sibling links");
      }
    }
    if (tagTree) {
      // Tag entries ascend by key, and by strictly rising record number for equal keys, so a
      // repeated key and record pair fails; directory order is checked in run.
      for (size_t i = 1; i < out.size(); ++i)
        if (out[i].key < out[i - 1].key ||
            (out[i].key == out[i - 1].key && out[i].recno <= out[i - 1].recno))
          fail(what + ": entries out of order");
    }
    return out;
  }

  std::string f_;
  long records_;
  std::set<uint32_t> seen_;
  // Level count of the latest walkTree, which run copies into depths.
  int lastDepth_ = 0;
};

}  // namespace cdxtest
