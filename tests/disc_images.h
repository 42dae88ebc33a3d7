#pragma once
// Disc images for tests: made from a directory by xorriso or genisoimage
// (a test skips, saying why, when the tool is missing), or written byte by
// byte by TinyIso, for the shapes no authoring tool would make.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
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
  for (int i = 0; i < 3; ++i) {
    char* d = &image[(16 + i) * sector];
    d[0] = 0;
    std::memcpy(d + 1, ids[i].data(), 5);
    d[6] = 1;
  }
  return true;
}

// An ISO 9660 image written sector by sector: a primary volume descriptor
// whose root directory is at sector 20, a terminator, a path table, then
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
  };

  // Lays out the directory at a sector; "." and ".." come first.
  void directory(std::uint32_t at, std::uint32_t parent, const std::vector<Record>& records) {
    std::string bytes = record({std::string(1, '\0'), at, 2048, true}) +
                        record({std::string(1, '\1'), parent, 2048, true});
    for (const Record& r : records) {
      std::string one = record(r);
      if (bytes.size() % 2048 + one.size() > 2048) bytes.resize((bytes.size() / 2048 + 1) * 2048);
      bytes += one;
    }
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
    std::memcpy(&pvd[8], pad("LINUX", 32).data(), 32);
    std::memcpy(&pvd[40], pad("TINY", 32).data(), 32);
    both32(pvd, 80,
           static_cast<std::uint32_t>(sectors_.size() < kRoot + 1 ? kRoot + 1 : sectors_.size()));
    both16(pvd, 120, 1);  // volume set size
    both16(pvd, 124, 1);  // volume sequence number
    both16(pvd, 128, 2048);
    both32(pvd, 132, 10);  // path table size
    le32(pvd, 140, 18);    // type L path table
    be32(pvd, 148, 19);    // type M path table
    std::string root = record({std::string(1, '\0'), kRoot, 2048, true});
    std::memcpy(&pvd[156], root.data(), root.size());
    for (int field : {190, 318, 446, 574}) std::memset(&pvd[field], ' ', 128);
    for (int field : {702, 739, 776}) std::memset(&pvd[field], ' ', 37);
    for (int field : {813, 830, 847, 864}) {
      std::memset(&pvd[field], '0', 16);
      pvd[field + 16] = 0;
    }
    pvd[881] = 1;
    put(16, pvd);
    std::string end(2048, '\0');
    end[0] = static_cast<char>(255);
    std::memcpy(&end[1], "CD001", 5);
    end[6] = 1;
    put(17, end);
    // The path tables: the root alone.
    std::string l(2048, '\0'), m(2048, '\0');
    l[0] = m[0] = 1;
    le32(l, 2, kRoot);
    be32(m, 2, kRoot);
    l[6] = m[7] = 1;
    put(18, l);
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
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  }
  static void be32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * (3 - i)));
  }
  static void both32(std::string& b, std::size_t at, std::uint32_t v) {
    le32(b, at, v);
    be32(b, at + 4, v);
  }
  static void both16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v), b[at + 1] = static_cast<char>(v >> 8);
    b[at + 2] = static_cast<char>(v >> 8), b[at + 3] = static_cast<char>(v);
  }
  static std::string record(const Record& r) {
    std::size_t length = 33 + r.name.size();
    length += length % 2;
    std::string b(length, '\0');
    b[0] = static_cast<char>(length);
    both32(b, 2, r.extent);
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

  std::vector<std::string> sectors_;
};

}  // namespace disc_images
