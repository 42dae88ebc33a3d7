#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

int writesUntilFailure = 0;

// True when the armed failure is due now.
bool injectedFailure() {
  if (writesUntilFailure <= 0) return false;
  return --writesUntilFailure == 0;
}

bool setLock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  return ::fcntl(fd, F_SETLK, &fl) == 0;
}

std::string directoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void failWriteAfter(int k) {
  writesUntilFailure = k;
}

File::~File() {
  close();
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool File::open(const std::string& path, Mode mode) {
  close();
  int flags = (mode == Mode::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (mode == Mode::kCreateTruncate) flags |= O_CREAT | O_TRUNC;
  if (mode == Mode::kCreateNew) flags |= O_CREAT | O_EXCL;
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    return false;
  }
  return true;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool File::readAt(uint64_t offset, void* buffer, size_t length) const {
  auto* p = static_cast<char*>(buffer);
  while (length > 0) {
    ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool File::writeAt(uint64_t offset, const void* data, size_t length) {
  if (injectedFailure()) return false;
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::pwrite(fd_, p, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

int64_t File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::truncate(uint64_t length) {
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

bool File::sync() {
  return ::fsync(fd_) == 0;
}

bool File::isFileAt(const std::string& path) const {
  struct stat open, named;
  if (fd_ < 0 || ::fstat(fd_, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool File::lockRange(uint64_t offset, uint64_t length, int waitMillis) {
  const int stepMillis = 10;
  for (int waited = 0;; waited += stepMillis) {
    if (setLock(fd_, F_WRLCK, offset, length)) return true;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return false;
    if (waited >= waitMillis) return false;
    struct timespec ts = {0, stepMillis * 1000000L};
    ::nanosleep(&ts, nullptr);
  }
}

void File::unlockRange(uint64_t offset, uint64_t length) {
  setLock(fd_, F_UNLCK, offset, length);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool removeFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // The rename is durable only once the directory entry is on disk.
  int dir = ::open(directoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

LocalDate today() {
  time_t now = ::time(nullptr);
  struct tm local = {};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace platform
