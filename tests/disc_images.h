#pragma once
// Disc images for tests: made from a directory by xorriso or genisoimage
// (a test skips, saying why, when the tool is missing), or written byte by
// byte by TinyIso, for the shapes no authoring tool would make.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace disc_images {

inline bool haveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// Runs an authoring tool quietly; false when it failed.
inline bool make(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// An authoring command with %I (the image) and %T (the tree) filled in.
inline std::string authoringCommand(std::string command, const std::string& image,
                                    const std::string& tree) {
  command.replace(command.find("%I"), 2, "'" + image + "'");
  command.replace(command.find("%T"), 2, "'" + tree + "'");
  return command;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The CRC of a UDF descriptor's body (CRC-ITU-T: polynomial 0x1021, from 0).
inline std::uint16_t udfCrc(const unsigned char* p, std::size_t length) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= unsigned{p[i]} << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
    crc &= 0xFFFF;
  }
  return static_cast<std::uint16_t>(crc);
}

// A UDF descriptor's tag made right again after a change to the descriptor
// at d: its CRC, over the length the tag gives, then its checksum (the sum
// of the tag's bytes but its own, modulo 256).
inline void fixUdfTag(unsigned char* d) {
  std::uint16_t crc = udfCrc(d + 16, std::size_t{d[10]} | std::size_t{d[11]} << 8);
  d[8] = static_cast<unsigned char>(crc);
  d[9] = static_cast<unsigned char>(crc >> 8);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 16; ++i)
    if (i != 4) sum += d[i];
  d[4] = static_cast<unsigned char>(sum);
}

// A UDF-only image from a UDF/ISO bridge image: the ISO 9660 descriptors go,
// the volume recognition area keeps only BEA01, NSR02/NSR03 and TEA01, as
// DVD-Video and Blu-ray authoring tools write it.
inline bool stripIsoSide(std::string& image) {
  const std::size_t sector = 2048;
  std::string nsr;
  std::size_t end = 16;
  for (; (end + 1) * sector <= image.size(); ++end) {
    std::string id = image.substr(end * sector + 1, 5);
    if (id == "NSR02" || id == "NSR03") nsr = id;
    if (id != "CD001" && id != "BEA01" && id != "NSR02" && id != "NSR03" && id != "TEA01") break;
  }
  if (nsr.empty()) return false;
  std::memset(&image[16 * sector], 0, (end - 16) * sector);
  const std::string ids[] = {"BEA01", nsr, "TEA01"};
  for (std::size_t i = 0; i < 3; ++i) {
    char* d = &image[(16 + i) * sector];
    d[0] = 0;
    std::memcpy(d + 1, ids[i].data(), 5);
    d[6] = 1;
  }
  return true;
}

// An ISO 9660 image written sector by sector: a primary volume descriptor
// whose root directory is at sector 20 (and a Joliet descriptor when asked
// for), a terminator, a path table, then
// directories as the test lays them out. Records point wherever the test
// says, loops and all.
class TinyIso {
 public:
  static constexpr std::uint32_t kRoot = 20;
  struct Record {
    std::string name;  // ISO 9660 identifier, e.g. "A.TXT;1"
    std::uint32_t extent;
    std::uint32_t size;
    bool directory;
    std::string systemUse = {};  // SUSP entries (Rock Ridge), see entry()
  };

  // One SUSP entry: its signature, length, version 1 and data.
  static std::string entry(const char* signature, const std::string& data) {
    std::string e(signature, 2);
    e.push_back(static_cast<char>(4 + data.size()));
    e.push_back(1);
    return e + data;
  }
  // The Rock Ridge entries of the root's "." record (SP, then ER).
  static std::string rockRidgeRoot() {
    return entry("SP", std::string("\xBE\xEF\0", 3)) +
           entry("ER", std::string("\x0A\0\0\1RRIP_1991A", 14));
  }
  static std::string both32Text(std::uint32_t v) {
    std::string b(8, '\0');
    both32(b, 0, v);
    return b;
  }
  // A PX entry: a regular file's mode, links, owner, group and serial.
  static std::string px(std::uint32_t mode, std::uint32_t serial) {
    return entry("PX", both32Text(mode) + both32Text(1) + both32Text(0) + both32Text(0) +
                           both32Text(serial));
  }
  static std::string nm(const std::string& name) {
    return entry("NM", std::string(1, '\0') + name);
  }
  // A CE entry: the continuation area's block, offset and length.
  static std::string ce(std::uint32_t block, std::uint32_t offset, std::uint32_t length) {
    return entry("CE", both32Text(block) + both32Text(offset) + both32Text(length));
  }

  // Logical blocks of this size (the records' extents are still given in
  // 2048-byte sectors).
  void blockSize(std::uint16_t bytes) { block_ = bytes; }
  // A Joliet supplementary descriptor whose root directory is at a sector.
  void joliet(std::uint32_t root) { jolietRoot_ = root; }

  // Lays out the directory at a sector; "." and ".." come first.
  void directory(std::uint32_t at, std::uint32_t parent, const std::vector<Record>& records,
                 const std::string& selfUse = {}) {
    std::string bytes = record({std::string(1, '\0'), at, 2048, true, selfUse}) +
                        record({std::string(1, '\1'), parent, 2048, true});
    for (const Record& r : records) {
      std::string one = record(r);
      if (bytes.size() % 2048 + one.size() > 2048) bytes.resize((bytes.size() / 2048 + 1) * 2048);
      bytes += one;
    }
    // The "." record (and the volume descriptor, for a root) give the
    // directory's whole length.
    lengths_[at] = static_cast<std::uint32_t>((bytes.size() + 2047) / 2048 * 2048);
    both32(bytes, 10, lengths_[at]);
    put(at, bytes);
  }

  // Makes the volume at least this many sectors long (room for file data).
  void reserve(std::uint32_t sectors) {
    if (sectors_.size() < sectors) sectors_.resize(sectors, std::string(2048, '\0'));
  }

  std::string image() {
    std::string pvd(2048, '\0');
    pvd[0] = 1;
    std::memcpy(&pvd[1], "CD001", 5);
    pvd[6] = 1;
    pvd.replace(8, 32, pad("LINUX", 32));
    pvd.replace(40, 32, pad("TINY", 32));
    both32(pvd, 80,
           static_cast<std::uint32_t>(sectors_.size() < kRoot + 1 ? kRoot + 1 : sectors_.size()) *
               (2048u / block_));
    both16(pvd, 120, 1);  // volume set size
    both16(pvd, 124, 1);  // volume sequence number
    both16(pvd, 128, block_);
    both32(pvd, 132, 10);  // path table size
    le32(pvd, 140, 18);    // type L path table
    be32(pvd, 148, 19);    // type M path table
    std::string root = record({std::string(1, '\0'), kRoot, lengthOf(kRoot), true});
    std::memcpy(&pvd[156], root.data(), root.size());
    for (std::size_t field : {190u, 318u, 446u, 574u}) std::memset(&pvd[field], ' ', 128);
    for (std::size_t field : {702u, 739u, 776u}) std::memset(&pvd[field], ' ', 37);
    for (std::size_t field : {813u, 830u, 847u, 864u}) {
      std::memset(&pvd[field], '0', 16);
      pvd[field + 16] = 0;
    }
    pvd[881] = 1;
    put(16, pvd);
    std::uint32_t next = 17;
    if (jolietRoot_ != 0) {
      std::string svd = pvd;
      svd[0] = 2;
      std::memcpy(&svd[88], "%/E", 3);
      std::string jroot = record({std::string(1, '\0'), jolietRoot_, lengthOf(jolietRoot_), true});
      std::memcpy(&svd[156], jroot.data(), jroot.size());
      put(next++, svd);
    }
    std::string end(2048, '\0');
    end[0] = static_cast<char>(255);
    std::memcpy(&end[1], "CD001", 5);
    end[6] = 1;
    put(next, end);
    // The path tables: the root alone.
    std::string l(2048, '\0'), m(2048, '\0');
    l[0] = m[0] = 1;
    le32(l, 2, kRoot);
    be32(m, 2, kRoot);
    l[6] = m[7] = 1;
    if (jolietRoot_ == 0) put(18, l);  // else the terminator's place (no reader here needs them)
    put(19, m);
    if (sectors_.size() <= kRoot) sectors_.resize(kRoot + 1, std::string(2048, '\0'));
    std::string out;
    for (const std::string& s : sectors_) out += s;
    return out;
  }

 private:
  static std::string pad(const std::string& text, std::size_t n) {
    return text + std::string(n - text.size(), ' ');
  }
  static void le32(std::string& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  }
  static void be32(std::string& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * (3 - i)));
  }
  static void both32(std::string& b, std::size_t at, std::uint32_t v) {
    le32(b, at, v);
    be32(b, at + 4, v);
  }
  static void both16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v), b[at + 1] = static_cast<char>(v >> 8);
    b[at + 2] = static_cast<char>(v >> 8), b[at + 3] = static_cast<char>(v);
  }
  std::string record(const Record& r) const {
    std::size_t length = 33 + r.name.size();
    length += length % 2;
    std::string b(length, '\0');
    b += r.systemUse;
    b[0] = static_cast<char>(b.size());
    both32(b, 2, r.extent * (2048u / block_));
    both32(b, 10, r.size);
    const unsigned char date[7] = {100, 6, 15, 12, 30, 0, 0};  // 2000-06-15 12:30:00 UTC
    std::memcpy(&b[18], date, 7);
    b[25] = r.directory ? 2 : 0;
    both16(b, 28, 1);
    b[32] = static_cast<char>(r.name.size());
    std::memcpy(&b[33], r.name.data(), r.name.size());
    return b;
  }
  void put(std::uint32_t at, const std::string& bytes) {
    std::size_t count = (bytes.size() + 2047) / 2048;
    if (sectors_.size() < at + count) sectors_.resize(at + count, std::string(2048, '\0'));
    for (std::size_t i = 0; i < count; ++i) {
      std::string s = bytes.substr(i * 2048, 2048);
      s.resize(2048, '\0');
      sectors_[at + i] = s;
    }
  }

  std::uint32_t lengthOf(std::uint32_t directory) const {
    auto found = lengths_.find(directory);
    return found == lengths_.end() ? 2048 : found->second;
  }

  std::vector<std::string> sectors_;
  std::map<std::uint32_t, std::uint32_t> lengths_;  // of each directory laid out
  std::uint16_t block_ = 2048;
  std::uint32_t jolietRoot_ = 0;
};

// A UDF image written block by block: the volume recognition sequence, an
// anchor at block 256, a main and a reserve volume descriptor sequence
// (each a logical volume with its maps, a partition, a terminator), then in
// the partition a file set, a root directory and what the test lays out in
// it. With metadata, the file set and every directory and file entry lie
// in a metadata partition (as on Blu-ray discs and UDF 2.50 and later),
// whose metadata file is an extended file entry at the partition's first
// block. A sparable partition (as on rewritable discs) has packets of 32
// blocks, and its sparing table says that the first one was written
// elsewhere: its blocks stand there, zeros where they were. Every time is
// 2000-06-15 12:30:00 UTC; every tag has its CRC.
class TinyUdf {
 public:
  struct Entry {
    std::string name;
    bool directory;
    std::uint64_t size;              // files
    std::vector<Entry> inside = {};  // directories
    bool damaged = false;            // a file entry whose tag is wrong
  };

  TinyUdf(std::uint32_t block, bool metadata, bool sparable = false)
      : block_(block), metadata_(metadata), sparable_(sparable) {}

  // Where the main descriptor sequence starts, in bytes; the logical
  // volume descriptor is its first block, the partition's its second.
  static constexpr std::size_t kMainSequence = 65536;

  std::string image(const std::vector<Entry>& root) {
    content_.clear();
    std::uint32_t fileSet = allocate(1);
    std::uint32_t rootEntry = directory(root, 0, true);
    put(content_, fileSet, fileSetDescriptor(fileSet, rootEntry));
    // The partition: the metadata file first when there is one, then the
    // content (its blocks are the metadata partition's).
    std::uint32_t contentBlocks = static_cast<std::uint32_t>(content_.size() / block_);
    std::uint32_t offset = metadata_ ? 1 : 0;
    std::string partition((offset + contentBlocks) * block_, '\0');
    if (metadata_) {
      std::string entry =
          fileEntry(0, 250, std::uint64_t{contentBlocks} * block_, 1, contentBlocks * block_, true);
      partition.replace(0, entry.size(), entry);
    }
    partition.replace(offset * block_, content_.size(), content_);
    // Content blocks hold their own numbers in their tags; nothing here
    // refers to a partition block directly but the metadata file.
    const std::uint32_t start = 257;
    const std::uint32_t partitionBlocks = static_cast<std::uint32_t>(partition.size() / block_);
    std::string out((start + partitionBlocks + 257) * block_, '\0');
    // The first packet, moved: after the partition, its sparing table after it.
    const std::uint32_t spare = start + partitionBlocks + 8, table = spare + kPacket + 1;
    if (sparable_) {
      std::size_t moved = std::min<std::size_t>(partition.size(), std::size_t{kPacket} * block_);
      out.replace(std::size_t{spare} * block_, moved, partition, 0, moved);
      partition.replace(0, moved, moved, '\0');
      std::string d(block_, '\0');
      std::memcpy(&d[17], "*UDF Sparing Table", 18);
      le16(d, 48, 1);  // one entry: packet 0, moved to spare
      le32(d, 56, 0);
      le32(d, 60, spare);
      d.resize(kSparingBytes);
      put(out, table, tag(0, table, d));
    }
    std::uint32_t vrsStep = std::max<std::uint32_t>(block_, 2048);
    const char* ids[] = {"BEA01", "NSR03", "TEA01"};
    for (std::uint32_t i = 0; i < 3; ++i) {
      std::size_t at = 32768 + i * vrsStep;
      out[at] = 0;
      std::memcpy(&out[at + 1], ids[i], 5);
      out[at + 6] = 1;
    }
    std::uint32_t main = static_cast<std::uint32_t>(kMainSequence / block_), reserve = main + 16;
    for (std::uint32_t sequence : {main, reserve}) {
      put(out, sequence, logicalVolume(sequence, table));
      put(out, sequence + 1, partitionDescriptor(sequence + 1, start, partitionBlocks));
      put(out, sequence + 2, tag(8, sequence + 2, std::string(block_, '\0')));
    }
    std::string anchor(block_, '\0');
    le32(anchor, 16, 16 * block_);
    le32(anchor, 20, main);
    le32(anchor, 24, 16 * block_);
    le32(anchor, 28, reserve);
    put(out, 256, tag(2, 256, anchor));
    out.replace(start * block_, partition.size(), partition);
    return out;
  }

 private:
  static void le16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v), b[at + 1] = static_cast<char>(v >> 8);
  }
  static void le32(std::string& b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  }
  static void le64(std::string& b, std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  }
  static constexpr std::uint32_t kPacket = 32;
  static constexpr std::size_t kSparingBytes = 64;

  // The descriptor's tag (its identifier, version, place, CRC over the
  // rest of d and checksum).
  static std::string tag(unsigned id, std::uint32_t place, std::string d) {
    le16(d, 0, id);
    le16(d, 2, 3);
    le32(d, 12, place);
    le16(d, 10, static_cast<std::uint32_t>(std::min<std::size_t>(d.size() - 16, 0xFFFF)));
    fixUdfTag(reinterpret_cast<unsigned char*>(d.data()));
    return d;
  }
  static void time(std::string& d, std::size_t at) {
    le16(d, at, 0x1000);
    le16(d, at + 2, 2000);
    const char rest[] = {6, 15, 12, 30, 0};
    std::memcpy(&d[at + 4], rest, 5);
  }
  void put(std::string& to, std::uint32_t block, const std::string& d) {
    if (to.size() < (block + 1) * std::size_t{block_}) to.resize((block + 1) * std::size_t{block_});
    to.replace(std::size_t{block} * block_, std::min<std::size_t>(d.size(), block_), d, 0,
               std::min<std::size_t>(d.size(), block_));
  }
  std::uint32_t allocate(std::uint32_t blocks) {
    std::uint32_t at = static_cast<std::uint32_t>(content_.size() / block_);
    content_.resize(content_.size() + std::size_t{blocks} * block_, '\0');
    return at;
  }
  // A file entry (or an extended one) with one short allocation descriptor.
  std::string fileEntry(std::uint32_t place, unsigned type, std::uint64_t size, std::uint32_t data,
                        std::uint32_t dataBytes, bool extended) {
    std::string d(block_, '\0');
    std::size_t fixed = extended ? 216 : 176;
    d[27] = static_cast<char>(type);
    le16(d, 34, 0);  // short allocation descriptors
    le64(d, 56, size);
    time(d, extended ? 92 : 84);
    le32(d, fixed - 4, dataBytes > 0 ? 8 : 0);
    if (dataBytes > 0) {
      le32(d, fixed, dataBytes);
      le32(d, fixed + 4, data);
    }
    return tag(extended ? 266 : 261, place, d);
  }
  std::string identifier(unsigned characteristics, const std::string& name, std::uint32_t entry,
                         std::uint32_t block) const {
    std::string id = name.empty() ? "" : "\x08" + name;
    std::string f((38 + id.size() + 3) & ~std::size_t{3}, '\0');
    le16(f, 16, 1);
    f[18] = static_cast<char>(characteristics);
    f[19] = static_cast<char>(id.size());
    le32(f, 20, block);
    le32(f, 24, entry);
    le16(f, 28, metadata_ ? 1 : 0);
    std::memcpy(&f[38], id.data(), id.size());
    return tag(257, 0, f);
  }
  // Lays out a directory and what it holds; its file entry's block.
  std::uint32_t directory(const std::vector<Entry>& entries, std::uint32_t parent, bool root) {
    std::uint32_t self = allocate(1);
    std::vector<std::uint32_t> places;
    for (const Entry& e : entries) {
      if (e.directory) {
        places.push_back(directory(e.inside, self, false));
      } else {
        std::uint32_t at = allocate(1);
        std::string entry = fileEntry(at, 5, e.size, 0, 0, metadata_);
        if (e.damaged) entry[4] = static_cast<char>(entry[4] + 1);
        put(content_, at, entry);
        places.push_back(at);
      }
    }
    std::string records = identifier(8, "", root ? self : parent, block_);
    for (std::size_t i = 0; i < entries.size(); ++i)
      records += identifier(entries[i].directory ? 2 : 0, entries[i].name, places[i], block_);
    std::uint32_t blocks = static_cast<std::uint32_t>((records.size() + block_ - 1) / block_);
    std::uint32_t data = allocate(blocks);
    content_.replace(std::size_t{data} * block_, records.size(), records);
    put(content_, self,
        fileEntry(self, 4, records.size(), data, static_cast<std::uint32_t>(records.size()),
                  metadata_));
    return self;
  }
  std::string fileSetDescriptor(std::uint32_t place, std::uint32_t root) {
    std::string d(block_, '\0');
    le32(d, 400, block_);
    le32(d, 404, root);
    le16(d, 408, metadata_ ? 1 : 0);
    return tag(256, place, d);
  }
  std::string partitionDescriptor(std::uint32_t place, std::uint32_t start, std::uint32_t length) {
    std::string d(block_, '\0');
    le16(d, 22, 0);
    le32(d, 188, start);
    le32(d, 192, length);
    return tag(5, place, d);
  }
  std::string logicalVolume(std::uint32_t place, std::uint32_t sparingTable) {
    std::string d(block_, '\0');
    le32(d, 212, block_);
    le32(d, 248, block_);
    le32(d, 252, 0);  // the file set: the content's first block
    le16(d, 256, metadata_ ? 1 : 0);
    std::string maps = std::string("\x01\x06\x01\x00\x00\x00", 6);
    if (sparable_) {
      maps.assign(64, '\0');
      maps[0] = 2;
      maps[1] = 64;
      std::memcpy(&maps[5], "*UDF Sparable Partition", 23);
      le16(maps, 36, 1);
      le16(maps, 38, 0);
      le16(maps, 40, kPacket);
      maps[42] = 1;
      le32(maps, 44, kSparingBytes);
      le32(maps, 48, sparingTable);
    }
    if (metadata_) {
      std::string map(64, '\0');
      map[0] = 2;
      map[1] = 64;
      std::memcpy(&map[5], "*UDF Metadata Partition", 23);
      le16(map, 36, 1);
      le16(map, 38, 0);
      le32(map, 40, 0);  // the metadata file: the partition's first block
      le32(map, 44, 0);
      maps += map;
    }
    le32(d, 264, static_cast<std::uint32_t>(maps.size()));
    le32(d, 268, metadata_ ? 2 : 1);
    d.replace(440, maps.size(), maps);
    return tag(6, place, d);
  }

  std::uint32_t block_;
  bool metadata_;
  bool sparable_;
  std::string content_;
};

}  // namespace disc_images
