#pragma once
// The name a disc carries (its volume label) and the file system it was
// read from, for the disc details: from a disc image's own descriptors, from
// a block device through libblkid (as blkid shows it), nothing for a plain
// directory. What stands behind a drive letter is found as openDrive finds
// it (CDINDEX_DRIVE_X, %DISKNUM% replaced).
//
// An image is read by the drive's own reader of its descriptors, as the
// drive reads it: UDF first, then ISO 9660 with its Rock Ridge names, else
// its Joliet names. Its label is the one blkid gives the same disc in a
// drive: the UDF logical volume identifier; else the ISO 9660 volume name,
// from its Joliet descriptor where there is one (with the primary name's
// end where Joliet's 16 characters cut it). Both are then converted alike
// (a label the details hold is the same for an image and for its disc).

#include <string>

#include "platform/result.h"

namespace drives {

// File-system names as the details store them.
inline constexpr const char* kFileSystemIso9660 = "ISO 9660";
inline constexpr const char* kFileSystemJoliet = "Joliet";
inline constexpr const char* kFileSystemRockRidge = "Rock Ridge";
inline constexpr const char* kFileSystemUdf = "UDF";
inline constexpr const char* kFileSystemDirectory = "Directory";

struct VolumeIdentity {
  // Code page 437, blanks trimmed at both ends, control characters as "?";
  // empty when the volume has none.
  std::string label;
  // One of the names above, a device's file system as libblkid names it
  // ("vfat", "ext4"), or empty when it could not be told.
  std::string fileSystem;
};

// From an ISO 9660 or UDF image (a regular file, or a device read as one).
// Fails when the file cannot be opened (the host's errno and reason), holds
// neither ("not an ISO 9660 or UDF disc image") or its descriptors cannot
// be read ("damaged image: ...").
platform::Result<VolumeIdentity> readImageVolume(const std::string& path);

// From a block device through libblkid. Fails when it cannot be probed (no
// medium, no permission: the host's errno and reason, when it gave one) or
// no file system is found on it.
platform::Result<VolumeIdentity> readDeviceVolume(const std::string& device);

// What stands behind the drive letter for a disc number: an image's or a
// device's label and file system, kFileSystemDirectory with no label for a
// directory, nothing at all for an unmapped letter.
VolumeIdentity driveVolume(char letter, long diskNumber);

struct DriveTarget;
// The same for what a drive letter or a path stands for (drive_mapping.h).
VolumeIdentity targetVolume(const DriveTarget& target);

}  // namespace drives
