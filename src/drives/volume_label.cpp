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
#include "drives/image_parts.h"
#include "platform/cp437.h"
#include "platform/fd_io.h"

namespace drives {

namespace {

// What blkid does to a label: blanks (and other white space) at its end go.
void trimEnd(std::string& label) {
  while (!label.empty() && std::strchr(" \t\n\v\f\r", label.back()) != nullptr &&
         label.back() != '\0')
    label.pop_back();
}

// A label for the details, from its UTF-8 (or, as an ISO 9660 volume may
// hold it, bytes taken for UTF-8): code page 437, control characters shown
// as "?", blanks trimmed at both ends. An image's label and a device's go
// through the same steps.
std::string cleanLabel(std::string_view utf8) {
  std::u32string kept = platform::cp437ToUnicode(platform::utf8ToCp437(utf8));
  for (char32_t& c : kept)
    if (c < 0x20 || c == 0x7F) c = U'?';
  std::string label = platform::unicodeToCp437(kept);
  std::size_t first = label.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::size_t last = label.find_last_not_of(' ');
  return label.substr(first, last - first + 1);
}

// UTF-16 units, big-endian, in UTF-8 up to the first NUL: a surrogate pair
// is one character, a surrogate alone is taken as it stands.
std::string utf16Label(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size() && units[i] != 0; ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    platform::appendUtf8(out, c);
  }
  return out;
}

std::vector<std::uint16_t> utf16Units(const unsigned char* p, std::size_t bytes) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i + 1 < bytes; i += 2)
    units.push_back(static_cast<std::uint16_t>(p[i] << 8 | p[i + 1]));
  return units;
}

bool isAsciiUpper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}
unsigned char asciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// An ISO 9660 volume's label as blkid gives it. Without a Joliet
// descriptor: the primary volume name (up to a NUL). With one: Joliet's
// name holds at most 16 characters, the primary one 32 (in capitals, with
// "_" for a character it cannot hold); where Joliet's name is the start of
// the primary one, character by character (letters in either case, "_" on
// either side standing for any character; a character beyond UTF-16's
// first plane standing for one of the primary name's), the label is
// Joliet's characters followed by the rest of the primary name, else
// Joliet's name alone.
std::string isoLabel(const image::IsoVolume& volume) {
  const unsigned char* primary = volume.primaryName;
  if (!volume.joliet.found) {
    std::size_t length = 0;
    while (length < 32 && primary[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(primary), length);
  }
  std::vector<std::uint16_t> joliet = utf16Units(volume.jolietName, 32);
  std::vector<std::uint16_t> merged;
  std::size_t a = 0;
  bool agree = true;
  for (std::size_t u = 0; u < joliet.size() && a < 32 && agree; ++u, ++a) {
    std::uint16_t unit = joliet[u];
    if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < joliet.size() && joliet[u + 1] >= 0xDC00 &&
        joliet[u + 1] <= 0xDFFF) {
      merged.push_back(unit);
      unit = joliet[++u];
    }
    unsigned char c = primary[a];
    if (c == '_') {
      merged.push_back(unit);
    } else if (unit == '_') {
      merged.push_back(c);
    } else if (unit < 0x100 && asciiUpper(c) == asciiUpper(static_cast<unsigned char>(unit))) {
      merged.push_back(isAsciiUpper(c) ? unit : c);
    } else {
      agree = false;
    }
  }
  if (!agree) return utf16Label(joliet);
  for (; a < 32; ++a) merged.push_back(primary[a]);
  return utf16Label(merged);
}

// A UDF volume's label as blkid gives it: the logical volume identifier,
// a d-string of 128 bytes (its last byte the length used), in Latin-1 (8)
// or UTF-16 (16) as its first byte says, up to a NUL.
std::string udfLabel(const image::UdfVolume& volume) {
  const unsigned char* field = volume.logicalVolume.data() + 84;
  std::size_t used = field[127] > 0 ? field[127] - 1u : 0;
  used = std::min<std::size_t>(used, 126);
  const unsigned char* text = field + 1;
  if (field[0] == 16) return utf16Label(utf16Units(text, used));
  std::string out;
  if (field[0] == 8)
    for (std::size_t i = 0; i < used && text[i] != 0; ++i) platform::appendUtf8(out, text[i]);
  return out;
}

// The file system and label of an image, read as openImageTree reads it:
// UDF first, else the ISO 9660 side; the reason when neither can be read.
bool readVolume(int fd, std::uint64_t size, VolumeIdentity& volume, std::string& why) {
  image::Recognised found;
  std::uint64_t bytesRead = 0;
  if (platform::Result<void> recognised = image::recognise(fd, found, bytesRead); !recognised) {
    why = recognised.why();
    return false;
  }
  why = "not an ISO 9660 or UDF disc image";
  std::string label;
  if (image::UdfVolume udf; found.udf && image::readUdfVolume(fd, size, udf, why)) {
    volume.fileSystem = kFileSystemUdf;
    label = udfLabel(udf);
  } else if (image::IsoVolume iso; found.iso && image::readIsoVolume(fd, size, iso, why)) {
    volume.fileSystem = iso.rockRidge      ? kFileSystemRockRidge
                        : iso.usesJoliet() ? kFileSystemJoliet
                                           : kFileSystemIso9660;
    label = isoLabel(iso);
  } else {
    return false;
  }
  trimEnd(label);
  volume.label = cleanLabel(label);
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
  // A device's size is where its end is.
  off_t end = ::lseek(fd, 0, SEEK_END);
  std::uint64_t size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  VolumeIdentity found;
  std::string why;
  bool ok = readVolume(fd, size, found, why);
  ::close(fd);
  if (!ok) return platform::failure(why);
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
    volume.label = cleanLabel(label);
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
  auto target = resolveDrive(letter, diskNumber);
  if (!target) return {};
  return targetVolume(*target);
}

VolumeIdentity targetVolume(const DriveTarget& target) {
  VolumeIdentity volume;
  switch (target.kind) {
    case DriveTarget::Kind::kDirectory:
      volume.fileSystem = kFileSystemDirectory;
      break;
    case DriveTarget::Kind::kDevice:
      if (auto read = readDeviceVolume(target.path)) volume = read.take();
      break;
    case DriveTarget::Kind::kImage:
      if (auto read = readImageVolume(target.path)) volume = read.take();
      break;
  }
  return volume;
}

}  // namespace drives
