#pragma once
// Plain questions and requests about host paths (already resolved from the
// program's DOS paths).

#include <string>

#include "platform/result.h"

namespace platform {

// True when the path names an existing file or directory (links followed).
bool pathExists(const std::string& hostPath);

// Creates one directory; fails (EEXIST) when it exists, or with the reason
// it cannot be made.
Result<void> createDirectory(const std::string& hostPath);

int currentProcessId();
// False only when no process with this id exists any more.
bool processExists(int pid);
// Replaces to with from atomically, and syncs the directory holding to so
// that the new name survives a crash: the way a finished file is moved into
// place. Fails with the errno of the rename, or of the sync (the rename has
// then happened, but may not survive a crash).
Result<void> renamePath(const std::string& from, const std::string& to);
// The directory holding path: "." for a bare name, "/" for one in the root.
std::string directoryOf(const std::string& path);

// A table's companion file (its memo file, its index): the path with the
// last part's extension replaced, in the case of the table's own extension
// ("cd000042.dbf" gives "cd000042.fpt", "CD000042.DBF" "CD000042.FPT").
// extension is given in upper case, with its ".".
std::string companionPath(const std::string& table, const char* extension);
// Syncs a directory, so that the names renamed or made in it survive a
// crash. A directory that cannot be opened for reading (write and search
// rights only) is left to the file system's own schedule, as is one on a
// file system with no sync of directories (EINVAL); otherwise fails with
// the errno of the sync.
Result<void> syncDirectory(const std::string& hostDirectory);
// unlink(2), failing with its errno.
Result<void> removePath(const std::string& path);

}  // namespace platform
