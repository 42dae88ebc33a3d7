#pragma once
// A drive's directory tree as the batch check reads it: the root listing and
// the depth-first walk of a file list both come from here, whatever stands
// behind the drive letter (a host directory, a mounted device, a disc image).
//
// The tree is walked by the directories it has open, never by resolving a
// path again: enter() steps into a directory that the current directory's
// last list() returned, leave() steps back out. No walk can leave the
// drive's root, and each directory is read once with its own entries.
//
// Names are converted once, when they are listed: to code page 437, with a
// character a DOS name cannot hold ("\" among them) replaced; each entry
// keeps its name as the drive holds it beside. Every entry the drive shows
// is listed, those whose names begin with "." among them: only "." and
// ".." (the directory itself and its parent) are not entries.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drives/directory_listing.h"
#include "platform/result.h"

namespace drives {

// Where a listing in parts (DriveTree::listPart) stands: kept by the caller
// for the directory it lists, read and moved on by the tree alone. A new
// one stands before the directory's first entry.
struct ListingPlace {
  bool done = false;  // every entry has been given
  // The tree's own marks.
  std::uint64_t at = 0;
  std::uint64_t index = 0;
  std::uint64_t directories = 0;
  std::int64_t time = 0;
};

// The deepest a walk goes: directories nested deeper below a drive's root
// are not entered (a disc image deeper than this is damaged).
inline constexpr int kMaxDriveDepth = 1000;

class DriveTree {
 public:
  virtual ~DriveTree() = default;

  // Fills entries with those of the directory the tree stands in (the root
  // at first), in the drive's order. Fails, with the reason in plain words
  // (the host's errno and reason, when the host refused), when the directory
  // cannot be read whole; entries then holds what was read, which a walk
  // still goes through. The caller's vector is reused, its room kept.
  virtual platform::Result<void> list(std::vector<DriveEntry>& entries) = 0;
  // The same a part at a time, for a directory that may hold millions of
  // entries: entries receives up to most of them (at least one while any
  // are left), those after the part place stands behind, and place moves
  // on. A failure comes with the first part. A tree that lists a directory
  // whole gives it whole as the first part (as this does).
  virtual platform::Result<void> listPart(std::vector<DriveEntry>& entries, std::size_t most,
                                          ListingPlace& place);
  // Steps into a directory of the current directory's last list(), found by
  // its hostName. Fails, with the reason, when it cannot be opened; the
  // tree then stays where it was.
  virtual platform::Result<void> enter(const DriveEntry& directory) = 0;
  // Steps back to the directory enter() came from.
  virtual void leave() = 0;
  // The last write of the root directory, seconds since the epoch (0 when
  // the drive does not tell).
  virtual std::int64_t rootModified() const { return 0; }
};

// A name as a drive's entry gives it: converted to code page 437, each
// character a DOS name cannot hold ("\" among them) replaced by "_".
std::string dosEntryName(std::string_view hostName);
// The same, appended to out.
void appendDosEntryName(std::string& out, std::string_view hostName);

// Opens the tree of a drive letter for a disc number (0: a drive of one
// disc), as its mapping names it (drive_mapping.h). Fails, with the reason
// whole in plain words ("/srv/cd cannot be opened: permission denied"),
// when the drive cannot be read: no mapping for the letter, a path that
// does not exist, not a directory, a device that is not mounted, a damaged
// image.
platform::Result<std::unique_ptr<DriveTree>> openDrive(char letter, long diskNumber);

struct DriveTarget;
// The same for what a drive letter or a path stands for (drive_mapping.h).
platform::Result<std::unique_ptr<DriveTree>> openTarget(const DriveTarget& target);

// Whether the drive letter's mapping names each disc itself (it holds
// %DISKNUM%, as a shelf of disc images does), so that a changer record of
// that drive needs no switch command to load its disc.
bool mappingNamesEachDisc(char letter);

}  // namespace drives
