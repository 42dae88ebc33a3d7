#pragma once
// DOS-style paths of the program ("CTL\_MDC.DBF", "E:\DOCS\*.*") on the host.
//
//  - backslash is the separator (a slash is taken as one too, so host paths
//    such as "/tmp/x" pass through);
//  - drive X is the directory its mapping names (drive_mapping.h: a
//    directory, or the current mount point of a block device); a drive
//    mapped to a disc image, or to a value naming each disc (%DISKNUM%),
//    has no directory here;
//  - a path without a drive is relative to the working directory, or to the
//    host's root when it begins with a separator;
//  - a component is matched against the entries of its directory as a scan
//    sees them, their UTF-8 names converted to code page 437: the exact
//    name first, then the same ignoring the case of a..z.

#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/result.h"

namespace drives {

// A DOS path as the program spells it, with the few edits it makes on one.
// The last part is what follows the last backslash, slash or colon; its
// extension runs from its last "." (the dot included).
class DosPath {
 public:
  DosPath() = default;
  explicit DosPath(std::string_view text) : text_(text) {}

  const std::string& text() const { return text_; }
  bool hasExtension() const;
  // The path with its last part's extension replaced by extension (".CDX",
  // or "" to drop it), or with extension added when it has none.
  DosPath withExtension(std::string_view extension) const;
  // a..z upper-cased, every other byte kept.
  DosPath upperCased() const;

 private:
  size_t lastPart() const;

  std::string text_;
};

// The host path for a DOS path, or none when its drive is unmapped or not
// mounted. Components that do not exist are kept as given (a file to create).
// An empty relative path is the working directory, ".".
std::optional<std::string> hostPath(std::string_view dosPath);

// Whether a DOS path names an existing file or directory on the host.
bool dosPathExists(std::string_view dosPath);

// Creates the one directory a DOS path names; fails (EEXIST) when it
// exists, ENOENT when its drive is unmapped, or with the reason it cannot
// be made.
platform::Result<void> createDosDirectory(std::string_view dosPath);

// The host directory standing for the root of drive letter, or none.
std::optional<std::string> driveRoot(char letter);

}  // namespace drives
