/*
 * File owns one descriptor. open checks that it is a regular file, the other members read, write,
 * stat, sync and lock through it, and close or the destructor releases it. A process-wide counter
 * set by failWriteAfter lets tests make a chosen later writeAt fail before any bytes reach the
 * host. today reads the local date from the host clock.
 */
#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "platform/fd_io.h"

namespace platform {

namespace {

// Writes left until the injected failure; zero or less means disarmed.
std::atomic<int> writesUntilFailure{0};

// True when the armed failure is due now.
bool injectedFailure() {
  // After failWriteAfter(3), the first two writes count 3 to 2 and 2 to 1 and pass, and the third
  // reaches 0 and fails. The counter then stays at 0, disarmed.
  if (writesUntilFailure.load() <= 0) return false;
  return --writesUntilFailure == 0;
}

bool setLock(int fd, short type, uint64_t offset, uint64_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  // F_SETLK never waits: it fails on a held range, so lockRange does its own waiting. A length of
  // 0 covers from offset to any end of the file, as POSIX defines.
  return ::fcntl(fd, F_SETLK, &fl) == 0;
}

}  // namespace

void failWriteAfter(int k) {
  writesUntilFailure = k;
}

bool writeFailureArmed() {
  return writesUntilFailure > 0;
}

File::~File() {
  close();
}

// other is left at -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<void> File::open(const std::string& path, Mode mode) {
  // Any descriptor already held is closed first, so reopening does not leak it.
  close();
  // Without waiting: a FIFO or a device in a table's place is refused, never
  // waited on. Only a regular file is kept, in blocking mode.
  int flags = (mode == Mode::kReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (mode == Mode::kCreateTruncate) flags |= O_CREAT | O_TRUNC;
  if (mode == Mode::kCreateNew) flags |= O_CREAT | O_EXCL;
  // kOpenExisting and both create modes open read-write; the 0666 permissions are reduced by the
  // umask.
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) return withErrno(hostFailure(errno));
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close();
    return withErrno(hostFailure(EINVAL));
  }
  int status = ::fcntl(fd_, F_GETFL);
  if (status == -1 || ::fcntl(fd_, F_SETFL, status & ~O_NONBLOCK) == -1) {
    // Saved before close, which may change errno.
    int error = errno;
    close();
    return withErrno(hostFailure(error));
  }
  return {};
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<void> File::readAt(uint64_t offset, void* buffer, size_t length) const {
  return readFullyAt(fd_, offset, buffer, length);
}

Result<void> File::writeAt(uint64_t offset, const void* data, size_t length) {
  // errno stays as it was: the test sees what the engine makes of it.
  if (injectedFailure()) return failure("a write made to fail by a test");
  return writeFullyAt(fd_, offset, data, length);
}

Result<uint64_t> File::size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return withErrno(hostFailure(errno));
  return static_cast<uint64_t>(st.st_size);
}

Result<int64_t> File::modifiedNs() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return withErrno(hostFailure(errno));
  // Seconds and nanoseconds combined into one nanosecond count.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

Result<void> File::sync() {
  if (::fsync(fd_) != 0) return withErrno(hostFailure(errno));
  return {};
}

bool File::isFileAt(const std::string& path) const {
  struct stat open, named;
  if (fd_ < 0 || ::fstat(fd_, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // Same device and inode; stat follows links, so a link to the open file matches too.
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

Result<void> File::lockRange(uint64_t offset, uint64_t length, int waitMillis) {
  const int stepMillis = 10;
  // waited counts sleeps, not time passed: with waitMillis 25 the lock is tried at 0, 10, 20 and
  // 30, and the fourth failure returns. waitMillis 0 gives one try. EINTR is retried like a held
  // lock, and the failure carries the last attempt's errno.
  for (int waited = 0;; waited += stepMillis) {
    if (setLock(fd_, F_WRLCK, offset, length)) return {};
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return withErrno(hostFailure(errno));
    if (waited >= waitMillis) return withErrno(hostFailure(errno));
    struct timespec ts = {0, stepMillis * 1000000L};
    ::nanosleep(&ts, nullptr);
  }
}

void File::unlockRange(uint64_t offset, uint64_t length) {
  // A failed unlock is not reported.
  setLock(fd_, F_UNLCK, offset, length);
}

LocalDate today() {
  time_t now = ::time(nullptr);
  struct tm local = {};
  ::localtime_r(&now, &local);
  // Years in tm count from 1900 and months from 0, hence the offsets.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace platform
