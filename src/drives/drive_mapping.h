#pragma once
// What stands behind a drive letter: the one place the program reads
// CDINDEX_DRIVE_<X> and the one rule for what its value names.
//
// The variable is named by the letter upper-cased (a..z and A..Z only).
// Its value, once every %DISKNUM% is replaced by the disc's number and
// trailing slashes are dropped, names
//  - a directory: the drive's root;
//  - a block device: the drive's root is where the mount table says it is
//    mounted now (/proc/self/mounts, or the file named by CDINDEX_MOUNTS),
//    and a device not mounted is a drive that cannot be read;
//  - a regular file: a disc image;
//  - a name that is not on this host but that the mount table lists as a
//    mounted source: the drive's root is where it is mounted.
// Anything else is no drive, with the reason in plain words.

#include <optional>
#include <string>

#include "platform/result.h"

namespace drives {

// The variable of one drive letter as it is set.
struct DriveMapping {
  std::string variable;  // "CDINDEX_DRIVE_E"
  bool set = false;      // the variable exists (it may still be empty)
  std::string value;     // as set, %DISKNUM% not replaced

  // Whether the value names each disc itself (it holds %DISKNUM%, as a
  // shelf of disc images does).
  bool namesEachDisc() const;
  // The value for a disc number: every %DISKNUM% replaced by the number in
  // decimal.
  std::string forDisc(long diskNumber) const;
};

// The mapping of a drive letter (upper or lower case); none for a byte
// that is no letter a..z or A..Z.
std::optional<DriveMapping> driveMapping(char letter);

// What the mapping of a drive names, for a disc number.
struct DriveTarget {
  enum class Kind { kDirectory, kDevice, kImage };
  Kind kind = Kind::kDirectory;
  std::string path;  // the directory, the block device or the image file
  // The directory that is the drive's root: path itself for a directory,
  // where a device is mounted; "" for an image and a device not mounted.
  std::string root;
};

// The rule above, for a letter and a disc number (0: a drive of one disc).
// The failure's reason is whole: "no CDINDEX_DRIVE_Q is set",
// "/srv/missing does not exist".
platform::Result<DriveTarget> resolveDrive(char letter, long diskNumber);

// The same rule for a path named directly, without a drive letter (a disc
// catalogued by cdindex-add): "/srv/disc.iso", "/media/cdrom", "/dev/sr0".
platform::Result<DriveTarget> resolvePath(std::string path);

// Where a block device (by name or device number) is mounted now, from
// the mount table; none when it is not mounted.
std::optional<std::string> mountPointOf(const std::string& device);

}  // namespace drives
