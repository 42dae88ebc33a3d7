// ISO 9660 images (with Rock Ridge or Joliet names) read from their
// directory records.
//
// Each directory's records are read in their order, as a mounted disc
// lists them; each entry takes its size and time from its own record (or
// its Rock Ridge TF entry), never from another record. Every extent,
// length and continuation area is checked against the image before it is
// read, and what one record may hold (its continuation areas, its name) is
// bounded.

#include <errno.h>
#include <unistd.h>

#include <ctime>
#include <string_view>
#include <unordered_set>

#include "drives/image_parts.h"
#include "platform/cp437.h"
#include "platform/fd_io.h"

namespace drives::image {

namespace {

// A 7-byte recording time (years since 1900, then month to second, then
// the offset from UTC in quarter hours).
std::int64_t shortTime(const unsigned char* t) {
  auto offset = static_cast<signed char>(t[6]);
  return civilSeconds(1900 + t[0], t[1], t[2], t[3], t[4], t[5]) - std::int64_t{offset} * 900;
}

// A 17-byte time ("YYYYMMDDHHMMSScc" and the offset).
std::int64_t longTime(const unsigned char* t) {
  auto digits = [&](int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return -1;
      value = value * 10 + (t[i] - '0');
    }
    return value;
  };
  int year = digits(0, 4), month = digits(4, 2), day = digits(6, 2), hour = digits(8, 2),
      minute = digits(10, 2), second = digits(12, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return 0;
  auto offset = static_cast<signed char>(t[16]);
  return civilSeconds(year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                      static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                      static_cast<unsigned>(second)) -
         std::int64_t{offset} * 900;
}

// An ISO 9660 or Joliet name without its version (";1") and without the
// "." that ends a name with no extension.
void dropVersion(std::string& name) {
  std::size_t semicolon = name.rfind(';');
  if (semicolon != std::string::npos) name.resize(semicolon);
  if (name.size() > 1 && name.back() == '.') name.pop_back();
}

struct Volume {
  std::uint32_t block = 0;  // the logical block size
  std::uint32_t rootExtent = 0;
  std::uint32_t rootLength = 0;
  bool found = false;
};

// What the Rock Ridge entries of one record say.
struct RockRidge {
  std::string name;
  bool hasName = false;
  bool hasMode = false;
  std::uint32_t mode = 0;
  std::string link;
  bool relocated = false;  // RE: shown where its CL entry stands
  bool childLink = false;  // CL: a directory moved elsewhere
  std::uint32_t childExtent = 0;
  bool hasTime = false;
  std::int64_t modified = 0;
  bool sharingProtocol = false;  // SP (in the root's "." record)
  std::uint32_t skip = 0;
};

constexpr int kMaxContinuations = 16;
constexpr std::size_t kMaxContinuationBytes = 64 * 1024;

class IsoReader {
 public:
  IsoReader(int fd, std::uint64_t imageSize, TreeBuilder& tree)
      : fd_(fd), imageSize_(imageSize), tree_(tree) {}

  bool read(std::string& why) {
    Volume primary, joliet;
    if (!descriptors(primary, joliet, why)) return false;
    block_ = primary.block;
    // The root's "." record tells whether the disc has Rock Ridge entries.
    std::vector<unsigned char> first;
    if (!readExtent(primary.rootExtent, std::min<std::uint32_t>(primary.rootLength, 2048), first) ||
        first.size() < 34 || first[0] < 34 || first[0] > first.size()) {
      why = "damaged image: the root directory cannot be read";
      return false;
    }
    RockRidge self;
    systemUse(first.data(), first[0], true, self);
    rockRidge_ = self.sharingProtocol;
    skip_ = self.skip;
    Volume use = primary;
    if (!rockRidge_ && joliet.found) {
      use = joliet;
      joliet_ = true;
      block_ = joliet.block;
    }
    tree_[0].modified = self.hasTime && rockRidge_ ? self.modified : shortTime(&first[18]);
    pending_.push_back({use.rootExtent, use.rootLength, 0});
    seen_.insert(use.rootExtent);
    for (std::size_t next = 0; next < pending_.size(); ++next) {
      Pending directory = pending_[next];
      if (!readDirectory(directory, why)) return false;
    }
    return true;
  }

 private:
  struct Pending {
    std::uint32_t extent;
    std::uint32_t length;
    std::uint32_t node;
  };

  bool readAt(std::uint64_t offset, unsigned char* into, std::size_t count) {
    if (offset > imageSize_ || count > imageSize_ - offset) return false;
    return platform::readFullyAt(fd_, offset, into, count).ok();
  }

  bool readExtent(std::uint64_t extent, std::size_t length, std::vector<unsigned char>& into) {
    into.resize(length);
    return readAt(extent * block_, into.data(), length);
  }

  bool descriptors(Volume& primary, Volume& joliet, std::string& why) {
    unsigned char d[kSector];
    for (std::uint64_t s = 16; s < 16 + 64; ++s) {
      if (!readAt(s * kSector, d, sizeof d)) break;
      if (std::string_view(reinterpret_cast<const char*>(d + 1), 5) != "CD001") break;
      if (d[0] == 255) break;
      if (d[0] != 1 && d[0] != 2) continue;
      Volume volume;
      volume.block = le16(d + 128);
      volume.rootExtent = le32(d + 156 + 2);
      volume.rootLength = le32(d + 156 + 10);
      volume.found = true;
      bool isJoliet = d[0] == 2 && d[88] == '%' && d[89] == '/' &&
                      (d[90] == '@' || d[90] == 'C' || d[90] == 'E');
      if (d[0] == 1 && !primary.found) primary = volume;
      if (isJoliet && !joliet.found) joliet = volume;
    }
    if (!primary.found) {
      why = "damaged image: no primary volume descriptor";
      return false;
    }
    for (Volume* v : {&primary, &joliet}) {
      if (!v->found) continue;
      std::uint32_t b = v->block;
      if (b < 512 || b > kSector || (b & (b - 1)) != 0) {
        if (v == &joliet) {
          v->found = false;
          continue;
        }
        why = "damaged image: a logical block size of " + std::to_string(b) + " bytes";
        return false;
      }
      if (std::uint64_t{v->rootExtent} * b + 34 > imageSize_) {
        if (v == &joliet) {
          v->found = false;
          continue;
        }
        why = "damaged image: the root directory lies beyond the end of the image";
        return false;
      }
    }
    return true;
  }

  // Reads a continuation area (CE) into the record's SUSP entries.
  bool continuation(const unsigned char* entry, std::vector<unsigned char>& into) {
    std::uint64_t extent = le32(entry + 4), offset = le32(entry + 12), length = le32(entry + 20);
    if (length == 0 || length > kSector || offset > 65536) return false;
    into.resize(static_cast<std::size_t>(length));
    return readAt(extent * block_ + offset, into.data(), into.size());
  }

  // The SUSP entries of a record's system use area and its continuations.
  void systemUse(const unsigned char* record, std::size_t size, bool rootSelf, RockRidge& rr) {
    std::size_t nameLength = record[32];
    std::size_t start = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    if (!rootSelf) start += skip_;
    if (start >= size) return;
    std::vector<unsigned char> area(record + start, record + size);
    std::size_t total = area.size();
    bool nameGoesOn = false, linkGoesOn = true;
    for (int continuations = 0;;) {
      std::vector<unsigned char> next;
      for (std::size_t p = 0; p + 4 <= area.size();) {
        const unsigned char* e = &area[p];
        std::size_t length = e[2];
        if (length < 4 || p + length > area.size()) break;
        std::string_view signature(reinterpret_cast<const char*>(e), 2);
        if (signature == "ST") break;
        if (signature == "SP" && length >= 7 && e[4] == 0xBE && e[5] == 0xEF) {
          rr.sharingProtocol = true;
          rr.skip = e[6];
        } else if (signature == "CE" && length >= 28 && next.empty()) {
          if (continuations < kMaxContinuations && continuation(e, next)) {
            total += next.size();
            if (total > kMaxContinuationBytes) next.clear();
          }
        } else if (signature == "NM" && length >= 5) {
          unsigned flags = e[4];
          if ((flags & 6) == 0) {
            if (!nameGoesOn) rr.name.clear();
            rr.name.append(reinterpret_cast<const char*>(e + 5), length - 5);
            if (rr.name.size() > kMaxNameBytes) rr.name.resize(kMaxNameBytes);
            rr.hasName = true;
          }
          nameGoesOn = (flags & 1) != 0;
        } else if (signature == "PX" && length >= 36) {
          rr.mode = le32(e + 4);
          rr.hasMode = true;
        } else if (signature == "SL" && length >= 5) {
          symbolicLink(e + 5, length - 5, linkGoesOn, rr.link);
        } else if (signature == "RE") {
          rr.relocated = true;
        } else if (signature == "CL" && length >= 12) {
          rr.childLink = true;
          rr.childExtent = le32(e + 4);
        } else if (signature == "TF" && length >= 5) {
          unsigned flags = e[4];
          std::size_t stamp = (flags & 0x80) != 0 ? 17 : 7;
          std::size_t at = 5 + ((flags & 1) != 0 ? stamp : 0);
          if ((flags & 2) != 0 && at + stamp <= length) {
            rr.modified = stamp == 17 ? longTime(e + at) : shortTime(e + at);
            rr.hasTime = true;
          }
        }
        p += length;
      }
      if (next.empty() || ++continuations > kMaxContinuations) break;
      area.swap(next);
    }
  }

  // The components of an SL entry, added to the link's path.
  static void symbolicLink(const unsigned char* p, std::size_t length, bool& goesOn,
                           std::string& link) {
    for (std::size_t at = 0; at + 2 <= length;) {
      unsigned flags = p[at];
      std::size_t size = p[at + 1];
      if (at + 2 + size > length) return;
      std::string_view text(reinterpret_cast<const char*>(p + at + 2), size);
      if ((flags & 8) != 0) {
        link.assign(1, '/');
        goesOn = true;
      } else {
        if (!goesOn) link += '/';
        link += (flags & 2) != 0 ? std::string_view(".") : (flags & 4) != 0 ? ".." : text;
        goesOn = (flags & 1) != 0;
      }
      if (link.size() > 4096) return;
      at += 2 + size;
    }
  }

  bool readDirectory(const Pending& directory, std::string& why) {
    constexpr std::size_t kWindow = 1 << 20;
    std::uint64_t start = std::uint64_t{directory.extent} * block_;
    if (start >= imageSize_) {
      tree_.setUnreadable(directory.node, "damaged directory: beyond the end of the image");
      return true;
    }
    // A length beyond the image is cut to it.
    std::uint64_t length = std::min<std::uint64_t>(directory.length, imageSize_ - start);
    std::vector<unsigned char> window;
    std::uint64_t windowAt = 0;
    std::uint32_t last = 0;
    bool lastGoesOn = false;  // the last file continues in the next record
    for (std::uint64_t at = 0; at < length;) {
      std::uint64_t need = std::min<std::uint64_t>(at + 256, length);
      if (window.empty() || at < windowAt || need > windowAt + window.size()) {
        windowAt = at;
        window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, length - at)));
        if (!readAt(start + at, window.data(), window.size())) {
          tree_.setUnreadable(directory.node, "damaged directory: its records cannot be read");
          return true;
        }
      }
      const unsigned char* record = &window[static_cast<std::size_t>(at - windowAt)];
      std::size_t available = static_cast<std::size_t>(windowAt + window.size() - at);
      std::size_t size = record[0];
      if (size == 0) {  // the rest of this block is empty
        at = (at / block_ + 1) * block_;
        continue;
      }
      if (size < 34 || size > available || std::size_t{33} + record[32] > size) {
        tree_.setUnreadable(directory.node, "damaged directory: a record that cannot be read");
        return true;
      }
      at += size;
      std::size_t nameLength = record[32];
      if (nameLength == 1 && (record[33] == 0 || record[33] == 1)) continue;  // "." and ".."
      unsigned flags = record[25];
      if ((flags & 4) != 0) continue;  // an associated file
      RockRidge rr;
      if (rockRidge_) systemUse(record, size, false, rr);
      if (rr.relocated) continue;  // listed where its CL entry stands
      std::string name;
      if (rr.hasName) {
        name = std::move(rr.name);
      } else if (joliet_) {
        name = utf16ToUtf8(record + 33, nameLength);
        dropVersion(name);
      } else {
        name =
            latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(record + 33), nameLength));
        dropVersion(name);
      }
      if (name.empty()) continue;
      if (directory.node == 0 && rockRidge_ && (name == "rr_moved" || name == ".rr_moved") &&
          (flags & 2) != 0)
        continue;
      std::uint32_t extent = le32(record + 2);
      std::uint64_t size64 = le32(record + 10);
      std::int64_t modified = rr.hasTime ? rr.modified : shortTime(record + 18);
      // The parts of a file of several extents follow one another under one
      // name: one entry, their sizes added.
      if (lastGoesOn && (flags & 2) == 0 && tree_.name(last) == name.substr(0, kMaxNameBytes)) {
        tree_[last].size += size64;
        lastGoesOn = (flags & 0x80) != 0;
        continue;
      }
      Kind kind = (flags & 2) != 0 ? Kind::Directory : Kind::File;
      if (rr.childLink) {
        kind = Kind::Directory;
        extent = rr.childExtent;
        size64 = 0;  // read from the moved directory's "." record
      } else if (rr.hasMode && kind == Kind::File) {
        std::uint32_t type = rr.mode & 0170000;
        kind = type == 0100000 ? Kind::File : type == 0120000 ? Kind::SymbolicLink : Kind::Unlisted;
      }
      std::uint32_t index = 0;
      if (!tree_.add(directory.node, name, kind, index, why)) return false;
      tree_[index].modified = modified;
      last = index;
      lastGoesOn = kind == Kind::File && (flags & 0x80) != 0;
      if (kind == Kind::File) tree_[index].size = size64;
      if (kind == Kind::SymbolicLink) tree_.setLink(index, std::move(rr.link));
      if (kind != Kind::Directory) continue;
      if (rr.childLink && !movedLength(extent, size64)) {
        tree_.setUnreadable(index, "damaged directory: its records cannot be read");
        continue;
      }
      // A directory met again (a loop in the records) is not read twice.
      if (!seen_.insert(extent).second) {
        tree_.setUnreadable(index, "damaged directory: it contains itself");
        continue;
      }
      if (!tree_.charge(sizeof(Pending) + 32, why)) return false;
      pending_.push_back({extent, static_cast<std::uint32_t>(size64), index});
    }
    return true;
  }

  // The length of a moved directory, from its own "." record.
  bool movedLength(std::uint32_t extent, std::uint64_t& length) {
    unsigned char self[34];
    if (!readAt(std::uint64_t{extent} * block_, self, sizeof self) || self[0] < 34) return false;
    length = le32(self + 10);
    return true;
  }

  int fd_;
  std::uint64_t imageSize_;
  TreeBuilder& tree_;
  std::uint32_t block_ = kSector;
  bool rockRidge_ = false;
  bool joliet_ = false;
  std::uint32_t skip_ = 0;
  std::vector<Pending> pending_;
  std::unordered_set<std::uint32_t> seen_;
};

}  // namespace

bool readIso(const std::string&, int fd, std::uint64_t imageSize, TreeBuilder& tree,
             std::string& why) {
  return IsoReader(fd, imageSize, tree).read(why);
}

}  // namespace drives::image
