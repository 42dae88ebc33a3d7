/*
 * Turns a drive letter's CDINDEX_DRIVE_<X> value into a DriveTarget. driveMapping reads the
 * variable, forDisc puts the disc number in place of %DISKNUM%, and resolvePath stats the result
 * to choose directory, device or image. mountPointOf scans the mount table for where a device or a
 * named source is mounted, using the field splitting and octal decoding helpers. Nothing is
 * cached: each call reads the environment and the table afresh.
 */
#include "drives/drive_mapping.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <utility>

#include "platform/ascii.h"

namespace drives {

namespace {

constexpr std::string_view kDiskNumber = "%DISKNUM%";

// Decodes the mount table's octal escapes (\040 for a blank, \134 for a
// backslash, ...); anything else stays as written.
std::string decodeMountField(std::string_view field) {
  std::string result;
  result.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape needs the backslash and three more bytes; a shorter tail is copied as written.
    // Example: "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
    if (field[i] == '\\' && field.size() - i >= 4) {
      auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
      if (isOctal(field[i + 1]) && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
        int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
        // Three octal digits reach 511 ("\777"), which no byte can hold, so such an escape stays
        // as written.
        if (value < 256) {
          result.push_back(static_cast<char>(value));
          i += 3;
          continue;
        }
      }
    }
    result.push_back(field[i]);
  }
  return result;
}

// The first two blank-separated fields of a mount table line.
bool splitMountLine(const std::string& line, std::string& source, std::string& mountPoint) {
  auto skipBlanks = [&](std::size_t p) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    return p;
  };
  auto fieldEnd = [&](std::size_t p) {
    while (p < line.size() && line[p] != ' ' && line[p] != '\t') ++p;
    return p;
  };
  std::size_t start = skipBlanks(0);
  std::size_t end = fieldEnd(start);
  // A blank or empty line has no first field; the caller skips it.
  if (start == end) return false;
  source = decodeMountField(std::string_view(line).substr(start, end - start));
  start = skipBlanks(end);
  end = fieldEnd(start);
  if (start == end) return false;
  mountPoint = decodeMountField(std::string_view(line).substr(start, end - start));
  return true;
}

bool isBlockDevice(const std::string& path, dev_t& device) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  device = st.st_rdev;
  return true;
}

}  // namespace

bool DriveMapping::namesEachDisc() const {
  return value.find(kDiskNumber) != std::string::npos;
}

std::string DriveMapping::forDisc(long diskNumber) const {
  std::string text = value;
  std::string number = std::to_string(diskNumber);
  // The search resumes just past the digits put in, so text already replaced is never searched
  // again. Example: "/img/%DISKNUM%/%DISKNUM%.iso" with 12 gives "/img/12/12.iso".
  for (std::size_t at = text.find(kDiskNumber); at != std::string::npos;
       at = text.find(kDiskNumber, at + number.size()))
    text.replace(at, kDiskNumber.size(), number);
  return text;
}

std::optional<DriveMapping> driveMapping(char letter) {
  // 'e' and 'E' both name CDINDEX_DRIVE_E, since the letter is upper-cased.
  if (!platform::isAsciiLetter(letter)) return std::nullopt;
  DriveMapping mapping;
  mapping.variable = "CDINDEX_DRIVE_";
  mapping.variable.push_back(platform::asciiUpper(letter));
  const char* value = std::getenv(mapping.variable.c_str());
  mapping.set = value != nullptr;
  if (value != nullptr) mapping.value = value;
  return mapping;
}

platform::Result<DriveTarget> resolveDrive(char letter, long diskNumber) {
  auto mapping = driveMapping(letter);
  if (!mapping) return platform::failure("no such drive letter");
  std::string path = mapping->forDisc(diskNumber);
  // Empty both when the variable is unset and when it is set to nothing; set tells the two apart
  // for the message.
  if (path.empty()) {
    return platform::failure(mapping->set ? mapping->variable + " is empty"
                                          : "no " + mapping->variable + " is set");
  }
  return resolvePath(std::move(path));
}

platform::Result<DriveTarget> resolvePath(std::string path) {
  if (path.empty()) return platform::failure("no path is given");
  // "/srv/disc.iso/" names the image as "/srv/disc/" names the directory.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // errno is saved first because mountPointOf opens and reads files, which may change it.
    int error = errno;
    // A source the mount table lists that names nothing here (a device
    // under a name of its own, a share).
    if (auto mountPoint = mountPointOf(path))
      return DriveTarget{DriveTarget::Kind::kDirectory, *mountPoint, *mountPoint};
    if (error == ENOENT || error == ENOTDIR)
      return platform::failure(path + " does not exist", error);
    return platform::failure(path + " cannot be examined: " + platform::reason(error), error);
  }
  if (S_ISDIR(st.st_mode)) return DriveTarget{DriveTarget::Kind::kDirectory, path, path};
  // A device that is not mounted gets an empty root, which openTarget reports as not mounted.
  if (S_ISBLK(st.st_mode))
    return DriveTarget{DriveTarget::Kind::kDevice, path, mountPointOf(path).value_or("")};
  if (S_ISREG(st.st_mode)) return DriveTarget{DriveTarget::Kind::kImage, path, ""};
  return platform::failure(path + " is not a directory");
}

// Where the device is mounted now: the last entry of the mount table naming
// it, by name or by device number, since a later mount covers an earlier one.
std::optional<std::string> mountPointOf(const std::string& device) {
  const char* tableName = std::getenv("CDINDEX_MOUNTS");
  // An unset or empty CDINDEX_MOUNTS falls back to /proc/self/mounts.
  std::ifstream table(tableName != nullptr && *tableName != '\0' ? tableName : "/proc/self/mounts");
  if (!table) return std::nullopt;
  dev_t wanted = 0;
  // stat follows links, so a link to a device yields the same device number. A mount line then
  // matches through its source's number even when the names differ.
  bool wantedIsDevice = isBlockDevice(device, wanted);
  std::optional<std::string> found;
  std::string line, source, mountPoint;
  while (std::getline(table, line)) {
    if (!splitMountLine(line, source, mountPoint)) continue;
    dev_t other;
    // There is no break: a later matching line replaces an earlier one, so the last mount wins.
    if (source == device || (wantedIsDevice && isBlockDevice(source, other) && other == wanted)) {
      found = mountPoint;
    }
  }
  return found;
}

}  // namespace drives
