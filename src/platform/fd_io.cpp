/*
 * Loops that move an exact byte count with pread and pwrite at an offset that advances by what
 * each call moved. Partial transfers continue and EINTR is retried.
 */
#include "platform/fd_io.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

Result<void> readFullyAt(int fd, uint64_t offset, void* buffer, size_t length) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return withErrno(hostFailure(errno));
    // A read of zero bytes means end of file; without this check the loop would spin forever.
    if (n == 0) return withErrno(failure("the file ends before the bytes asked for"));
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<void> writeFullyAt(int fd, uint64_t offset, const void* data, size_t length) {
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return withErrno(hostFailure(errno));
    // A write of zero bytes makes no progress, so it is reported as EIO and not retried.
    if (n == 0) return withErrno(hostFailure(EIO));
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace platform
