// UDF images read from their descriptors: every revision from 1.02 to 2.60,
// blocks of 512 to 4096 bytes; physical, sparable (through their sparing
// table), virtual and metadata partitions (the metadata partition is what
// Blu-ray discs and UDF 2.50 and later hold their directories in).
//
// Every descriptor is checked (its tag's identifier, checksum, CRC and
// place) before it is trusted, every extent against the image; a file
// entry that cannot be read, or of a type no file has, is a damaged entry
// of its directory, never of the disc.

#include <errno.h>
#include <unistd.h>

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "drives/image_parts.h"
#include "platform/fd_io.h"

namespace drives::image {

namespace {

constexpr unsigned kSparingTable = 0, kFileSet = 256, kFileIdentifier = 257,
                   kAllocationExtent = 258, kFileEntry = 261, kExtendedFileEntry = 266;

// The longest a directory's records may be, and the most allocation
// extents followed for one file entry.
constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{64} << 20;
constexpr int kMaxAllocationExtents = 4096;

struct Extent {
  std::uint64_t offset;  // in the image
  std::uint64_t length;
};

// Where a file entry or a directory stands: a block of a partition of the
// logical volume's map.
struct Address {
  std::uint32_t block = 0;
  std::uint16_t partition = 0;
};

struct FileEntry {
  unsigned fileType = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::vector<Extent> data;             // the file's data (directories only)
  std::vector<unsigned char> embedded;  // data held in the entry itself
};

std::int64_t udfTime(const unsigned char* t) {
  unsigned typeAndZone = le16(t);
  int zone = static_cast<int>(typeAndZone & 0x0FFF);
  if (zone >= 0x800) zone -= 0x1000;
  if (zone < -1440 || zone > 1440) zone = 0;  // -2047: no zone given
  int year = static_cast<std::int16_t>(le16(t + 2));
  return civilSeconds(year, t[4], t[5], t[6], t[7], t[8]) - std::int64_t{zone} * 60;
}

// A d-string or file identifier: 8 (bytes of Latin-1) or 16 (UTF-16) as
// its first byte says; the rest as UDF 2.60 allows (254, 255) alike.
std::string udfName(const unsigned char* p, std::size_t length) {
  if (length == 0) return {};
  std::string_view rest(reinterpret_cast<const char*>(p + 1), length - 1);
  switch (p[0]) {
    case 8:
    case 254:
      return latin1ToUtf8(rest);
    case 16:
    case 255:
      return utf16ToUtf8(p + 1, length - 1);
    default:
      return {};
  }
}

class UdfReader {
 public:
  UdfReader(int fd, std::uint64_t imageSize, TreeBuilder& tree)
      : fd_(fd), imageSize_(imageSize), tree_(tree) {}

  bool read(std::string& why) {
    if (!readVolume(why)) return false;
    Address root;
    if (!readFileSet(root)) {
      why = "damaged image: the UDF volume has no file set";
      return false;
    }
    FileEntry rootEntry;
    if (!readFileEntry(root, rootEntry) || rootEntry.fileType != 4) {
      why = "damaged image: the UDF root directory's file entry cannot be read";
      return false;
    }
    tree_[0].modified = rootEntry.modified;
    seen_.insert(key(root));
    struct Pending {
      FileEntry entry;
      std::uint32_t node;
    };
    std::vector<Pending> pending;
    pending.push_back({std::move(rootEntry), 0});
    // Directory by directory, each read whole before those it holds.
    while (!pending.empty()) {
      Pending directory = std::move(pending.back());
      pending.pop_back();
      std::vector<std::pair<FileEntry, std::uint32_t>> inner;
      if (!readDirectory(directory.entry, directory.node, inner, why)) return false;
      // Reversed, so that the first is read first.
      for (auto it = inner.rbegin(); it != inner.rend(); ++it)
        pending.push_back({std::move(it->first), it->second});
    }
    return true;
  }

 private:
  bool readAt(std::uint64_t offset, unsigned char* into, std::size_t count) const {
    if (offset > imageSize_ || count > imageSize_ - offset) return false;
    return platform::readFullyAt(fd_, offset, into, count).ok();
  }

  struct Map {
    std::uint16_t partition = 0;  // the partition number it maps to
    bool metadata = false;
    bool virtualMap = false;           // blocks through the virtual allocation table
    std::vector<std::uint32_t> table;  // a virtual map's
    std::uint32_t metadataFile = 0, metadataMirror = 0;
    std::vector<Extent> extents;  // a metadata partition's, in the image
    // A sparable map's packets of that many blocks, the blocks of its
    // sparing tables (the first one read counts) and their size in bytes.
    std::uint32_t packet = 0;
    std::vector<std::uint32_t> sparingTables;
    std::uint32_t sparingSize = 0;
    // The packets moved: the first block of each, the block of the image
    // it now starts at.
    std::unordered_map<std::uint32_t, std::uint32_t> spared;
  };

  bool readVolume(std::string& why) {
    UdfVolume volume;
    if (!readUdfVolume(fd_, imageSize_, volume, why)) return false;
    block_ = volume.block;
    const std::vector<unsigned char>& lv = volume.logicalVolume;
    fileSet_.block = le32(lv.data() + 252);
    fileSet_.partition = static_cast<std::uint16_t>(le16(lv.data() + 256));
    std::uint32_t tableLength = le32(lv.data() + 264), count = le32(lv.data() + 268);
    if (tableLength > block_ - 440 || count > 64) {
      why = "damaged image: the UDF partition maps cannot be read";
      return false;
    }
    const unsigned char* m = lv.data() + 440;
    for (std::uint32_t i = 0, at = 0; i < count; ++i) {
      if (at + 2 > tableLength || m[at + 1] < 6 || at + m[at + 1] > tableLength) {
        why = "damaged image: the UDF partition maps cannot be read";
        return false;
      }
      const unsigned char* map = m + at;
      Map entry;
      if (map[0] == 1) {
        entry.partition = static_cast<std::uint16_t>(le16(map + 4));
      } else if (map[0] == 2 && map[1] >= 64) {
        std::string_view kind(reinterpret_cast<const char*>(map + 5), 23);
        entry.partition = static_cast<std::uint16_t>(le16(map + 38));
        if (kind.substr(0, 23).find("*UDF Metadata Partition") == 0) {
          entry.metadata = true;
          entry.metadataFile = le32(map + 40);
          entry.metadataMirror = le32(map + 44);
        } else if (kind.find("*UDF Virtual Partition") == 0) {
          entry.virtualMap = true;
        } else if (kind.find("*UDF Sparable Partition") == 0) {
          entry.packet = le16(map + 40);
          entry.sparingSize = le32(map + 44);
          for (std::uint32_t t = 0; t < map[42] && t < 4; ++t)
            entry.sparingTables.push_back(le32(map + 48 + 4 * t));
        }
      }
      maps_.push_back(entry);
      at += map[1];
    }
    // Each map's partition.
    for (Map& map : maps_) {
      bool found = false;
      for (const UdfVolume::Partition& p : volume.partitions) {
        if (p.number != map.partition) continue;
        starts_.push_back(p.start);
        lengths_.push_back(p.length);
        found = true;
        break;
      }
      if (!found) {
        why = "damaged image: a UDF partition map names no partition";
        return false;
      }
    }
    // A virtual partition's blocks are where its allocation table says, a
    // sparable one's where its sparing table moved them.
    for (std::size_t i = 0; i < maps_.size(); ++i) {
      if (maps_[i].virtualMap && !readVirtualTable(i, why)) return false;
      if (maps_[i].packet != 0 && !readSparingTable(maps_[i], why)) return false;
    }
    // A metadata partition's blocks are those of its metadata file, a file
    // of the partition it lies on.
    for (std::size_t i = 0; i < maps_.size(); ++i) {
      if (!maps_[i].metadata) continue;
      bool read = false;
      for (std::uint32_t file : {maps_[i].metadataFile, maps_[i].metadataMirror}) {
        FileEntry entry;
        Address where{file, static_cast<std::uint16_t>(physicalMapOf(i))};
        if (readFileEntry(where, entry, true) && !entry.data.empty()) {
          maps_[i].extents = std::move(entry.data);
          read = true;
          break;
        }
      }
      if (!read) {
        why = "damaged image: the UDF metadata file cannot be read";
        return false;
      }
    }
    return true;
  }

  // The map that holds the same partition as map i without a metadata
  // file: the virtual map where there is one (a write-once disc), else the
  // physical one.
  std::size_t physicalMapOf(std::size_t i, bool virtualToo = true) const {
    for (bool wantVirtual : {true, false}) {
      if (wantVirtual && !virtualToo) continue;
      for (std::size_t j = 0; j < maps_.size(); ++j)
        if (!maps_[j].metadata && maps_[j].virtualMap == wantVirtual &&
            maps_[j].partition == maps_[i].partition)
          return j;
    }
    return maps_.size();  // none: no block maps
  }

  // A write-once disc's virtual allocation table: a file whose entry is
  // the last one written, so it is looked for from the end of the image.
  bool readVirtualTable(std::size_t i, std::string& why) {
    constexpr std::uint64_t kSearched = std::uint64_t{64} << 20;
    std::size_t physical = physicalMapOf(i, false);
    why = "damaged image: the UDF virtual allocation table cannot be found";
    if (physical == maps_.size()) return false;
    std::uint64_t start = std::uint64_t{starts_[physical]};
    std::uint64_t last = imageSize_ / block_;
    std::uint64_t lowest = last > kSearched / block_ ? last - kSearched / block_ : 0;
    lowest = std::max(lowest, start);
    std::vector<unsigned char> chunk;
    constexpr std::uint64_t kChunkBlocks = 256;
    for (std::uint64_t end = last; end > lowest;) {
      std::uint64_t from = end > lowest + kChunkBlocks ? end - kChunkBlocks : lowest;
      chunk.resize(static_cast<std::size_t>((end - from) * block_));
      if (!readAt(from * block_, chunk.data(), chunk.size())) return false;
      for (std::uint64_t b = end; b-- > from;) {
        const unsigned char* d = &chunk[static_cast<std::size_t>((b - from) * block_)];
        unsigned id = le16(d);
        if (id != kFileEntry && id != kExtendedFileEntry) continue;
        // UDF 2.00 and later: file type 248, a header first; UDF 1.50: an
        // entry of no type whose data ends in the table's identifier.
        if ((d[27] != 248 && d[27] != 0) ||
            !udfTagged(d, block_, id, static_cast<std::uint32_t>(b - start), true))
          continue;
        FileEntry entry;
        Address where{static_cast<std::uint32_t>(b - start), static_cast<std::uint16_t>(physical)};
        if (!readFileEntry(where, entry, true) || entry.size > kMaxDirectoryBytes) continue;
        std::vector<unsigned char> bytes;
        if (!fileData(entry, bytes) || bytes.size() < 2) continue;
        std::size_t first = 0, to = bytes.size();
        if (d[27] == 248) {
          first = le16(bytes.data());
        } else {
          constexpr std::string_view kOldTable = "*UDF Virtual Alloc Tbl";
          if (bytes.size() < 36 ||
              std::string_view(reinterpret_cast<const char*>(&bytes[bytes.size() - 35]),
                               kOldTable.size()) != kOldTable)
            continue;
          to = bytes.size() - 36;
        }
        if (first > to) continue;
        if (!tree_.charge(bytes.size(), why)) return false;
        for (std::size_t at = first; at + 4 <= to; at += 4)
          maps_[i].table.push_back(le32(&bytes[at]));
        why.clear();
        return true;
      }
      end = from;
    }
    return false;
  }

  // A sparable partition's sparing table: the packets of blocks that were
  // written elsewhere (a rewritable disc's defects). Where no table can be
  // read no packet has moved, as Linux reads such a disc.
  bool readSparingTable(Map& map, std::string& why) {
    constexpr std::uint32_t kMostBytes = 1 << 20;
    constexpr std::string_view kIdentifier = "*UDF Sparing Table";
    if (map.sparingSize < 56 || map.sparingSize > kMostBytes) return true;
    std::size_t bytes = (map.sparingSize + block_ - 1) / block_ * block_;
    std::vector<unsigned char> d(bytes);
    for (std::uint32_t at : map.sparingTables) {
      if (!readAt(std::uint64_t{at} * block_, d.data(), bytes) ||
          !udfTagged(d.data(), bytes, kSparingTable, at, true) ||
          std::string_view(reinterpret_cast<const char*>(&d[17]), kIdentifier.size()) !=
              kIdentifier)
        continue;
      std::size_t entries = std::min<std::size_t>(le16(&d[48]), (map.sparingSize - 56) / 8);
      if (!tree_.charge(entries * 32, why)) return false;
      for (std::size_t i = 0; i < entries; ++i) {
        std::uint32_t original = le32(&d[56 + 8 * i]), moved = le32(&d[60 + 8 * i]);
        if (original < 0xFFFFFFF0) map.spared.emplace(original, moved);
      }
      return true;
    }
    return true;
  }

  // A file's data (a directory's records, the allocation table), up to its
  // size.
  bool fileData(const FileEntry& entry, std::vector<unsigned char>& bytes) const {
    if (entry.data.empty()) {
      bytes = entry.embedded;
      return true;
    }
    std::uint64_t total = 0;
    for (const Extent& e : entry.data) total += e.length;
    total = std::min(total, entry.size);
    if (total > kMaxDirectoryBytes || total > imageSize_) return false;
    bytes.resize(static_cast<std::size_t>(total));
    std::size_t at = 0;
    for (const Extent& e : entry.data) {
      std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(e.length, total - at));
      if (take == 0) break;
      if (!readAt(e.offset, bytes.data() + at, take)) return false;
      at += take;
    }
    return true;
  }

  // The place in the image of a block of a partition; false for one that
  // lies outside it.
  bool locate(const Address& a, std::uint64_t& offset) const {
    if (a.partition >= maps_.size()) return false;
    const Map& map = maps_[a.partition];
    if (map.virtualMap) {
      if (a.block >= map.table.size() || map.table[a.block] == 0xFFFFFFFF) return false;
      offset = (std::uint64_t{starts_[a.partition]} + map.table[a.block]) * block_;
      return offset + block_ <= imageSize_;
    }
    if (map.metadata) {
      std::uint64_t at = std::uint64_t{a.block} * block_;
      for (const Extent& e : map.extents) {
        if (at < e.length) {
          offset = e.offset + at;
          return offset + block_ <= imageSize_;
        }
        at -= e.length;
      }
      return false;
    }
    if (a.block >= lengths_[a.partition] && lengths_[a.partition] != 0) return false;
    offset = (std::uint64_t{starts_[a.partition]} + a.block) * block_;
    if (!map.spared.empty()) {
      std::uint32_t first = a.block - a.block % map.packet;
      if (auto moved = map.spared.find(first); moved != map.spared.end())
        offset = (std::uint64_t{moved->second} + (a.block - first)) * block_;
    }
    return offset + block_ <= imageSize_;
  }

  bool readFileSet(Address& root) {
    std::uint64_t offset = 0;
    std::vector<unsigned char> d(block_);
    if (!locate(fileSet_, offset) || !readAt(offset, d.data(), block_) ||
        !udfTagged(d.data(), block_, kFileSet, fileSet_.block, true))
      return false;
    root.block = le32(d.data() + 404);
    root.partition = static_cast<std::uint16_t>(le16(d.data() + 408));
    return true;
  }

  // The extents of a file's allocation descriptors (short or long), in the
  // image; extents of allocation descriptors followed as they come.
  bool allocation(const unsigned char* ad, std::size_t length, unsigned kind,
                  std::uint16_t partition, FileEntry& entry, int& extentsLeft) {
    std::size_t size = kind == 0 ? 8 : kind == 1 ? 16 : 0;
    if (size == 0) return false;
    std::vector<unsigned char> next;
    for (std::size_t at = 0; at + size <= length; at += size) {
      std::uint32_t raw = le32(ad + at);
      std::uint32_t extentLength = raw & 0x3FFFFFFF, type = raw >> 30;
      if (extentLength == 0) break;
      Address where{le32(ad + at + 4),
                    kind == 1 ? static_cast<std::uint16_t>(le16(ad + at + 8)) : partition};
      if (--extentsLeft < 0) return false;
      if (type == 3) {  // the descriptors go on in an allocation extent
        std::uint64_t offset = 0;
        next.resize(block_);
        if (!locate(where, offset) || !readAt(offset, next.data(), block_) ||
            !udfTagged(next.data(), block_, kAllocationExtent, where.block, true))
          return false;
        std::uint32_t more = le32(next.data() + 20);
        if (more > block_ - 24) return false;
        return allocation(next.data() + 24, more, kind, partition, entry, extentsLeft);
      }
      if (type != 0) continue;  // allocated or not, but not recorded: no data
      std::uint64_t offset = 0;
      if (!locate(where, offset)) return false;
      if (offset + extentLength > imageSize_) return false;
      entry.data.push_back({offset, extentLength});
    }
    return true;
  }

  // The entry's type, size and time; where its data lies too for a
  // directory (or when wanted: the metadata file's).
  bool readFileEntry(const Address& where, FileEntry& entry, bool wantData = false) {
    std::uint64_t offset = 0;
    std::vector<unsigned char> d(block_);
    if (!locate(where, offset) || !readAt(offset, d.data(), block_)) return false;
    unsigned id = le16(d.data());
    if ((id != kFileEntry && id != kExtendedFileEntry) ||
        !udfTagged(d.data(), block_, id, where.block, true))
      return false;
    bool extended = id == kExtendedFileEntry;
    std::size_t fixed = extended ? 216 : 176;
    entry.fileType = d[27];
    entry.size = le64(d.data() + 56);
    entry.modified = udfTime(d.data() + (extended ? 92 : 84));
    std::uint64_t attributes = le32(d.data() + fixed - 8), descriptors = le32(d.data() + fixed - 4);
    if (attributes + descriptors > block_ - fixed) return false;
    if (entry.size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return false;
    unsigned kind = le16(d.data() + 34) & 7;
    const unsigned char* ad = d.data() + fixed + attributes;
    if (entry.fileType != 4 && !wantData) return true;  // a file's data is never read
    if (kind == 3) {
      if (entry.size > descriptors) return false;
      entry.embedded.assign(ad, ad + entry.size);
      return true;
    }
    int extentsLeft = kMaxAllocationExtents;
    return allocation(ad, descriptors, kind, where.partition, entry, extentsLeft);
  }

  static std::uint64_t key(const Address& a) { return std::uint64_t{a.partition} << 32 | a.block; }

  bool readDirectory(const FileEntry& directory, std::uint32_t node,
                     std::vector<std::pair<FileEntry, std::uint32_t>>& inner, std::string& why) {
    std::vector<unsigned char> bytes;
    if (!fileData(directory, bytes)) {
      tree_.setUnreadable(node, "damaged directory: its records cannot be read");
      return true;
    }
    for (std::size_t at = 0; at + 38 <= bytes.size();) {
      const unsigned char* f = &bytes[at];
      if (!udfTagged(f, bytes.size() - at, kFileIdentifier, 0, false)) {
        tree_.setUnreadable(node, "damaged directory: a record that cannot be read");
        return true;
      }
      std::size_t nameLength = f[19], implementation = le16(f + 36);
      std::size_t length = (38 + implementation + nameLength + 3) & ~std::size_t{3};
      if (at + 38 + implementation + nameLength > bytes.size()) {
        tree_.setUnreadable(node, "damaged directory: a record that cannot be read");
        return true;
      }
      unsigned characteristics = f[18];
      Address where{le32(f + 24), static_cast<std::uint16_t>(le16(f + 28))};
      std::string name = udfName(f + 38 + implementation, nameLength);
      at += length;
      // Parent, deleted and hidden (existence bit) entries are not listed.
      if ((characteristics & (8 | 4 | 1)) != 0 || name.empty()) continue;
      FileEntry entry;
      if (!readFileEntry(where, entry)) {
        // One entry that cannot be examined: its directory says so, the
        // rest of the disc is read.
        tree_.setUnreadable(node, "damaged entry: " + name);
        continue;
      }
      Kind kind = Kind::Unlisted;
      switch (entry.fileType) {
        case 4:
          kind = Kind::Directory;
          break;
        case 5:
        case 249:  // a real-time file
          kind = Kind::File;
          break;
        case 6:
        case 7:
        case 9:
        case 10:
        case 12:
          // Devices, FIFOs, sockets and symbolic links, which a directory
          // drive does not list either.
          break;
        default:  // no entry a directory can hold
          tree_.setUnreadable(node, "damaged entry: " + name);
          continue;
      }
      std::uint32_t index = 0;
      if (!tree_.add(node, name, kind, index, why)) return false;
      tree_[index].modified = entry.modified;
      if (kind == Kind::File) tree_[index].size = entry.size;
      if (kind != Kind::Directory) continue;
      if (!seen_.insert(key(where)).second) {
        tree_.setUnreadable(index, "damaged directory: it contains itself");
        continue;
      }
      if (!tree_.charge(sizeof(FileEntry) + 32 + entry.data.size() * sizeof(Extent), why))
        return false;
      inner.emplace_back(std::move(entry), index);
    }
    return true;
  }

  int fd_;
  std::uint64_t imageSize_;
  TreeBuilder& tree_;
  std::uint32_t block_ = 2048;
  Address fileSet_;
  std::vector<Map> maps_;
  std::vector<std::uint32_t> starts_, lengths_;
  std::unordered_set<std::uint64_t> seen_;
};

}  // namespace

bool readUdf(const std::string&, int fd, std::uint64_t imageSize, TreeBuilder& tree,
             std::string& why) {
  return UdfReader(fd, imageSize, tree).read(why);
}

}  // namespace drives::image
