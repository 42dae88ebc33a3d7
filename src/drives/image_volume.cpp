// The volume recognition area of a disc image, and a UDF volume's anchor and
// volume descriptor sequence: read by one reader for the image's tree and
// for its label (an ISO 9660 volume's descriptors are read in
// image_iso.cpp).
//
// The UDF anchor is looked for at block 256, at the last block or 256
// blocks before it, or at block 512, for each block size from 512 to 4096
// bytes; then the main descriptor sequence, or the reserve one where the
// main one is damaged or lacks what a tree needs. Every descriptor is
// trusted only once its tag (identifier, checksum, CRC and place) is right.

#include <errno.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "drives/image_parts.h"
#include "platform/fd_io.h"

namespace drives::image {

namespace {

constexpr unsigned kAnchor = 2, kPointer = 3, kPartition = 5, kLogicalVolume = 6, kTerminator = 8;
// More descriptors in one sequence, or more pointers followed, is a loop.
constexpr int kMaxDescriptors = 256;
constexpr int kMaxPointers = 8;

// CRC-ITU-T (polynomial 0x1021, starting from 0), a byte at a time.
constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}();

struct Sequence {
  std::vector<UdfVolume::Partition> partitions;
  std::vector<unsigned char> logicalVolume;
  bool clean = false;  // it ended as a sequence ends, not at a damaged descriptor
  bool usable() const { return !logicalVolume.empty() && !partitions.empty(); }
};

class VolumeReader {
 public:
  VolumeReader(int fd, std::uint64_t imageSize) : fd_(fd), imageSize_(imageSize) {}

  bool read(UdfVolume& volume, std::string& why) {
    if (!findAnchor()) {
      why = "damaged image: the UDF volume's anchor cannot be found";
      return false;
    }
    Sequence main, reserve;
    readSequence(main_, main);
    Sequence* use = &main;
    if (!main.clean || !main.usable()) {
      readSequence(reserve_, reserve);
      if (reserve.usable() && (reserve.clean || !main.usable())) use = &reserve;
    }
    if (!use->usable()) {
      why = "damaged image: the UDF volume descriptors cannot be read";
      return false;
    }
    if (le32(use->logicalVolume.data() + 212) != block_) {
      why = "damaged image: the UDF volume's block size is not its anchor's";
      return false;
    }
    volume.block = block_;
    volume.partitions = std::move(use->partitions);
    volume.logicalVolume = std::move(use->logicalVolume);
    return true;
  }

 private:
  struct Extent {
    std::uint64_t offset;
    std::uint64_t length;
  };

  bool readAt(std::uint64_t offset, unsigned char* into, std::size_t count) const {
    if (offset > imageSize_ || count > imageSize_ - offset) return false;
    return platform::readFullyAt(fd_, offset, into, count).ok();
  }

  bool findAnchor() {
    for (std::uint32_t size : {2048u, 512u, 1024u, 4096u}) {
      std::uint64_t blocks = imageSize_ / size;
      for (std::uint64_t at : {std::uint64_t{256}, blocks - 1, blocks - 257, std::uint64_t{512}}) {
        if (at >= blocks || at == 0) continue;
        std::vector<unsigned char> d(size);
        if (!readAt(at * size, d.data(), size) ||
            !udfTagged(d.data(), size, kAnchor, static_cast<std::uint32_t>(at), true))
          continue;
        block_ = size;
        main_ = {std::uint64_t{le32(&d[20])} * size, le32(&d[16])};
        reserve_ = {std::uint64_t{le32(&d[28])} * size, le32(&d[24])};
        return true;
      }
    }
    return false;
  }

  // The partitions and the first logical volume descriptor of a sequence,
  // which ends at a terminating descriptor, at a block never written (its
  // tag all zeros) or at the end of its extent.
  void readSequence(Extent at, Sequence& sequence) {
    std::vector<unsigned char> d(block_);
    for (int descriptors = 0, pointers = 0; descriptors < kMaxDescriptors; ++descriptors) {
      if (at.length < block_) {
        sequence.clean = true;
        return;
      }
      std::uint32_t block = static_cast<std::uint32_t>(at.offset / block_);
      if (!readAt(at.offset, d.data(), block_)) return;
      if (std::all_of(d.begin(), d.begin() + 16, [](unsigned char c) { return c == 0; })) {
        sequence.clean = true;
        return;
      }
      unsigned id = le16(d.data());
      if (!udfTagged(d.data(), block_, id, block, true)) return;
      if (id == kTerminator) {
        sequence.clean = true;
        return;
      }
      if (id == kPointer) {
        if (++pointers > kMaxPointers) return;
        at = {std::uint64_t{le32(&d[24])} * block_, le32(&d[20])};
        continue;
      }
      if (id == kPartition) {
        sequence.partitions.push_back(
            {static_cast<std::uint16_t>(le16(&d[22])), le32(&d[188]), le32(&d[192])});
      } else if (id == kLogicalVolume && sequence.logicalVolume.empty()) {
        sequence.logicalVolume = d;
      }
      at.offset += block_;
      at.length -= block_;
    }
  }

  int fd_;
  std::uint64_t imageSize_;
  std::uint32_t block_ = 2048;
  Extent main_{}, reserve_{};
};

}  // namespace

platform::Result<void> recognise(int fd, Recognised& found, std::uint64_t& bytesRead) {
  char sector[kSector];
  for (std::uint64_t s = 16; s < 16 + 64; ++s) {
    ssize_t n = ::pread(fd, sector, sizeof sector, static_cast<off_t>(s * kSector));
    if (n < 0) return platform::hostFailure(errno);
    bytesRead += static_cast<std::uint64_t>(n);
    if (n < static_cast<ssize_t>(sizeof sector)) break;
    std::string_view id(sector + 1, 5);
    if (id == "CD001") {
      if (sector[0] == 1) found.iso = true;
    } else if (id == "NSR02" || id == "NSR03") {
      found.udf = true;
    } else if (id == std::string_view("\0\0\0\0\0", 5) && sector[0] == 0 && s % 2 == 1) {
      // Blocks of 4096 bytes space the UDF descriptors two sectors apart.
      continue;
    } else if (id != "BEA01" && id != "TEA01" && id != "BOOT2" && id != "CDW02") {
      break;
    }
  }
  return {};
}

std::uint16_t udfCrc(const unsigned char* p, std::size_t length) {
  unsigned crc = 0;
  for (std::size_t i = 0; i < length; ++i)
    crc = (crc << 8 & 0xFFFF) ^ kCrcTable[(crc >> 8 ^ p[i]) & 0xFF];
  return static_cast<std::uint16_t>(crc);
}

bool udfTagged(const unsigned char* d, std::size_t available, unsigned id, std::uint32_t block,
               bool checkPlace) {
  if (available < 16 || le16(d) != id) return false;
  unsigned sum = 0;
  for (int i = 0; i < 16; ++i)
    if (i != 4) sum += d[i];
  if ((sum & 0xFF) != d[4]) return false;
  if (checkPlace && le32(d + 12) != block) return false;
  // A CRC over more than the bytes at hand (a descriptor longer than its
  // block) is not checked, as Linux does not.
  std::size_t crcLength = le16(d + 10);
  return crcLength > available - 16 || udfCrc(d + 16, crcLength) == le16(d + 8);
}

bool readUdfVolume(int fd, std::uint64_t imageSize, UdfVolume& volume, std::string& why) {
  return VolumeReader(fd, imageSize).read(volume, why);
}

}  // namespace drives::image
