#include "platform/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

TempFile::~TempFile() {
  close();
}

TempFile::TempFile(TempFile&& other) noexcept : fd_(other.fd_), error_(std::move(other.error_)) {
  other.fd_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    error_ = std::move(other.error_);
    other.fd_ = -1;
  }
  return *this;
}

void TempFile::fail(const char* what) {
  error_ = std::string(what) + ": " + std::strerror(errno);
}

bool TempFile::create() {
  close();
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = (dir && *dir) ? dir : "/tmp";
  pattern += "/cdindex-sort-XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    fail("cannot create a temporary file");
    return false;
  }
  unlink(pattern.c_str());
  return true;
}

bool TempFile::writeAt(std::uint64_t offset, const void* bytes, std::size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = pwrite(fd_, p, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write the temporary file");
      return false;
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool TempFile::readAt(std::uint64_t offset, void* bytes, std::size_t count) {
  char* p = static_cast<char*>(bytes);
  while (count > 0) {
    ssize_t n = pread(fd_, p, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read the temporary file");
      return false;
    }
    if (n == 0) {
      errno = EIO;
      fail("temporary file ends early");
      return false;
    }
    p += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
