#pragma once
// Plain questions and requests about host paths (already resolved from the
// program's DOS paths).

#include <string>
#include <vector>

namespace platform {

// True when the path names an existing file or directory (links followed).
bool pathExists(const std::string& hostPath);

// Creates one directory; false when it exists or cannot be made.
bool createDirectory(const std::string& hostPath);

int currentProcessId();
// False only when no process with this id exists any more.
bool processExists(int pid);
// Replaces to with from atomically, and syncs the directory holding to so
// that the new name survives a crash: the way a finished file is moved into
// place. False when the rename fails.
bool renamePath(const std::string& from, const std::string& to);
// The paths of the entries of path's directory whose names begin with its
// last component (that name itself included when it exists).
std::vector<std::string> pathsStartingWith(const std::string& hostPathPrefix);
// unlink(2). False on failure.
bool removePath(const std::string& path);

}  // namespace platform
