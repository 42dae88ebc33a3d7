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
  if (writeFullyAt(fd_, offset, bytes, count)) return true;
  fail("cannot write the temporary file");
  return false;
}

bool TempFile::readAt(std::uint64_t offset, void* bytes, std::size_t count) {
  if (readFullyAt(fd_, offset, bytes, count) == count) return true;
  if (errno == 0) {
    errno = EIO;
    fail("temporary file ends early");
  } else {
    fail("cannot read the temporary file");
  }
  return false;
}

void TempFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
