#pragma once
// A disc image (an ISO 9660 or UDF file system in a regular file) read as a
// drive, without mounting it.
//
// The whole directory tree is read when the image is opened, into memory,
// and list(), enter() and leave() then work on that copy; file contents are
// never read. An ISO 9660 image is read by libarchive in one pass from start
// to end (its directory records come before the data they describe); an
// image with a UDF file system (a DVD, a UDF-only or a UDF/ISO bridge disc)
// is read by libcdio's libudf, as Linux would mount it: UDF first.
//
// Names are those a mounted disc shows on Linux: the Rock Ridge names when
// the disc has them, else the Joliet names, else the ISO 9660 names without
// their ";1" version (kept in the disc's upper case); UDF names as recorded.
// The root lists in the order of its directory records, as a mounted disc
// lists it (its listing identifies the disc); deeper ISO 9660 directories
// by name, UDF directories in their records' order.
// Entries follow the same rules as a directory drive: names beginning with
// "." are hidden, a symbolic link to a file of the disc lists as that file,
// other links are not listed, sizes are 64-bit.
//
// Whatever the image holds, opening it ends: a loop in the directory
// records, a tree nested deeper than kMaxImageDepth levels, more entries
// than the image has room for, or a size no file can have make the image
// damaged (openImageTree gives none, with the reason), and the memory held
// grows with the directory records read, never beyond them. libarchive is
// given volume sizes no larger than the image; libudf, which is not
// hardened against hostile images, reads in a child process of bounded
// time and memory, so that a crash there is a warning here.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/drive_tree.h"

namespace platform {

inline constexpr int kMaxImageDepth = kMaxDriveDepth;

struct ImageReadFigures {
  std::uint64_t imageSize = 0;  // bytes in the image file
  std::uint64_t bytesRead = 0;  // bytes read from it while opening
  std::uint64_t entries = 0;    // files, directories and links found
};

// Opens the image's tree. None, with why in plain words ("not an ISO 9660 or
// UDF disc image", "damaged image: ..."), when it cannot be read. figures,
// when given, receives what the reading cost.
std::unique_ptr<DriveTree> openImageTree(const std::string& imagePath, std::string& why,
                                         ImageReadFigures* figures = nullptr);

}  // namespace platform
