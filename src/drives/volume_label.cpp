#include "drives/volume_label.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "drives/drive_mapping.h"
#include "platform/cp437.h"
#include "platform/fd_io.h"

namespace drives {

namespace {

constexpr std::uint64_t kSector = 2048;
// The volume recognition area and the ISO 9660 descriptor set begin at
// sector 16; no disc has more descriptors than this before the terminator.
constexpr std::uint64_t kFirstDescriptor = 16;
constexpr std::uint64_t kMaxDescriptors = 64;
// A UDF volume descriptor sequence is at least 16 sectors long; more than
// this is a damaged extent.
constexpr std::uint64_t kMaxSequenceSectors = 256;
constexpr std::uint64_t kUdfAnchor = 256;

using Sector = unsigned char[kSector];

std::uint32_t le16(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

bool readSector(int fd, std::uint64_t number, Sector& sector) {
  if (number > UINT64_MAX / kSector) return false;
  return platform::readFullyAt(fd, number * kSector, sector, kSector).ok();
}

// A label for the details: code page 437, control characters shown as
// "?", blanks trimmed at both ends.
std::string cleanLabel(std::u32string_view text) {
  std::u32string kept(text);
  for (char32_t& c : kept)
    if (c < 0x20 || c == 0x7F) c = U'?';
  std::string label = platform::unicodeToCp437(kept);
  std::size_t first = label.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::size_t last = label.find_last_not_of(' ');
  return label.substr(first, last - first + 1);
}

// A field of UCS-2 big-endian characters (Joliet), ended by the field's
// end or a NUL.
std::u32string ucs2(const unsigned char* p, std::size_t bytes) {
  std::u32string text;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    char32_t c = char32_t{p[i]} << 8 | p[i + 1];
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// A field of single-byte characters, ended by the field's end or a NUL.
std::u32string bytes(const unsigned char* p, std::size_t length) {
  std::u32string text;
  for (std::size_t i = 0; i < length && p[i] != 0; ++i) text.push_back(p[i]);
  return text;
}

// A UDF dstring: the last byte holds the length used, the first the
// compression (8: one byte a character, 16: two bytes, big-endian).
std::u32string dstring(const unsigned char* p, std::size_t field) {
  std::size_t used = p[field - 1];
  if (used < 1 || used > field - 1) return {};
  unsigned char compression = p[0];
  if (compression == 8 || compression == 254) return bytes(p + 1, used - 1);
  if (compression == 16 || compression == 255) return ucs2(p + 1, used - 1);
  return {};
}

// Whether the first record of the root directory carries the System Use
// Sharing Protocol's "SP" entry followed by Rock Ridge entries.
bool hasRockRidge(int fd, const unsigned char* primary) {
  const unsigned char* root = primary + 156;
  Sector sector;
  if (!readSector(fd, le32(root + 2), sector)) return false;
  std::size_t length = sector[0];
  std::size_t nameLength = sector[32];
  if (length < 34 || length > kSector) return false;
  std::size_t at = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
  bool sharing = false, rockRidge = false;
  while (at + 4 <= length) {
    std::string_view signature(reinterpret_cast<const char*>(sector + at), 2);
    std::size_t entry = sector[at + 2];
    if (entry < 4 || at + entry > length) break;
    if (signature == "SP" && entry >= 7 && sector[at + 4] == 0xBE && sector[at + 5] == 0xEF)
      sharing = true;
    if (signature == "RR" || signature == "PX" || signature == "NM" || signature == "ER" ||
        signature == "TF")
      rockRidge = true;
    at += entry;
  }
  return sharing && rockRidge;
}

// The logical volume identifier from the volume descriptor sequence an
// anchor points to; false when there is no anchor there.
bool udfLogicalVolume(int fd, std::uint64_t anchorSector, std::u32string& label) {
  Sector sector;
  if (!readSector(fd, anchorSector, sector) || le16(sector) != 2) return false;
  std::uint64_t length = le32(sector + 16), location = le32(sector + 20);
  std::uint64_t count = std::min(length / kSector, kMaxSequenceSectors);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!readSector(fd, location + i, sector)) return false;
    std::uint32_t tag = le16(sector);
    if (tag == 6) {  // logical volume descriptor
      label = dstring(sector + 84, 128);
      return true;
    }
    if (tag == 8) break;  // terminating descriptor
  }
  return true;
}

bool readVolume(int fd, std::uint64_t size, VolumeIdentity& volume) {
  bool iso = false, joliet = false, udf = false;
  std::u32string primaryLabel, jolietLabel;
  unsigned char primary[kSector];
  Sector sector;
  for (std::uint64_t s = kFirstDescriptor; s < kFirstDescriptor + kMaxDescriptors; ++s) {
    if (!readSector(fd, s, sector)) break;
    std::string_view id(reinterpret_cast<const char*>(sector + 1), 5);
    if (id == "CD001") {
      unsigned char type = sector[0];
      if (type == 1 && !iso) {
        iso = true;
        std::copy(sector, sector + kSector, primary);
        primaryLabel = bytes(sector + 40, 32);
      } else if (type == 2 && !joliet && sector[88] == '%' && sector[89] == '/' &&
                 (sector[90] == '@' || sector[90] == 'C' || sector[90] == 'E')) {
        joliet = true;
        jolietLabel = ucs2(sector + 40, 32);
      } else if (type == 255) {
        continue;  // the set's terminator; a UDF area may follow
      }
    } else if (id == "NSR02" || id == "NSR03") {
      udf = true;
    } else if (id != "BEA01" && id != "TEA01" && id != "BOOT2" && id != "CDW02") {
      break;
    }
  }
  if (udf) {
    std::u32string label;
    std::uint64_t last = size / kSector;
    if (udfLogicalVolume(fd, kUdfAnchor, label) ||
        (last > kUdfAnchor && udfLogicalVolume(fd, last - 1, label))) {
      volume.fileSystem = kFileSystemUdf;
      volume.label = cleanLabel(label);
      return true;
    }
    // No anchor: the drive reads the disc's ISO 9660 side, if any.
  }
  if (!iso) return false;
  if (hasRockRidge(fd, primary))
    volume.fileSystem = kFileSystemRockRidge;
  else if (joliet)
    volume.fileSystem = kFileSystemJoliet;
  else
    volume.fileSystem = kFileSystemIso9660;
  volume.label = cleanLabel(joliet && !jolietLabel.empty() ? jolietLabel : primaryLabel);
  return true;
}

std::string fileSystemOfType(std::string_view type) {
  if (type == "iso9660") return kFileSystemIso9660;
  if (type == "udf") return kFileSystemUdf;
  return std::string(type);
}

}  // namespace

platform::Result<VolumeIdentity> readImageVolume(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::hostFailure(errno);
  struct stat st;
  std::uint64_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::uint64_t>(st.st_size);
  VolumeIdentity found;
  bool ok = readVolume(fd, size, found);
  ::close(fd);
  if (!ok) return platform::failure("not an ISO 9660 or UDF disc image");
  return found;
}

platform::Result<VolumeIdentity> readDeviceVolume(const std::string& device) {
  errno = 0;
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  if (probe == nullptr) {
    if (errno != 0) return platform::hostFailure(errno);
    return platform::failure("cannot be probed");
  }
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
  int probed = blkid_do_safeprobe(probe);
  bool ok = probed == 0;
  VolumeIdentity volume;
  if (ok) {
    const char* value = nullptr;
    std::size_t length = 0;
    std::string type, label;
    if (blkid_probe_lookup_value(probe, "TYPE", &value, &length) == 0 && value != nullptr)
      type.assign(value, ::strnlen(value, length));
    if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value != nullptr)
      label.assign(value, ::strnlen(value, length));
    volume.fileSystem = fileSystemOfType(type);
    volume.label = cleanLabel(platform::cp437ToUnicode(platform::utf8ToCp437(label)));
  }
  blkid_free_probe(probe);
  // 1: nothing found; -2: more than one file system claims the device.
  if (!ok)
    return platform::failure(probed == -2 ? "ambiguous file systems" : "no file system found");
  if (volume.fileSystem == kFileSystemIso9660) {
    // The kernel reads Rock Ridge, else Joliet names, as an image is read
    // here; the descriptors tell which, when the device can be read.
    if (auto descriptors = readImageVolume(device)) volume.fileSystem = descriptors->fileSystem;
  }
  return volume;
}

VolumeIdentity driveVolume(char letter, long diskNumber) {
  VolumeIdentity volume;
  auto target = resolveDrive(letter, diskNumber);
  if (!target) return volume;
  switch (target->kind) {
    case DriveTarget::Kind::kDirectory:
      volume.fileSystem = kFileSystemDirectory;
      break;
    case DriveTarget::Kind::kDevice:
      if (auto read = readDeviceVolume(target->path)) volume = read.take();
      break;
    case DriveTarget::Kind::kImage:
      if (auto read = readImageVolume(target->path)) volume = read.take();
      break;
  }
  return volume;
}

}  // namespace drives
