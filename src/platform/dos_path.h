#pragma once
// DOS-style paths of the program ("CTL\_MDC.DBF", "E:\DOCS\*.*") on the host.
//
//  - backslash is the separator;
//  - drive X is the directory named by the environment variable
//    CDINDEX_DRIVE_X, or the mount point of the block device it names;
//  - a component whose exact name does not exist is matched against the
//    entries of its directory ignoring case, names compared in code page 437
//    (the host's UTF-8 names converted as a scan sees them).

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The host path for a DOS path, or none when its drive is unmapped or not
// mounted. Components that do not exist are kept as given (a file to create).
std::optional<std::string> hostPath(std::string_view dosPath);

}  // namespace platform
