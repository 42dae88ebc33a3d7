#pragma once
// The inside of the disc-image reader, shared by its files and by the
// label reader (volume_label.cpp), included by nothing else: the tree in
// memory with the checks that keep it bounded (this header), the volume
// recognition area and the UDF anchor and descriptor sequence
// (image_volume.cpp), the ISO 9660 reader with its volume descriptors
// (image_iso.cpp), the UDF reader (image_udf.cpp), the child process each
// reads in (image_child.cpp), the packed tree the program keeps of what
// the child reports (image_listing.*), and the drive tree over it
// (image_tree.cpp).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "drives/image_tree.h"
#include "platform/cp437.h"
#include "platform/errno_reason.h"
#include "platform/result.h"

namespace drives::image {

constexpr std::uint64_t kSector = 2048;
// A directory record takes at least 33 bytes of the image (an ISO 9660
// record with a one-byte name, a UDF file identifier is longer), so an image
// cannot describe more entries than its size over that; a reader that
// reports more is going round a loop.
constexpr std::uint64_t kSmallestRecord = 33;
// However large the image, more entries than a disc could ever hold are
// refused, so that memory stays within reason.
constexpr std::uint64_t kMaxEntries = 20'000'000;
// Links followed one after another before a link counts as broken, as the
// host's own limit.
constexpr int kMaxLinkHops = 40;
constexpr std::uint64_t kMaxResolveSteps = 50'000'000;

inline std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) platform::appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

inline std::uint32_t le16(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
inline std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Seconds since the epoch of a civil date and time in UTC.
inline std::int64_t civilSeconds(int year, unsigned month, unsigned day, unsigned hour,
                                 unsigned minute, unsigned second) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  // Days from 1970-01-01 (the algorithm of the proleptic Gregorian calendar).
  int y = year - (month <= 2 ? 1 : 0);
  int era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned shifted = month > 2 ? month - 3 : month + 9;  // March first
  unsigned doy = (153 * shifted + 2) / 5 + day - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
  return days * 86400 + std::int64_t{hour} * 3600 + minute * 60 + second;
}

inline void appendCodePoint(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A name in UCS-2 or UTF-16, big-endian (Joliet, UDF), in UTF-8; a surrogate that is
// not one of a pair becomes the replacement character.
inline std::string utf16ToUtf8(const unsigned char* p, std::size_t bytes) {
  std::string out;
  std::size_t units = bytes / 2;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = std::uint32_t{p[2 * i]} << 8 | p[2 * i + 1];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
      std::uint32_t low = std::uint32_t{p[2 * i + 2]} << 8 | p[2 * i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendCodePoint(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    appendCodePoint(out, c);
  }
  return out;
}

inline std::uint64_t le64(const unsigned char* p) {
  return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32;
}

enum class Kind : std::uint8_t { Directory, File, SymbolicLink, Unlisted };

// The most memory the tree of one image may take (its entries, their names
// and what links need): an image that needs more is refused with that
// reason, whatever it claims to hold.
constexpr std::uint64_t kMaxTreeBytes = std::uint64_t{256} << 20;
// The longest name kept (a name is cut there).
constexpr std::size_t kMaxNameBytes = 1024;

struct Node {
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::uint32_t nameAt = 0;  // in the tree's names
  std::uint32_t parent = 0;
  std::uint32_t firstChild = 0;  // in the tree's children, once finished
  std::uint32_t childCount = 0;
  std::uint16_t nameLength = 0;
  std::uint16_t depth = 0;
  Kind kind = Kind::Unlisted;
};

std::string tooLarge();

// Names kept in blocks of 1 MiB (a name never spans two): a name's place is
// its block times 1 MiB plus its offset there.
class Names {
 public:
  std::uint32_t add(std::string_view name) {
    if (blocks_.empty() || blocks_.back().size() + name.size() > kBlock) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    std::uint32_t at =
        static_cast<std::uint32_t>(((blocks_.size() - 1) << kShift) | blocks_.back().size());
    blocks_.back().append(name);
    return at;
  }
  std::string_view get(std::uint32_t at, std::size_t length) const {
    return std::string_view(blocks_[at >> kShift]).substr(at & (kBlock - 1), length);
  }

 private:
  static constexpr unsigned kShift = 20;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;
  std::vector<std::string> blocks_;
};

// The tree in memory, checked as it grows: entries are added in any order
// of directories, each after its parent, and finish() lists each
// directory's entries in the order they were added.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::uint64_t imageSize)
      : maxEntries_(std::min(kMaxEntries, imageSize / kSmallestRecord + 16)) {
    nodes_.emplace_back();
    nodes_[0].kind = Kind::Directory;
  }

  // The new node's index, or none (why set) when the tree outgrows its
  // bounds.
  bool add(std::uint32_t parent, std::string_view name, Kind kind, std::uint32_t& index,
           std::string& why) {
    if (nodes_.size() > maxEntries_) {
      why =
          "damaged image: more entries than the image has room for (a loop in the directory "
          "records?)";
      return false;
    }
    std::uint32_t depth = nodes_[parent].depth + 1u;
    if (kind == Kind::Directory && depth > static_cast<std::uint32_t>(kMaxImageDepth)) {
      why = "damaged image: directories nested deeper than " + std::to_string(kMaxImageDepth) +
            " levels";
      return false;
    }
    if (name.size() > kMaxNameBytes) name = name.substr(0, kMaxNameBytes);
    if (!charge(sizeof(Node) + 2 * sizeof(std::uint32_t) + name.size(), why)) return false;
    index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.nameAt = names_.add(name);
    node.nameLength = static_cast<std::uint16_t>(name.size());
    node.kind = kind;
    node.parent = parent;
    node.depth = static_cast<std::uint16_t>(depth);
    nodes_.push_back(node);
    return true;
  }

  Node& operator[](std::uint32_t i) { return nodes_[i]; }
  // A directory's entry c, once finished.
  std::uint32_t child(const Node& directory, std::uint32_t c) const {
    return children_[directory.firstChild + c];
  }
  std::size_t size() const { return nodes_.size(); }
  std::string_view name(std::uint32_t i) const {
    return names_.get(nodes_[i].nameAt, nodes_[i].nameLength);
  }
  // Memory counted against kMaxTreeBytes; false (why set) past it.
  bool charge(std::uint64_t bytes, std::string& why) {
    used_ += bytes;
    if (used_ <= kMaxTreeBytes) return true;
    why = tooLarge();
    return false;
  }

  void setLink(std::uint32_t i, std::string target) { links_[i] = std::move(target); }
  // Why a directory cannot be read whole (the first reason found stands).
  void setUnreadable(std::uint32_t i, std::string why) { unreadable_.emplace(i, std::move(why)); }
  const std::unordered_map<std::uint32_t, std::string>& unreadable() const { return unreadable_; }

  // Lists each directory's entries, in the order they were added, and
  // settles the links.
  void finish() {
    children_.assign(nodes_.size() > 0 ? nodes_.size() - 1 : 0, 0);
    for (std::uint32_t i = 1; i < nodes_.size(); ++i) ++nodes_[nodes_[i].parent].childCount;
    std::uint32_t at = 0;
    for (Node& node : nodes_) {
      node.firstChild = at;
      at += node.childCount;
      node.childCount = 0;
    }
    for (std::uint32_t i = 1; i < nodes_.size(); ++i) {
      Node& parent = nodes_[nodes_[i].parent];
      children_[parent.firstChild + parent.childCount++] = i;
    }
    settleLinks();
  }

 private:
  // The node a path names from a directory, following links on the way and
  // at the end. None for a path that leaves the disc or names nothing.
  bool resolve(std::uint32_t from, std::string_view path, int hops, std::uint32_t& found) {
    if (path.empty() || path.front() == '/') return false;  // outside the disc
    std::uint32_t at = from;
    while (!path.empty()) {
      if (++steps_ > kMaxResolveSteps) return false;
      std::size_t slash = path.find('/');
      std::string_view part = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (at == 0) return false;
        at = nodes_[at].parent;
        continue;
      }
      if (nodes_[at].kind != Kind::Directory) return false;
      auto child = byName_.find(Key{at, part});
      if (child == byName_.end()) return false;
      std::uint32_t next = child->second;
      if (nodes_[next].kind == Kind::SymbolicLink) {
        if (++hops > kMaxLinkHops) return false;
        auto link = links_.find(next);
        if (link == links_.end() || !resolve(nodes_[next].parent, link->second, hops, next))
          return false;
      }
      at = next;
    }
    found = at;
    return true;
  }

  // A symbolic link to a file of the disc lists as that file; any other
  // link is not listed. Where the links' bookkeeping would pass the memory
  // bound, no link is listed.
  void settleLinks() {
    if (links_.empty()) return;
    std::string why;
    if (!charge(std::uint64_t{nodes_.size()} * 64, why)) {
      for (auto& link : links_) nodes_[link.first].kind = Kind::Unlisted;
      links_.clear();
      return;
    }
    // Each directory's entries by name (the first of a name wins).
    for (std::uint32_t i = 1; i < nodes_.size(); ++i)
      byName_.emplace(Key{nodes_[i].parent, name(i)}, i);
    // What each link leads to is settled before any link changes, as links
    // may lead through one another.
    std::unordered_map<std::uint32_t, std::uint32_t> leadsTo;
    for (const auto& [i, target] : links_) {
      std::uint32_t found = 0;
      if (resolve(nodes_[i].parent, target, 1, found) && nodes_[found].kind == Kind::File)
        leadsTo[i] = found;
    }
    for (const auto& link : links_) {
      Node& node = nodes_[link.first];
      auto target = leadsTo.find(link.first);
      node.kind = target != leadsTo.end() ? Kind::File : Kind::Unlisted;
      if (target != leadsTo.end()) {
        node.size = nodes_[target->second].size;
        node.modified = nodes_[target->second].modified;
      }
    }
    links_.clear();
    byName_.clear();
  }

  struct Key {
    std::uint32_t directory;
    std::string_view name;
    bool operator==(const Key& other) const {
      return directory == other.directory && name == other.name;
    }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<std::string_view>()(k.name) ^
             (std::size_t{k.directory} * 0x9E3779B97F4A7C15u);
    }
  };

  // Storage that grows a block at a time, never by copying the whole: the
  // memory held stays what is charged, not twice that while it grows.
  std::deque<Node> nodes_;
  std::vector<std::uint32_t> children_;  // sized once, by finish()
  Names names_;
  std::uint64_t maxEntries_;
  std::uint64_t used_ = 0;
  std::unordered_map<std::uint32_t, std::string> links_;
  std::unordered_map<std::uint32_t, std::string> unreadable_;
  std::unordered_map<Key, std::uint32_t, KeyHash> byName_;
  // Path components looked up while settling links, all links together: a
  // disc of many long link chains costs bounded time, and a link beyond the
  // budget counts as broken.
  std::uint64_t steps_ = 0;
};

// Which file systems the volume recognition area (from sector 16)
// announces: "CD001" a primary ISO 9660 descriptor, "NSR02" or "NSR03" a
// UDF volume. Fails with the host's errno only; bytesRead grows by what
// was read.
struct Recognised {
  bool iso = false;
  bool udf = false;
};
platform::Result<void> recognise(int fd, Recognised& found, std::uint64_t& bytesRead);

// What an ISO 9660 volume's descriptors and its root's first record say,
// read once for its tree and for its label.
struct IsoVolume {
  struct Root {
    std::uint32_t block = 0;  // the logical block size
    std::uint32_t extent = 0;
    std::uint32_t length = 0;
    bool found = false;
  };
  Root primary, joliet;                // the first primary descriptor's, the first Joliet one's
  unsigned char primaryName[32] = {};  // the volume identifiers as recorded
  unsigned char jolietName[32] = {};
  // Names from Rock Ridge entries: the root's "." record begins the System
  // Use Sharing Protocol and declares its extensions, or there is no Joliet
  // descriptor (as Linux chooses).
  bool rockRidge = false;
  std::uint32_t skip = 0;  // bytes of each record before its entries
  std::int64_t rootModified = 0;
  // The names the tree takes: Rock Ridge ones, else Joliet ones when
  // there are, else the primary descriptor's.
  bool usesJoliet() const { return !rockRidge && joliet.found; }
};
// False, with why, when there is no volume a tree can be read from.
bool readIsoVolume(int fd, std::uint64_t imageSize, IsoVolume& volume, std::string& why);

// Reads an ISO 9660 file system (with Rock Ridge or Joliet names) from
// the image's directory records.
bool readIso(const std::string& imagePath, int fd, std::uint64_t imageSize, TreeBuilder& tree,
             std::string& why);

// What a UDF volume's anchor and descriptor sequence say, read once for
// its tree and for its label.
struct UdfVolume {
  struct Partition {
    std::uint16_t number = 0;
    std::uint32_t start = 0;   // in blocks
    std::uint32_t length = 0;  // in blocks
  };
  std::uint32_t block = 0;  // the block size, the anchor's and the volume's
  std::vector<Partition> partitions;
  std::vector<unsigned char> logicalVolume;  // its descriptor, one block
};
// False, with why, when no anchor or no usable descriptor sequence is found.
bool readUdfVolume(int fd, std::uint64_t imageSize, UdfVolume& volume, std::string& why);

// Whether the descriptor at d (available bytes of it at hand) is the one
// its tag says: its identifier, its checksum, its CRC and, where asked,
// the block it says it stands in.
bool udfTagged(const unsigned char* d, std::size_t available, unsigned id, std::uint32_t block,
               bool checkPlace);
std::uint16_t udfCrc(const unsigned char* p, std::size_t length);

// Reads a UDF file system from its descriptors.
bool readUdf(const std::string& imagePath, int fd, std::uint64_t imageSize, TreeBuilder& tree,
             std::string& why);

// The bytes this process has read so far.
std::uint64_t bytesReadByProcess();

// Runs read in a child process of bounded time and memory, and takes the
// tree it built back as it comes, into listing (image_listing.h); false,
// with why, when the reader failed or was stopped by a stop request.
// bytesRead grows by what the child read.
using TreeReader = bool (*)(const std::string& imagePath, int fd, std::uint64_t imageSize,
                            TreeBuilder& tree, std::string& why);
class ImageListing;
// system names the file system in the reason ("UDF", "ISO 9660").
bool readApart(TreeReader read, const char* system, const std::string& imagePath, int fd,
               std::uint64_t imageSize, ImageListing& listing, std::uint64_t& bytesRead,
               std::string& why);

}  // namespace drives::image
