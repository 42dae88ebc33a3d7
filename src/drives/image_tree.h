#pragma once
// A disc image (an ISO 9660 or UDF file system in a regular file) read as a
// drive, without mounting it.
//
// The whole directory tree is read when the image is opened, into memory
// (packed: a few bytes per entry beside its name), and list(), listPart(),
// enter() and leave() then work on that copy; file contents are never
// read. ISO 9660 images (with Rock Ridge or Joliet names, logical
// blocks of 512 to 2048 bytes) and UDF images (revisions 1.02 to 2.60,
// blocks of 512 to 4096 bytes, physical, sparable, virtual and metadata
// partitions) are read by the program's own readers from their
// descriptors; an image with a UDF file system is read as Linux would
// mount it: UDF first.
//
// Names are those a mounted disc shows on Linux: the Rock Ridge names when
// the disc has them, else the Joliet names, else the ISO 9660 names without
// their ";1" version (kept in the disc's upper case); UDF names as recorded.
// Every directory lists in the order of its records, as a mounted disc
// lists it (the root's listing identifies the disc). Each entry's size and
// time are its own record's. Entries follow the same rules as a directory
// drive: every name is listed, those beginning with "." among them
// (only "." and ".." are not entries), a symbolic link to a file of
// the disc lists as that file, other links are not listed, sizes are
// 64-bit.
//
// Whatever the image holds, opening it ends. The reader runs in a child
// process with a time limit and a bound on its memory, and the tree it
// builds may take at most 256 MiB: past either bound, or for a tree nested
// deeper than kMaxImageDepth levels or descriptors that cannot be read,
// the image is damaged (openImageTree fails, with the reason). A
// directory that comes round again, or whose records or one of whose file
// entries cannot be read, lists what could be read and says why. A stop
// request (platform/stop_request) ends the reading at once: the reason is
// then "stopped".

#include <cstdint>
#include <memory>
#include <string>

#include "drives/drive_tree.h"

namespace drives {

inline constexpr int kMaxImageDepth = kMaxDriveDepth;

struct ImageReadFigures {
  std::uint64_t imageSize = 0;  // bytes in the image file
  std::uint64_t bytesRead = 0;  // bytes read from it while opening
  std::uint64_t entries = 0;    // files, directories and links found
};

// Opens the image's tree. Fails, with the reason in plain words ("not an
// ISO 9660 or UDF disc image", "damaged image: ...", or the host's errno and
// reason), when it cannot be read. figures, when given, receives what the
// reading cost.
platform::Result<std::unique_ptr<DriveTree>> openImageTree(const std::string& imagePath,
                                                           ImageReadFigures* figures = nullptr);

}  // namespace drives
