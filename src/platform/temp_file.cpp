/*
 * Owns one descriptor of an unlinked scratch file: create opens it, writeAt and readAt move whole
 * ranges at given offsets, and close or destruction releases it; a moved-from object holds -1 and
 * so closes nothing.
 */
#include "platform/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/fd_io.h"

namespace platform {

TempFile::~TempFile() {
  close();
}

TempFile::TempFile(TempFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  // Without this check, self-assignment would close the descriptor it then keeps.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// The failure of the last call, errno left as it was.
Failure failed(const char* what) {
  int error = errno;
  Failure failure{error, std::string(what) + ": " + std::strerror(error)};
  // Building the message may change errno; it is set back for callers that report from errno.
  errno = error;
  return failure;
}

}  // namespace

Result<void> TempFile::create() {
  close();
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = (dir && *dir) ? dir : "/tmp";
  pattern += "/cdindex-sort-XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return failed("cannot create a temporary file");
  unlink(pattern.c_str());
  return {};
}

Result<void> TempFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  if (writeFullyAt(fd_, offset, bytes, count)) return {};
  return failed("cannot write the temporary file");
}

Result<void> TempFile::readAt(std::uint64_t offset, void* bytes, std::size_t count) {
  if (readFullyAt(fd_, offset, bytes, count)) return {};
  // A failed read that leaves errno at 0 is taken as the file ending early; EIO gives errno a
  // value.
  if (errno == 0) {
    errno = EIO;
    return failed("temporary file ends early");
  }
  return failed("cannot read the temporary file");
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
