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

// The offset from UTC of a recorded time, in seconds (it is given in
// quarter hours). One more than 13 hours away counts as none, as Linux
// takes it (genisoimage writes -96 for years from 2028), so that a disc
// read here and through a mount gives the same times.
std::int64_t utcOffset(unsigned char quarters) {
  int offset = static_cast<signed char>(quarters);
  return offset < -52 || offset > 52 ? 0 : std::int64_t{offset} * 900;
}

// A 7-byte recording time (years since 1900, then month to second, then
// the offset from UTC).
std::int64_t shortTime(const unsigned char* t) {
  return civilSeconds(1900 + t[0], t[1], t[2], t[3], t[4], t[5]) - utcOffset(t[6]);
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
  return civilSeconds(year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                      static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                      static_cast<unsigned>(second)) -
         utcOffset(t[16]);
}

// An ISO 9660 name as Linux shows it (in the disc's case): a NUL ends it,
// a final ".;1" or ";1" goes, any other ";" becomes ".". A name that ends
// in "." without a version keeps it.
std::string isoName(const unsigned char* p, std::size_t length) {
  std::string name;
  for (std::size_t i = 0; i < length && p[i] != 0; ++i) {
    bool versionOne = i + 2 == length && p[i] == ';' && p[i + 1] == '1';
    if (versionOne || (i + 3 == length && p[i] == '.' && p[i + 1] == ';' && p[i + 2] == '1')) break;
    platform::appendUtf8(name, p[i] == ';' ? U'.' : char32_t{p[i]});
  }
  return name;
}

// A Joliet name as Linux shows it: a final ";1" goes, then every "." that
// ends it (a name keeps its first character).
std::string jolietName(const unsigned char* p, std::size_t length) {
  std::string name = utf16ToUtf8(p, length);
  if (name.size() > 2 && name.compare(name.size() - 2, 2, ";1") == 0) name.resize(name.size() - 2);
  while (name.size() >= 2 && name.back() == '.') name.pop_back();
  return name;
}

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
  bool extensions = false;       // ER: the extensions the disc declares
  std::uint32_t skip = 0;
  // The entries went on where they could not be read: a continuation area
  // beyond the image, or past kMaxContinuations areas or
  // kMaxContinuationBytes (a loop, or a damaged record).
  bool cut = false;
};

constexpr int kMaxContinuations = 16;
constexpr std::size_t kMaxContinuationBytes = 64 * 1024;

class IsoReader {
 public:
  IsoReader(int fd, std::uint64_t imageSize, TreeBuilder* tree)
      : fd_(fd), imageSize_(imageSize), tree_(tree) {}

  // The volume descriptors and the root's "." record, which tells whether
  // the disc has Rock Ridge entries.
  bool volume(IsoVolume& volume, std::string& why) {
    if (!descriptors(volume, why)) return false;
    block_ = volume.primary.block;
    std::vector<unsigned char> first;
    if (!readExtent(volume.primary.extent, std::min<std::uint32_t>(volume.primary.length, 2048),
                    first) ||
        first.size() < 34 || first[0] < 34 || first[0] > first.size()) {
      why = "damaged image: the root directory cannot be read";
      return false;
    }
    RockRidge self;
    systemUse(first.data(), first[0], true, self);
    // As Linux chooses: Rock Ridge where the root declares it, else Joliet
    // where there is, else whatever Rock Ridge entries the records have.
    volume.rockRidge = self.sharingProtocol && (self.extensions || !volume.joliet.found);
    volume.skip = self.skip;
    volume.rootModified = self.hasTime && volume.rockRidge ? self.modified : shortTime(&first[18]);
    // A copy cut short may lack the Joliet tree the names come from.
    const IsoVolume::Root& use = volume.usesJoliet() ? volume.joliet : volume.primary;
    if (std::uint64_t{use.extent} * use.block + 34 > imageSize_) {
      why = "damaged image: the root directory lies beyond the end of the image";
      return false;
    }
    return true;
  }

  bool read(std::string& why) {
    IsoVolume disc;
    if (!volume(disc, why)) return false;
    rockRidge_ = disc.rockRidge;
    skip_ = disc.skip;
    joliet_ = disc.usesJoliet();
    const IsoVolume::Root& use = joliet_ ? disc.joliet : disc.primary;
    block_ = use.block;
    tree()[0].modified = disc.rootModified;
    pending_.push_back({use.extent, use.length, 0});
    seen_.insert(use.extent);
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

  // The first primary and the first Joliet descriptor of the volume
  // descriptor set.
  bool descriptors(IsoVolume& volume, std::string& why) {
    unsigned char d[kSector];
    for (std::uint64_t s = 16; s < 16 + 64; ++s) {
      if (!readAt(s * kSector, d, sizeof d)) break;
      if (std::string_view(reinterpret_cast<const char*>(d + 1), 5) != "CD001") break;
      if (d[0] == 255) break;
      bool isJoliet = d[0] == 2 && d[88] == '%' && d[89] == '/' &&
                      (d[90] == '@' || d[90] == 'C' || d[90] == 'E');
      IsoVolume::Root* root = d[0] == 1 && !volume.primary.found ? &volume.primary
                              : isJoliet && !volume.joliet.found ? &volume.joliet
                                                                 : nullptr;
      if (root == nullptr) continue;
      root->block = le16(d + 128);
      root->extent = le32(d + 156 + 2);
      root->length = le32(d + 156 + 10);
      root->found = true;
      std::memcpy(root == &volume.primary ? volume.primaryName : volume.jolietName, d + 40, 32);
    }
    if (!volume.primary.found) {
      why = "damaged image: no primary volume descriptor";
      return false;
    }
    for (IsoVolume::Root* root : {&volume.primary, &volume.joliet}) {
      if (!root->found) continue;
      std::uint32_t b = root->block;
      bool fits = b >= 512 && b <= kSector && (b & (b - 1)) == 0;
      if (fits && (root == &volume.joliet || std::uint64_t{root->extent} * b + 34 <= imageSize_))
        continue;
      // A Joliet descriptor of no block size it could have is no Joliet
      // descriptor.
      if (root == &volume.joliet) {
        root->found = false;
        continue;
      }
      why = fits ? "damaged image: the root directory lies beyond the end of the image"
                 : "damaged image: a logical block size of " + std::to_string(b) + " bytes";
      return false;
    }
    return true;
  }

  // Reads a continuation area (CE) into the record's SUSP entries; false
  // for one that cannot be read. An area of no bytes is none.
  bool continuation(const unsigned char* entry, std::vector<unsigned char>& into) {
    std::uint64_t extent = le32(entry + 4), offset = le32(entry + 12), length = le32(entry + 20);
    if (length == 0) return true;
    if (length > kSector || offset > 65536) return false;
    into.resize(static_cast<std::size_t>(length));
    return readAt(extent * block_ + offset, into.data(), into.size());
  }

  // The length of the SL entry at e, of at most room bytes. genisoimage
  // gives the length of an entry longer than 255 bytes (a link that goes
  // into a continuation area whole) modulo 256: its components then run
  // past the length given, and end 256 bytes (or a multiple) further on,
  // where the next entry or the end of the area follows.
  static std::size_t linkEntryLength(const unsigned char* e, std::size_t room) {
    std::size_t given = e[2];
    auto followed = [&](std::size_t at) {
      if (at + 4 > room || e[at] == 0) return true;
      return e[at] >= 'A' && e[at] <= 'Z' && e[at + 1] >= 'A' && e[at + 1] <= 'Z' && e[at + 2] >= 4;
    };
    // The ends of its components, from the first (after the flags).
    for (std::size_t at = 5; at <= room;) {
      if (at >= given && (at - given) % 256 == 0 && followed(at)) return at;
      if (at + 2 > room) break;
      at += 2 + std::size_t{e[at + 1]};
    }
    return given;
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
        std::string_view signature(reinterpret_cast<const char*>(e), 2);
        std::size_t length = signature == "SL" ? linkEntryLength(e, area.size() - p) : e[2];
        if (length < 4 || p + length > area.size()) break;
        if (signature == "ST") break;
        if (signature == "ER") {
          rr.extensions = true;
        } else if (signature == "SP" && length >= 7 && e[4] == 0xBE && e[5] == 0xEF) {
          rr.sharingProtocol = true;
          rr.skip = e[6];
        } else if (signature == "CE" && length >= 28 && next.empty()) {
          if (continuations == kMaxContinuations || !continuation(e, next)) {
            rr.cut = true;
          } else if (total + next.size() > kMaxContinuationBytes) {
            next.clear();
            rr.cut = true;
          }
          total += next.size();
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
      if (next.empty()) break;
      ++continuations;
      area.swap(next);
    }
  }

  // The components of an SL entry, added to the link's path: each after a
  // "/" unless the one before goes on in it. A root component is a "/" of
  // its own (at the start, the link leads from the disc's root; further
  // on, genisoimage writes one for each "/" doubled in the link).
  static void symbolicLink(const unsigned char* p, std::size_t length, bool& goesOn,
                           std::string& link) {
    for (std::size_t at = 0; at + 2 <= length;) {
      unsigned flags = p[at];
      std::size_t size = p[at + 1];
      if (at + 2 + size > length) return;
      std::string_view text(reinterpret_cast<const char*>(p + at + 2), size);
      if ((flags & 8) != 0) {
        if (!goesOn) link += '/';
        link += '/';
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
      tree().setUnreadable(directory.node, "damaged directory: beyond the end of the image");
      return true;
    }
    // A directory that runs past the end of the image (a copy cut short)
    // lists the records the image holds.
    std::uint64_t length = std::min<std::uint64_t>(directory.length, imageSize_ - start);
    std::vector<unsigned char> window;
    std::uint64_t windowAt = 0;
    std::uint32_t last = 0;
    bool lastGoesOn = false;  // the last file continues in the next record
    std::uint64_t at = 0;
    while (at < length) {
      std::uint64_t need = std::min<std::uint64_t>(at + 256, length);
      if (window.empty() || at < windowAt || need > windowAt + window.size()) {
        windowAt = at;
        window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, length - at)));
        if (!readAt(start + at, window.data(), window.size())) {
          tree().setUnreadable(directory.node, "damaged directory: its records cannot be read");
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
        tree().setUnreadable(directory.node, "damaged directory: a record that cannot be read");
        return true;
      }
      at += size;
      std::size_t nameLength = record[32];
      if (nameLength == 1 && (record[33] == 0 || record[33] == 1)) continue;  // "." and ".."
      unsigned flags = record[25];
      if ((flags & 4) != 0) continue;  // an associated file
      RockRidge rr;
      if (rockRidge_) systemUse(record, size, false, rr);
      // The record is listed with what could be read of its entries.
      if (rr.cut)
        tree().setUnreadable(directory.node,
                             "damaged directory: the Rock Ridge entries of a record cannot all be "
                             "read");
      if (rr.relocated) continue;  // listed where its CL entry stands
      std::string name;
      if (rr.hasName) {
        name = std::move(rr.name);
      } else if (joliet_) {
        name = jolietName(record + 33, nameLength);
      } else {
        name = isoName(record + 33, nameLength);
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
      if (lastGoesOn && (flags & 2) == 0 && tree().name(last) == name.substr(0, kMaxNameBytes)) {
        tree()[last].size += size64;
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
      if (!tree().add(directory.node, name, kind, index, why)) return false;
      tree()[index].modified = modified;
      last = index;
      lastGoesOn = kind == Kind::File && (flags & 0x80) != 0;
      if (kind == Kind::File) tree()[index].size = size64;
      if (kind == Kind::SymbolicLink) tree().setLink(index, std::move(rr.link));
      if (kind != Kind::Directory) continue;
      if (rr.childLink && !movedLength(extent, size64)) {
        tree().setUnreadable(index, "damaged directory: its records cannot be read");
        continue;
      }
      // A directory met again (a loop in the records) is not read twice.
      if (!seen_.insert(extent).second) {
        tree().setUnreadable(index, "damaged directory: it contains itself");
        continue;
      }
      if (!tree().charge(sizeof(Pending) + 32, why)) return false;
      pending_.push_back({extent, static_cast<std::uint32_t>(size64), index});
    }
    // Records that the image does not hold: unless the last block read was
    // found empty to its end beyond them, entries may be missing.
    if (directory.length > std::max(at, length))
      tree().setUnreadable(directory.node, "damaged directory: it runs past the end of the image");
    return true;
  }

  // The length of a moved directory, from its own "." record.
  bool movedLength(std::uint32_t extent, std::uint64_t& length) {
    unsigned char self[34];
    if (!readAt(std::uint64_t{extent} * block_, self, sizeof self) || self[0] < 34) return false;
    length = le32(self + 10);
    return true;
  }

  TreeBuilder& tree() { return *tree_; }

  int fd_;
  std::uint64_t imageSize_;
  TreeBuilder* tree_;  // none when only the volume is read
  std::uint32_t block_ = kSector;
  bool rockRidge_ = false;
  bool joliet_ = false;
  std::uint32_t skip_ = 0;
  std::vector<Pending> pending_;
  std::unordered_set<std::uint32_t> seen_;
};

}  // namespace

bool readIsoVolume(int fd, std::uint64_t imageSize, IsoVolume& volume, std::string& why) {
  return IsoReader(fd, imageSize, nullptr).volume(volume, why);
}

bool readIso(const std::string&, int fd, std::uint64_t imageSize, TreeBuilder& tree,
             std::string& why) {
  return IsoReader(fd, imageSize, &tree).read(why);
}

}  // namespace drives::image
