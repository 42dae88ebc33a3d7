#pragma once
// The file operations of a part that keeps files of its own (the table
// engine, the search index), behind one interface: open, read, write, sync,
// rename, remove, list. The host's is hostFileSystem(); a caller hands
// another down (a test's, which fails the k-th step or ends the process at
// it, as a full disk or a crash at that moment would), never by changing a
// global. The requests and their failures are those of File and
// host_files.h: an open file here offers what File does, so that a File's
// owner can move onto this interface without changing its calls.
//
// Every failure leaves errno as its number (0 for a read that meets the end
// of the file), as File does: the table engine reports from errno.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"

namespace platform {

// A file opened through a FileSystem: File's operations (file.h).
class OpenFile {
 public:
  virtual ~OpenFile() = default;

  virtual Result<void> readAt(uint64_t offset, void* buffer, size_t length) const = 0;
  virtual Result<void> writeAt(uint64_t offset, const void* data, size_t length) = 0;
  virtual Result<uint64_t> size() const = 0;
  // The time of the last change now, in nanoseconds since the epoch.
  virtual Result<int64_t> modifiedNs() const = 0;
  // True when path names the very file that is open here (not a file that
  // has since been renamed into its place).
  virtual bool isFileAt(const std::string& path) const = 0;
  virtual Result<void> sync() = 0;
  virtual Result<void> lockRange(uint64_t offset, uint64_t length, int waitMillis) = 0;
  virtual void unlockRange(uint64_t offset, uint64_t length) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // As File::open: what is not a regular file is refused (EINVAL), never
  // waited on. The file is closed when the object goes.
  virtual Result<std::unique_ptr<OpenFile>> open(const std::string& path, File::Mode mode) = 0;
  // A scratch file of no name in $TMPDIR (else /tmp), gone once closed
  // however the process ends (File::createTemporary).
  virtual Result<std::unique_ptr<OpenFile>> createTemporary() = 0;
  // True when the path names an existing file or directory (links followed).
  virtual bool exists(const std::string& path) = 0;
  // rename(2) alone: the new name survives a crash once the directory is
  // synced (syncDirectory), which a caller may do once for several renames.
  virtual Result<void> rename(const std::string& from, const std::string& to) = 0;
  // As host_files.h's syncDirectory.
  virtual Result<void> syncDirectory(const std::string& directory) = 0;
  virtual Result<void> remove(const std::string& path) = 0;
  // The names in a directory, "." and ".." left out, in no set order.
  virtual Result<std::vector<std::string>> list(const std::string& directory) = 0;
  // One directory; fails with EEXIST when it is there already.
  virtual Result<void> createDirectory(const std::string& path) = 0;
};

// The host's files. It keeps no state: one for every caller.
FileSystem& hostFileSystem();

// Replaces to with from and syncs the directory holding to, so that the new
// name survives a crash: the way a finished file is moved into place. Fails
// with the errno of the rename, or of the sync (the rename has then
// happened, but may not survive a crash).
Result<void> renameDurably(FileSystem& files, const std::string& from, const std::string& to);

// The paths of the entries of the prefix's directory whose names begin with
// its last component (that name itself included when it exists); none when
// the directory cannot be listed.
std::vector<std::string> pathsStartingWith(FileSystem& files, const std::string& hostPathPrefix);

}  // namespace platform
