#pragma once
// Host files as the table engine uses them: opened shared and read-write,
// read and written at explicit offsets, synced, and locked by byte ranges
// with POSIX advisory locks. Whole files are tested for, removed and renamed
// through host_files.h.
//
// Each request that fails gives the host's errno and its reason, and leaves
// errno as the host set it (the engine's error report takes it from there).
//
// Tests can make the k-th write from now on fail (failWriteAfter), so that
// the engine's handling of a failed write can be exercised without a full
// disk.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/result.h"

namespace platform {

class File {
 public:
  enum class Mode { kOpenExisting, kReadOnly, kCreateTruncate, kCreateNew };

  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Fails when the file cannot be opened (or, for kCreateNew, exists; or is
  // no regular file: EINVAL). kReadOnly opens an existing file for reading
  // only: every write fails.
  Result<void> open(const std::string& path, Mode mode);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Whole reads and writes: a failure when fewer bytes than asked came
  // through (a read that meets the end of the file: errno 0).
  Result<void> readAt(uint64_t offset, void* buffer, size_t length) const;
  Result<void> writeAt(uint64_t offset, const void* data, size_t length);
  // The size now.
  Result<uint64_t> size() const;
  // The time of the last change now, in nanoseconds since the epoch.
  Result<int64_t> modifiedNs() const;
  // True when path names the very file that is open here (not a file that
  // has since been renamed into its place).
  bool isFileAt(const std::string& path) const;
  Result<void> sync();

  // An exclusive advisory lock on [offset, offset + length), retried until
  // waitMillis have passed (then EAGAIN or EACCES, as the host tells a lock
  // held by another). Locks belong to the process, not to this object.
  Result<void> lockRange(uint64_t offset, uint64_t length, int waitMillis);
  void unlockRange(uint64_t offset, uint64_t length);

 private:
  int fd_ = -1;
};

// The local date now.
struct LocalDate {
  int year;
  int month;
  int day;
};
LocalDate today();

// Test hook: the k-th write (1-based) from now on fails; 0 disarms it.
void failWriteAfter(int k);
// True while the armed failure has not happened yet.
bool writeFailureArmed();

}  // namespace platform
