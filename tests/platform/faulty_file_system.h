#pragma once
// A file system for fault tests: every request goes on to another (the
// host's), except that the k-th step from arming it (a file made, a write,
// a sync, a rename, a directory synced or a file removed) fails with EIO,
// or ends the process with SIGKILL before it is taken: a full disk, a
// failing device, or a crash at that very moment. steps() counts the steps
// taken since it was made, armed or not, so that a sweep knows how many
// there are to try.

#include <signal.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

class FaultyFileSystem final : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& under = platform::hostFileSystem())
      : under_(under) {}

  // The k-th step from now fails (k from 1), or ends the process.
  void failAt(int k) { arm(Fault::kFail, k); }
  void killAt(int k) { arm(Fault::kKill, k); }
  void disarm() { arm(Fault::kNone, 0); }
  // Whether the armed failure has happened.
  bool struck() const { return struck_; }
  int steps() const { return steps_; }

  platform::Result<std::unique_ptr<platform::OpenFile>> open(const std::string& path,
                                                             platform::File::Mode mode) override {
    bool makes =
        mode == platform::File::Mode::kCreateTruncate || mode == platform::File::Mode::kCreateNew;
    if (makes && step()) return refused();
    return wrapped(under_.open(path, mode));
  }
  platform::Result<std::unique_ptr<platform::OpenFile>> createTemporary() override {
    if (step()) return refused();
    return wrapped(under_.createTemporary());
  }
  bool exists(const std::string& path) override { return under_.exists(path); }
  platform::Result<void> rename(const std::string& from, const std::string& to) override {
    if (step()) return refused();
    return under_.rename(from, to);
  }
  platform::Result<void> syncDirectory(const std::string& directory) override {
    if (step()) return refused();
    return under_.syncDirectory(directory);
  }
  platform::Result<void> remove(const std::string& path) override {
    if (step()) return refused();
    return under_.remove(path);
  }
  platform::Result<std::vector<std::string>> list(const std::string& directory) override {
    return under_.list(directory);
  }
  platform::Result<void> createDirectory(const std::string& path) override {
    return under_.createDirectory(path);
  }

 private:
  enum class Fault { kNone, kFail, kKill };

  class File final : public platform::OpenFile {
   public:
    File(FaultyFileSystem& owner, std::unique_ptr<platform::OpenFile> under)
        : owner_(owner), under_(std::move(under)) {}
    platform::Result<void> readAt(uint64_t offset, void* buffer, size_t length) const override {
      return under_->readAt(offset, buffer, length);
    }
    platform::Result<void> writeAt(uint64_t offset, const void* data, size_t length) override {
      if (owner_.step()) return refused();
      return under_->writeAt(offset, data, length);
    }
    platform::Result<uint64_t> size() const override { return under_->size(); }
    platform::Result<int64_t> modifiedNs() const override { return under_->modifiedNs(); }
    bool isFileAt(const std::string& path) const override { return under_->isFileAt(path); }
    platform::Result<void> sync() override {
      if (owner_.step()) return refused();
      return under_->sync();
    }
    platform::Result<void> lockRange(uint64_t offset, uint64_t length, int waitMillis) override {
      return under_->lockRange(offset, length, waitMillis);
    }
    void unlockRange(uint64_t offset, uint64_t length) override {
      under_->unlockRange(offset, length);
    }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<platform::OpenFile> under_;
  };

  platform::Result<std::unique_ptr<platform::OpenFile>> wrapped(
      platform::Result<std::unique_ptr<platform::OpenFile>> opened) {
    if (!opened) return opened.failure();
    return std::unique_ptr<platform::OpenFile>(std::make_unique<File>(*this, opened.take()));
  }
  void arm(Fault fault, int k) {
    fault_ = fault;
    stepsLeft_ = k;
    struck_ = false;
  }
  // True when this step is to fail.
  bool step() {
    ++steps_;
    if (fault_ == Fault::kNone || --stepsLeft_ != 0) return false;
    if (fault_ == Fault::kKill) ::raise(SIGKILL);
    fault_ = Fault::kNone;
    struck_ = true;
    return true;
  }
  // As the host's refusals, errno is left as the failure's.
  static platform::Failure refused() {
    return platform::withErrno(platform::failure("a step made to fail by a test", EIO));
  }

  platform::FileSystem& under_;
  Fault fault_ = Fault::kNone;
  int stepsLeft_ = 0;
  int steps_ = 0;
  bool struck_ = false;
};
