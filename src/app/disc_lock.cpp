#include "app/disc_lock.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/catalogue.h"
#include "app/stop_point.h"
#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "platform/ascii.h"
#include "platform/stop_request.h"

namespace {

// How long one wait lasts before the stop request is looked at again.
constexpr int kWaitStepMillis = 200;
constexpr int kClaimAttempts = 20;
// Names of the suite's own form get the byte of their number; any other
// name one past the numbers, by a hash of the name (two such names may
// share a byte: they then wait for each other, which is safe).
constexpr std::uint64_t kNumbers = 1000000;
constexpr std::uint64_t kOtherNames = 1000000;

std::uint64_t offsetOf(const std::string& fileListName) {
  std::string name = platform::asciiUpper(fileListName);
  if (name.size() == 12 && name.compare(0, 2, "CD") == 0 && name.compare(8, 4, ".DBF") == 0 &&
      name.find_first_not_of("0123456789", 2) == 8)
    return std::stoull(name.substr(2, 6));
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a: the same in every build
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return kNumbers + hash % kOtherNames;
}

// The lock file of the working directory, opened once for the process
// (see the header), created when missing, never truncated.
platform::File* lockFile() {
  static std::map<std::string, std::unique_ptr<platform::File>> files;
  std::optional<std::string> path = drives::hostPath(kDiscLockFile);
  if (!path) return nullptr;
  std::unique_ptr<platform::File>& file = files[*path];
  if (file && file->isOpen()) return file.get();
  file = std::make_unique<platform::File>();
  bool opened = file->open(*path, platform::File::Mode::kOpenExisting) ||
                file->open(*path, platform::File::Mode::kCreateNew) ||
                file->open(*path, platform::File::Mode::kOpenExisting);
  return opened ? file.get() : nullptr;
}

bool heldByAnother(const platform::Result<void>& locked) {
  return locked.error() == EACCES || locked.error() == EAGAIN || locked.error() == EINTR;
}

// The bytes this process holds, each with the DiscLocks holding it: a
// process's record locks are not counted by the host (a second lock of a
// byte is no lock, and one unlock frees it), so a lock taken again inside
// one held (settling a disc while writing it) must not free it on its way.
std::mutex heldMutex;
std::map<std::pair<platform::File*, std::uint64_t>, int> held;

// True when this process holds the byte already; it is then counted once more.
bool holdAgain(platform::File* file, std::uint64_t offset) {
  std::lock_guard<std::mutex> guard(heldMutex);
  auto found = held.find({file, offset});
  if (found == held.end()) return false;
  ++found->second;
  return true;
}

void countHeld(platform::File* file, std::uint64_t offset) {
  std::lock_guard<std::mutex> guard(heldMutex);
  held[{file, offset}] = 1;
}

// False while another DiscLock of this process still holds the byte.
bool lastHolder(platform::File* file, std::uint64_t offset) {
  std::lock_guard<std::mutex> guard(heldMutex);
  auto found = held.find({file, offset});
  if (found == held.end()) return true;
  if (--found->second > 0) return false;
  held.erase(found);
  return true;
}

}  // namespace

DiscLock::DiscLock(DiscLock&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), offset_(other.offset_) {}

DiscLock& DiscLock::operator=(DiscLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::exchange(other.file_, nullptr);
    offset_ = other.offset_;
  }
  return *this;
}

DiscLock::~DiscLock() {
  release();
}

void DiscLock::release() {
  if (file_ != nullptr && lastHolder(file_, offset_)) file_->unlockRange(offset_, 1);
  file_ = nullptr;
}

DiscLock tryLockDisc(const std::string& fileListName, bool& busy) {
  busy = false;
  DiscLock lock;
  platform::File* file = lockFile();
  if (file == nullptr) return lock;
  std::uint64_t offset = offsetOf(fileListName);
  if (!holdAgain(file, offset)) {
    platform::Result<void> locked = file->lockRange(offset, 1, 0);
    if (!locked) {
      busy = heldByAnother(locked);
      return lock;
    }
    countHeld(file, offset);
  }
  lock.file_ = file;
  lock.offset_ = offset;
  return lock;
}

DiscLock lockDisc(const std::string& fileListName, const std::function<void()>& waiting) {
  bool busy = false;
  DiscLock lock = tryLockDisc(fileListName, busy);
  if (!busy) return lock;
  if (waiting) waiting();
  platform::File* file = lockFile();
  std::uint64_t offset = offsetOf(fileListName);
  for (;;) {
    stopPoint();
    platform::Result<void> locked = file->lockRange(offset, 1, kWaitStepMillis);
    if (locked) {
      countHeld(file, offset);
      lock.file_ = file;
      lock.offset_ = offset;
      return lock;
    }
    if (!heldByAnother(locked)) return lock;
  }
}

ClaimedDisc claimFileList(std::string& rootListing,
                          const std::function<void(const std::string&)>& afterLock) {
  ClaimedDisc claimed;
  claimed.fileListName = findFileList(rootListing);
  for (int attempt = 0;; ++attempt) {
    // Each round follows a change another program made; a catalogue that
    // keeps changing under the lookup is given up on.
    if (attempt == kClaimAttempts)
      throw MessageError("the catalogue keeps changing: " + claimed.fileListName +
                         " cannot be claimed");
    claimed.lock = lockDisc(claimed.fileListName);
    if (afterLock) afterLock(claimed.fileListName);
    if (catalogueHolds(claimed.fileListName, rootListing)) return claimed;
    // Taken out or read anew meanwhile: the listing is looked up (or
    // given a new number) once more.
    claimed.lock.release();
    claimed.fileListName = findFileList(rootListing);
  }
}
