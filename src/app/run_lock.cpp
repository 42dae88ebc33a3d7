#include "app/run_lock.h"

#include <cerrno>
#include <optional>
#include <string>

#include "drives/dos_path.h"
#include "platform/stop_request.h"
#include "screen/screen.h"

namespace {

// The lock is the first byte of the file; the file itself stays empty.
constexpr uint64_t kLockOffset = 0;
constexpr uint64_t kLockLength = 1;
// How long one wait lasts before the stop request is looked at again.
constexpr int kWaitStepMillis = 200;

// Opens the lock file, creating it when it is missing, never truncating it.
bool openLockFile(platform::File& file) {
  std::optional<std::string> path = drives::hostPath(kRunLockFile);
  if (!path) return false;
  return file.open(*path, platform::File::Mode::kOpenExisting) ||
         file.open(*path, platform::File::Mode::kCreateNew) ||
         file.open(*path, platform::File::Mode::kOpenExisting);
}

// After a failed lockRange: true when another process holds the lock, false
// when the file system cannot lock at all (the check then runs unlocked,
// as without a lock file, rather than wait for ever).
bool heldByAnother(const platform::Result<void>& locked) {
  return locked.error() == EACCES || locked.error() == EAGAIN || locked.error() == EINTR;
}

}  // namespace

RunLock takeRunLock() {
  RunLock lock;
  if (!openLockFile(lock.file_)) return lock;
  platform::Result<void> locked = lock.file_.lockRange(kLockOffset, kLockLength, 0);
  if (locked) return lock;
  if (!heldByAnother(locked)) {
    lock.file_.close();
    return lock;
  }
  Screen& screen = *currentScreen;
  // A line of its own, ended at once: plain output shows it while waiting,
  // and the check's own lines follow it unchanged.
  screen.write(kRunLockWaiting, std::char_traits<char>::length(kRunLockWaiting));
  screen.newLine(1);
  while (platform::stopRequested() == 0) {
    locked = lock.file_.lockRange(kLockOffset, kLockLength, kWaitStepMillis);
    if (locked) return lock;
    if (!heldByAnother(locked)) break;
  }
  lock.file_.close();
  return lock;
}
